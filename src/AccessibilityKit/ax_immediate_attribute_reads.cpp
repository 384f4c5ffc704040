// Attribute reads, probes and parameterized reads of the immediate element access; apart from the
// element, focus and action calls so that neither translation unit grows too slow to compile.
#include "AccessibilityKit/ax_immediate_element_access.h"

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;
using Raw = AXResult<Bus::RawValue>;

AXFailure failureFor(std::int32_t status)
{
    return AXFailure::fromStatus(status).value_or(AXFailure::unexpected(status));
}

QCoro::Task<Raw> readRaw(AXCallSite site, Bus::ElementHandle element, QString attribute)
{
    const Bus::Reply<Bus::RawValue> reply = co_await site.backend->copyAttributeValue(element, attribute,
                                                                                      busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return reply.value;
}

QCoro::Task<Raw> readParameterizedRaw(AXCallSite site, Bus::ElementHandle element, QString attribute,
                                      Bus::RawValue parameter)
{
    const Bus::Reply<Bus::RawValue> reply = co_await site.backend->copyParameterizedAttributeValue(
        element, attribute, parameter, busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return reply.value;
}

QCoro::Task<AXResult<bool>> settableRaw(AXCallSite site, Bus::ElementHandle element, QString attribute)
{
    const Bus::Reply<bool> reply = co_await site.backend->isAttributeSettable(element, attribute,
                                                                              busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return reply.value;
}

std::optional<AXRect> rectOf(const Bus::Point& origin, const Bus::Size& size)
{
    return AXRect{AXPoint{origin.x, origin.y}, AXSize{size.width, size.height}};
}

// Origin and size; nothing when either fails or is of another kind.
// Both calls in flight together.
QCoro::Task<std::optional<AXRect>> frameOf(AXCallSite site, Bus::ElementHandle element)
{
    QCoro::Task<Raw> positionRead = readRaw(site, element, AXAttribute::position);
    QCoro::Task<Raw> sizeRead = readRaw(site, element, AXAttribute::size);
    const Raw position = co_await std::move(positionRead);
    const Raw extent = co_await std::move(sizeRead);
    const auto* origin = std::get_if<Bus::RawValue>(&position);
    const auto* point = origin ? std::get_if<Bus::Point>(origin) : nullptr;
    if (!point)
        co_return std::nullopt;
    const Bus::Point at = *point;
    const auto* sized = std::get_if<Bus::RawValue>(&extent);
    const auto* size = sized ? std::get_if<Bus::Size>(sized) : nullptr;
    if (!size)
        co_return std::nullopt;
    co_return rectOf(at, *size);
}

template<typename T>
std::optional<T> valueOf(const AXResult<std::optional<AXAttributeValue>>& result)
{
    const auto* value = std::get_if<std::optional<AXAttributeValue>>(&result);
    if (!value || !*value)
        return std::nullopt;
    if (const T* payload = std::get_if<T>(&**value))
        return *payload;
    return std::nullopt;
}

AXImmediateAttributeProbe classify(const Raw& read)
{
    if (const AXFailure* failure = failureOf(read)) {
        if (failure->kind() == Kind::attributeUnsupported || failure->kind() == Kind::noValue)
            return AXImmediateAttributeProbe::missing();
        return AXImmediateAttributeProbe::unreadable();
    }
    const Bus::RawValue& value = std::get<Bus::RawValue>(read);
    if (std::holds_alternative<std::monostate>(value))
        return AXImmediateAttributeProbe::missing();
    if (const auto* text = std::get_if<QString>(&value))
        return AXImmediateAttributeProbe::string(*text);
    return AXImmediateAttributeProbe::otherType();
}

} // namespace

AXResult<std::optional<AXAttributeValue>> AXImmediateElementAccess::readAttribute(const QString& attribute,
                                                                                  const AXElementRef& element,
                                                                                  AXAttributeKind kind) const
{
    SiteWork<Raw> work = [element, attribute](AXCallSite site) { return readRaw(site, element.element, attribute); };
    const std::optional<Raw> read = runImmediately<Raw>(targetOf(element), std::move(work));
    if (!read)
        return AXFailure(Kind::timedOut);
    if (const AXFailure* failure = failureOf(*read))
        return *failure;
    return decode(std::get<Bus::RawValue>(*read), kind, element.pid, element.generation);
}

AXResult<std::optional<QString>> AXImmediateElementAccess::stringAttributeResult(const QString& attribute,
                                                                                 const AXElementRef& element) const
{
    const AXResult<std::optional<AXAttributeValue>> read = readAttribute(attribute, element, AXAttributeKind::string);
    if (const AXFailure* failure = failureOf(read))
        return *failure;
    return valueOf<QString>(read);
}

std::optional<QString> AXImmediateElementAccess::stringAttribute(const QString& attribute,
                                                                 const AXElementRef& element) const
{
    return valueOf<QString>(readAttribute(attribute, element, AXAttributeKind::string));
}

std::optional<qint64> AXImmediateElementAccess::intAttribute(const QString& attribute,
                                                             const AXElementRef& element) const
{
    return valueOf<qint64>(readAttribute(attribute, element, AXAttributeKind::integer));
}

std::optional<bool> AXImmediateElementAccess::boolAttribute(const QString& attribute, const AXElementRef& element) const
{
    return valueOf<bool>(readAttribute(attribute, element, AXAttributeKind::boolean));
}

std::optional<AXRange> AXImmediateElementAccess::rangeAttribute(const QString& attribute,
                                                                const AXElementRef& element) const
{
    return valueOf<AXRange>(readAttribute(attribute, element, AXAttributeKind::range));
}

std::optional<QStringList> AXImmediateElementAccess::stringListAttribute(const QString& attribute,
                                                                         const AXElementRef& element) const
{
    return valueOf<QStringList>(readAttribute(attribute, element, AXAttributeKind::stringArray));
}

std::optional<AXOpaqueValueRef> AXImmediateElementAccess::opaqueAttribute(const QString& attribute,
                                                                          const AXElementRef& element) const
{
    return valueOf<AXOpaqueValueRef>(readAttribute(attribute, element, AXAttributeKind::opaque));
}

std::optional<AXRect> AXImmediateElementAccess::elementFrame(const AXElementRef& element) const
{
    using R = std::optional<AXRect>;
    SiteWork<R> work = [element](AXCallSite site) { return frameOf(site, element.element); };
    return runImmediately<R>(targetOf(element), std::move(work)).value_or(std::nullopt);
}

AXImmediateAttributeProbe AXImmediateElementAccess::probeStringAttribute(const QString& attribute,
                                                                         const AXElementRef& element) const
{
    SiteWork<Raw> work = [element, attribute](AXCallSite site) { return readRaw(site, element.element, attribute); };
    const std::optional<Raw> read = runImmediately<Raw>(targetOf(element), std::move(work));
    if (!read)
        return AXImmediateAttributeProbe::unreadable();
    return classify(*read);
}

AXResult<bool> AXImmediateElementAccess::isAttributeSettable(const QString& attribute,
                                                             const AXElementRef& element) const
{
    using R = AXResult<bool>;
    SiteWork<R> work = [element, attribute](AXCallSite site) { return settableRaw(site, element.element, attribute); };
    return runImmediately<R>(targetOf(element), std::move(work)).value_or(R(AXFailure(Kind::timedOut)));
}

bool AXImmediateElementAccess::canSetAttribute(const QString& attribute, const AXElementRef& element) const
{
    const AXResult<bool> settable = isAttributeSettable(attribute, element);
    const bool* flag = std::get_if<bool>(&settable);
    return flag && *flag;
}

std::optional<AXAttributeValue> AXImmediateElementAccess::parameterizedValue(const QString& attribute,
                                                                             const AXParameterValue& parameter,
                                                                             const AXElementRef& element,
                                                                             AXAttributeKind kind) const
{
    std::optional<Bus::RawValue> converted = platformObject(parameter, element.pid);
    if (!converted)
        return std::nullopt;
    const Bus::RawValue prepared = std::move(*converted);
    SiteWork<Raw> work = [element, attribute, prepared](AXCallSite site) {
        return readParameterizedRaw(site, element.element, attribute, prepared);
    };
    const std::optional<Raw> read = runImmediately<Raw>(targetOf(element), std::move(work));
    if (!read || failureOf(*read))
        return std::nullopt;
    return decode(std::get<Bus::RawValue>(*read), kind, element.pid, element.generation);
}

namespace {

// Every call is sent before the first answer is awaited: the application answers them in turn
// without a round trip between each.
// Calls already started (a task runs until its first wait when made), awaited in order.
QCoro::Task<std::vector<Raw>> answersOf(std::vector<QCoro::Task<Raw>> inFlight)
{
    std::vector<Raw> answers;
    answers.reserve(inFlight.size());
    for (QCoro::Task<Raw>& call : inFlight) {
        Raw answer = co_await std::move(call);
        answers.push_back(std::move(answer));
    }
    co_return answers;
}

QCoro::Task<std::vector<Raw>> readParameterizedRun(AXCallSite site, std::vector<Bus::ElementHandle> elements,
                                                   QString attribute, std::vector<Bus::RawValue> parameters)
{
    std::vector<QCoro::Task<Raw>> inFlight;
    inFlight.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        inFlight.push_back(readParameterizedRaw(site, elements[i], attribute, parameters[i]));
    co_return co_await answersOf(std::move(inFlight));
}

QCoro::Task<std::vector<Raw>> readRun(AXCallSite site, Bus::ElementHandle element, QStringList attributes)
{
    std::vector<QCoro::Task<Raw>> inFlight;
    inFlight.reserve(std::size_t(attributes.size()));
    for (const QString& attribute : attributes)
        inFlight.push_back(readRaw(site, element, attribute));
    co_return co_await answersOf(std::move(inFlight));
}

} // namespace

std::vector<std::optional<AXAttributeValue>> AXImmediateElementAccess::parameterizedValues(
    const QString& attribute, const std::vector<ParameterizedRead>& reads, AXAttributeKind kind) const
{
    std::vector<std::optional<AXAttributeValue>> values(reads.size());
    std::size_t start = 0;
    while (start < reads.size()) {
        // A run: consecutive reads of one call target, at most maxPipelinedReads long.
        const AXCallTarget target = targetOf(reads[start].first);
        std::size_t end = start + 1;
        while (end < reads.size() && end - start < maxPipelinedReads && targetOf(reads[end].first) == target)
            ++end;
        std::vector<std::size_t> sent;
        std::vector<Bus::ElementHandle> elements;
        std::vector<Bus::RawValue> parameters;
        for (std::size_t i = start; i < end; ++i) {
            std::optional<Bus::RawValue> converted = platformObject(reads[i].second, reads[i].first.pid);
            if (!converted)
                continue;
            sent.push_back(i);
            elements.push_back(reads[i].first.element);
            parameters.push_back(std::move(*converted));
        }
        if (!sent.empty()) {
            SiteWork<std::vector<Raw>> work = [elements, attribute, parameters](AXCallSite site) {
                return readParameterizedRun(site, elements, attribute, parameters);
            };
            const std::optional<std::vector<Raw>> answers = runImmediately<std::vector<Raw>>(target, std::move(work));
            for (std::size_t k = 0; answers && k < answers->size() && k < sent.size(); ++k) {
                const Raw& answer = (*answers)[k];
                if (failureOf(answer))
                    continue;
                const AXElementRef& element = reads[sent[k]].first;
                values[sent[k]] = decode(std::get<Bus::RawValue>(answer), kind, element.pid, element.generation);
            }
        }
        start = end;
    }
    return values;
}

std::optional<QString> AXImmediateElementAccess::parameterizedStringValue(const QString& attribute,
                                                                          const AXParameterValue& parameter,
                                                                          const AXElementRef& element) const
{
    const std::optional<AXAttributeValue> value = parameterizedValue(attribute, parameter, element,
                                                                     AXAttributeKind::string);
    if (const QString* text = value ? std::get_if<QString>(&*value) : nullptr)
        return *text;
    return std::nullopt;
}

AXResult<AXAttributeValues> AXImmediateElementAccess::attributeValues(const QList<AXAttributeRequest>& requests,
                                                                      const AXElementRef& element) const
{
    using R = AXResult<AXAttributeValues>;
    if (requests.isEmpty())
        return AXAttributeValues{};
    SiteWork<R> work = [element, requests](AXCallSite site) {
        return AXLaneWork::values(site, element, requests, element.generation);
    };
    const std::optional<R> read = runImmediately<R>(targetOf(element), std::move(work));
    if (!read)
        return AXFailure(Kind::timedOut);
    return *read;
}

namespace {

struct BatchAnswers
{
    AXResult<AXAttributeValues> values = AXFailure(Kind::timedOut);
    std::vector<Raw> parameterized;
};

QCoro::Task<BatchAnswers> readBatchWithParameterized(AXCallSite site, AXElementRef element,
                                                     QList<AXAttributeRequest> requests,
                                                     std::vector<std::pair<QString, Bus::RawValue>> parameterized)
{
    // Each task sends its first calls when made: the parameterized reads are out before the batch
    // answers.
    QCoro::Task<AXResult<AXAttributeValues>> batch = AXLaneWork::values(site, element, requests, element.generation);
    std::vector<QCoro::Task<Raw>> inFlight;
    inFlight.reserve(parameterized.size());
    for (const auto& [attribute, parameter] : parameterized)
        inFlight.push_back(readParameterizedRaw(site, element.element, attribute, parameter));
    BatchAnswers answers;
    answers.values = co_await std::move(batch);
    answers.parameterized = co_await answersOf(std::move(inFlight));
    co_return answers;
}

} // namespace

AXImmediateElementAccess::BatchWithParameterized AXImmediateElementAccess::attributeValues(
    const QList<AXAttributeRequest>& requests, const std::vector<ParameterizedRequest>& parameterized,
    const AXElementRef& element) const
{
    BatchWithParameterized result{AXFailure(Kind::timedOut),
                                  std::vector<std::optional<AXAttributeValue>>(parameterized.size())};
    std::vector<std::size_t> sent;
    std::vector<std::pair<QString, Bus::RawValue>> prepared;
    for (std::size_t i = 0; i < parameterized.size(); ++i) {
        std::optional<Bus::RawValue> converted = platformObject(parameterized[i].parameter, element.pid);
        if (!converted)
            continue;
        sent.push_back(i);
        prepared.emplace_back(parameterized[i].attribute, std::move(*converted));
    }
    if (requests.isEmpty() && prepared.empty()) {
        result.values = AXAttributeValues{};
        return result;
    }
    SiteWork<BatchAnswers> work = [element, requests, prepared](AXCallSite site) {
        return readBatchWithParameterized(site, element, requests, prepared);
    };
    const std::optional<BatchAnswers> read = runImmediately<BatchAnswers>(targetOf(element), std::move(work));
    if (!read)
        return result;
    result.values = requests.isEmpty() ? AXResult<AXAttributeValues>(AXAttributeValues{}) : read->values;
    for (std::size_t k = 0; k < read->parameterized.size() && k < sent.size(); ++k) {
        const Raw& answer = read->parameterized[k];
        if (failureOf(answer))
            continue;
        result.parameterized[sent[k]] = decode(std::get<Bus::RawValue>(answer), parameterized[sent[k]].kind,
                                               element.pid, element.generation);
    }
    return result;
}

std::vector<std::optional<QString>> AXImmediateElementAccess::stringAttributes(const QStringList& attributes,
                                                                               const AXElementRef& element) const
{
    std::vector<std::optional<QString>> values(std::size_t(attributes.size()));
    if (attributes.isEmpty())
        return values;
    SiteWork<std::vector<Raw>> work = [element, attributes](AXCallSite site) {
        return readRun(site, element.element, attributes);
    };
    const std::optional<std::vector<Raw>> answers = runImmediately<std::vector<Raw>>(targetOf(element),
                                                                                     std::move(work));
    for (std::size_t i = 0; answers && i < answers->size() && i < values.size(); ++i) {
        const Raw& answer = (*answers)[i];
        if (failureOf(answer))
            continue;
        const std::optional<AXAttributeValue> value = decode(std::get<Bus::RawValue>(answer), AXAttributeKind::string,
                                                             element.pid, element.generation);
        if (const QString* text = value ? std::get_if<QString>(&*value) : nullptr)
            values[i] = *text;
    }
    return values;
}

} // namespace AccessibilityKit
