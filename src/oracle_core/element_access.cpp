#include "oracle_core/element_access.h"

#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>

#include <unistd.h>

namespace oracle_core {
namespace {

namespace AX = AccessibilityKit;
using Kind = AX::AXFailure::Kind;

std::string toText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

QString toName(std::string_view name)
{
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

bool isAbsence(AxErrorCode code)
{
    return code == AxError::noValue || code == AxError::attributeUnsupported;
}

constexpr QLatin1String kDomClassList("AXDOMClassList");
constexpr QLatin1String kDomIdentifier("AXDOMIdentifier");

const QStringList kTextRoles = {QStringLiteral("AXTextArea"), QStringLiteral("AXTextField"),
                                QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};

template<typename R>
QCoro::Task<void> deliverTo(std::function<QCoro::Task<R>()> call, fdn::OneShot<R> answer)
{
    answer.resolve(co_await call());
}

} // namespace

bool isPlaceholderClass(std::string_view name)
{
    const QString folded = QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed();
    QString lower;
    lower.reserve(folded.size());
    for (const QChar c : folded) {
        lower.append(c.unicode() < 0x80 ? c.toLower() : c);
    }
    return !lower.isEmpty()
        && (lower.contains(QLatin1String("placeholder")) || lower == QLatin1String("ql-blank")
            || lower == QLatin1String("is-editor-empty") || lower == QLatin1String("prosemirror-empty"));
}

bool placeholderEqual(std::string_view text, std::string_view placeholder)
{
    if (placeholder.empty()) {
        return false;
    }
    const auto clean = [](std::string_view raw) {
        QString cleaned = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        for (const char16_t invisible : {u'\u00AD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'}) {
            cleaned.remove(QChar(invisible));
        }
        return cleaned.trimmed();
    };
    return clean(text) == clean(placeholder);
}

ContextError mapAxError(AxErrorCode code, std::string_view attribute)
{
    const std::string name(attribute);
    switch (code) {
    case AxError::apiDisabled:
        return ContextError::accessibilityNotEnabled();
    case AxError::cannotComplete:
        return ContextError::platformError("cannot complete — app may have died (reading " + name + ")");
    case AxError::invalidUIElement:
        return ContextError::platformError("invalid UI element (reading " + name + ")");
    default:
        return ContextError::attributeError("AXError " + std::to_string(code) + " reading " + name);
    }
}

AxErrorCode statusOf(const AX::AXFailure& failure)
{
    switch (failure.kind()) {
    case Kind::unexpected:
        return failure.code() != 0 ? failure.code() : -25200;
    case Kind::notTrusted:
    case Kind::apiDisabled:
        return AxError::apiDisabled;
    case Kind::cannotComplete:
    case Kind::timedOut:
    case Kind::cancelled:
        return AxError::cannotComplete;
    case Kind::attributeUnsupported:
        return AxError::attributeUnsupported;
    case Kind::noValue:
        return AxError::noValue;
    case Kind::invalidElement:
    case Kind::staleReference:
        return AxError::invalidUIElement;
    case Kind::illegalArgument:
        return -25201;
    case Kind::notImplemented:
        return -25208;
    }
    return -25200;
}

std::optional<RunningProcess> RunningProcess::observe(std::int32_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.readAll();
    // The command name may hold blanks and parentheses: fields count from after its last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 is the state, field 22 the start time (clock ticks since boot).
    constexpr qsizetype stateField = 0;
    constexpr qsizetype startField = 22 - 3;
    if (fields.size() <= startField || fields[stateField] == "Z" || fields[stateField] == "X") {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 start = fields[startField].toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return RunningProcess{pid, start};
}

bool RunningProcess::isStillRunning() const
{
    const std::optional<RunningProcess> now = observe(pid);
    return now && now->startTime == startTime;
}

ElementAccess::ElementAccess(AX::AXElementCore& core, Frontmost frontmost, std::function<bool()> isTrusted)
    : m_core(core)
    , m_frontmost(std::move(frontmost))
    , m_isTrusted(std::move(isTrusted))
{
}

template<typename R>
std::optional<R> ElementAccess::await(std::function<QCoro::Task<R>()> call) const
{
    fdn::Executor& bus = m_core.site().backend->executor();
    if (fdn::mainExecutor().isCurrent() || bus.isCurrent()) {
        qWarning("oracle_core: accessibility read refused on the main or bus thread");
        return std::nullopt;
    }
    fdn::OneShot<R> answer;
    fdn::spawn(bus, [call = std::move(call), answer]() { return deliverTo<R>(call, answer); });
    return answer.waitBlocking(messagingTimeout);
}

bool ElementAccess::processIsTrusted() const
{
    return m_isTrusted && m_isTrusted();
}

std::optional<FrontmostApplication> ElementAccess::frontmostApplication() const
{
    return m_frontmost ? m_frontmost() : std::nullopt;
}

std::optional<std::int32_t> ElementAccess::frontmostPid() const
{
    const std::optional<FrontmostApplication> front = frontmostApplication();
    return front ? std::optional(front->pid) : std::nullopt;
}

OptionalRead<AxElement> ElementAccess::applicationElement(std::int32_t pid) const
{
    using Result = AX::AXResult<AX::AXElementRef>;
    AX::AXElementCore* core = &m_core;
    const std::optional<Result> found = await<Result>(
        [core, pid]() { return core->applicationElement(pid, messagingTimeout); });
    if (!found) {
        return AxError::cannotComplete;
    }
    if (const AX::AXFailure* failure = AX::failureOf(*found)) {
        const AxErrorCode code = statusOf(*failure);
        return isAbsence(code) ? OptionalRead<AxElement>(std::nullopt) : code;
    }
    return std::optional(AxElement{std::get<AX::AXElementRef>(*found)});
}

OptionalRead<AxElement> ElementAccess::focusedElement(const AxElement& element) const
{
    using Result = AX::AXResult<AX::AXElementRef>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = element.ref;
    const std::optional<Result> found = await<Result>([core, ref]() {
        return core->elementReference(QString(AX::AXAttribute::focusedUIElement), ref, messagingTimeout);
    });
    if (!found) {
        return AxError::cannotComplete;
    }
    if (const AX::AXFailure* failure = AX::failureOf(*found)) {
        const AxErrorCode code = statusOf(*failure);
        return isAbsence(code) ? OptionalRead<AxElement>(std::nullopt) : code;
    }
    const AX::AXElementRef& focused = std::get<AX::AXElementRef>(*found);
    if (focused.element.isNull()) {
        return std::nullopt;
    }
    return std::optional(AxElement{focused});
}

std::optional<AxElement> ElementAccess::deepFocusedElement(const AxElement& application) const
{
    std::optional<AxElement> current = readValue(focusedElement(application));
    for (int step = 0; current && step < 10; ++step) {
        const std::optional<AxElement> next = readValue(focusedElement(*current));
        if (!next || *next == *current) {
            break;
        }
        current = next;
    }
    return current;
}

std::optional<AX::AXAttributeValues> ElementAccess::readMultiple(const AxElement& element,
                                                                 const QList<AX::AXAttributeRequest>& requests) const
{
    using Result = AX::AXResult<AX::AXAttributeValues>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = element.ref;
    const std::optional<Result> read = await<Result>(
        [core, ref, requests]() { return core->values(requests, ref, messagingTimeout); });
    if (!read || AX::failureOf(*read)) {
        return std::nullopt;
    }
    return std::get<AX::AXAttributeValues>(*read);
}

OptionalRead<AX::AXAttributeValue> ElementAccess::readAttribute(const AxElement& element, const QString& name,
                                                                AX::AXAttributeKind kind) const
{
    using Result = AX::AXResult<AX::AXAttributeValues>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = element.ref;
    const QList<AX::AXAttributeRequest> requests{{name, kind}};
    const std::optional<Result> read = await<Result>(
        [core, ref, requests]() { return core->values(requests, ref, messagingTimeout); });
    if (!read) {
        return AxError::cannotComplete;
    }
    if (const AX::AXFailure* failure = AX::failureOf(*read)) {
        return statusOf(*failure);
    }
    const AX::AXAttributeValues& values = std::get<AX::AXAttributeValues>(*read);
    if (const std::optional<AX::AXFailure> failure = values.failure(name)) {
        const AxErrorCode code = statusOf(*failure);
        return isAbsence(code) ? OptionalRead<AX::AXAttributeValue>(std::nullopt) : code;
    }
    return values.value(name);
}

OptionalRead<std::string> ElementAccess::readOptionalString(const AxElement& element, std::string_view name) const
{
    const OptionalRead<AX::AXAttributeValue> read = readAttribute(element, toName(name), AX::AXAttributeKind::string);
    if (const AxErrorCode* code = readError(read)) {
        return *code;
    }
    const std::optional<AX::AXAttributeValue> value = readValue(read);
    const QString* text = value ? std::get_if<QString>(&*value) : nullptr;
    return text ? std::optional(toText(*text)) : std::nullopt;
}

ContextRead<std::optional<std::string>> ElementAccess::readContextString(const AxElement& element,
                                                                         std::string_view name) const
{
    const OptionalRead<std::string> read = readOptionalString(element, name);
    if (const AxErrorCode* code = readError(read)) {
        return mapAxError(*code, name);
    }
    return readValue(read);
}

ContextRead<std::optional<std::string>> ElementAccess::readRole(const AxElement& element) const
{
    return readContextString(element, "AXRole");
}

OptionalRead<bool> ElementAccess::readBool(const AxElement& element, std::string_view name) const
{
    const OptionalRead<AX::AXAttributeValue> read = readAttribute(element, toName(name), AX::AXAttributeKind::boolean);
    if (const AxErrorCode* code = readError(read)) {
        return *code;
    }
    const std::optional<AX::AXAttributeValue> value = readValue(read);
    const bool* flag = value ? std::get_if<bool>(&*value) : nullptr;
    return flag ? std::optional(*flag) : std::nullopt;
}

ContextRead<AxElement> ElementAccess::readElement(const AxElement& element, std::string_view name) const
{
    using Result = AX::AXResult<AX::AXElementRef>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = element.ref;
    const QString attribute = toName(name);
    const std::optional<Result> found = await<Result>(
        [core, ref, attribute]() { return core->elementReference(attribute, ref, messagingTimeout); });
    if (!found) {
        return mapAxError(AxError::cannotComplete, name);
    }
    if (const AX::AXFailure* failure = AX::failureOf(*found)) {
        return mapAxError(statusOf(*failure), name);
    }
    return AxElement{std::get<AX::AXElementRef>(*found)};
}

std::vector<AxElement> ElementAccess::readChildren(const AxElement& element) const
{
    using Result = AX::AXResult<QList<AX::AXElementRef>>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = element.ref;
    const std::optional<Result> read = await<Result>([core, ref]() { return core->children(ref, messagingTimeout); });
    std::vector<AxElement> children;
    if (read && !AX::failureOf(*read)) {
        for (const AX::AXElementRef& child : std::get<QList<AX::AXElementRef>>(*read)) {
            children.push_back(AxElement{child});
        }
    }
    return children;
}

std::optional<TextSpan> ElementAccess::readSelectedRange(const AxElement& element) const
{
    const std::optional<AX::AXAttributeValue> value = readValue(
        readAttribute(element, QString(AX::AXAttribute::selectedTextRange), AX::AXAttributeKind::range));
    const AX::AXRange* range = value ? std::get_if<AX::AXRange>(&*value) : nullptr;
    if (!range || range->location < 0) {
        return std::nullopt;
    }
    return TextSpan{range->location, range->length};
}

namespace {
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    return text && !text->empty() ? text : std::nullopt;
}
} // namespace

std::optional<std::string> ElementAccess::readSelectedText(const AxElement& element) const
{
    return nonEmpty(readValue(readOptionalString(element, "AXSelectedText")));
}

std::optional<std::string> ElementAccess::readPlaceholder(const AxElement& element) const
{
    return nonEmpty(readValue(readOptionalString(element, "AXPlaceholderValue")));
}

std::optional<std::string> ElementAccess::readDocumentUrl(const AxElement& element) const
{
    for (const char* name : {"AXURL", "AXDocument"}) {
        if (std::optional<std::string> address = nonEmpty(readValue(readOptionalString(element, name)))) {
            return address;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> ElementAccess::readDomClasses(const AxElement& element) const
{
    const std::optional<AX::AXAttributeValue> value = readValue(
        readAttribute(element, QString(kDomClassList), AX::AXAttributeKind::stringArray));
    const QStringList* names = value ? std::get_if<QStringList>(&*value) : nullptr;
    if (!names) {
        return std::nullopt;
    }
    std::vector<std::string> classes;
    for (const QString& name : *names) {
        classes.push_back(toText(name));
    }
    return classes;
}

std::optional<std::string> ElementAccess::readDomIdentifier(const AxElement& element) const
{
    return nonEmpty(
        readValue(readOptionalString(element, std::string_view(kDomIdentifier.data(), kDomIdentifier.size()))));
}

std::pair<std::optional<ElementPoint>, std::optional<ElementSize>> ElementAccess::readFrame(
    const AxElement& element) const
{
    const std::optional<AX::AXAttributeValues> values = readMultiple(
        element,
        {{QString(AX::AXAttribute::position), AX::AXAttributeKind::point},
         {QString(AX::AXAttribute::size), AX::AXAttributeKind::size}});
    if (!values) {
        return {};
    }
    std::pair<std::optional<ElementPoint>, std::optional<ElementSize>> frame;
    if (const auto point = values->get<AX::AXPoint>(QString(AX::AXAttribute::position))) {
        frame.first = ElementPoint{point->x, point->y};
    }
    if (const auto size = values->get<AX::AXSize>(QString(AX::AXAttribute::size))) {
        frame.second = ElementSize{size->width, size->height};
    }
    return frame;
}

ElementSummary ElementAccess::readElementSummary(const AxElement& element) const
{
    using Request = AX::AXAttributeRequest;
    using AX::AXAttributeKind;
    const QList<Request> requests = {{QString(AX::AXAttribute::role), AXAttributeKind::string},
                                     {QString(AX::AXAttribute::subrole), AXAttributeKind::string},
                                     {QString(AX::AXAttribute::title), AXAttributeKind::string},
                                     {QString(AX::AXAttribute::value), AXAttributeKind::string},
                                     {QString(AX::AXAttribute::description), AXAttributeKind::string},
                                     {QString(AX::AXAttribute::position), AXAttributeKind::point},
                                     {QString(AX::AXAttribute::size), AXAttributeKind::size},
                                     {QString(AX::AXAttribute::placeholderValue), AXAttributeKind::string},
                                     {QString(kDomClassList), AXAttributeKind::stringArray}};
    ElementSummary summary;
    const std::optional<AX::AXAttributeValues> values = readMultiple(element, requests);
    if (!values) {
        return summary;
    }
    const auto text = [&](const QLatin1String& name) -> std::optional<std::string> {
        const std::optional<QString> value = values->string(QString(name));
        return value ? std::optional(toText(*value)) : std::nullopt;
    };
    summary.role = text(AX::AXAttribute::role);
    summary.subrole = text(AX::AXAttribute::subrole);
    summary.title = text(AX::AXAttribute::title);
    summary.value = text(AX::AXAttribute::value);
    summary.description = text(AX::AXAttribute::description);
    if (const auto point = values->get<AX::AXPoint>(QString(AX::AXAttribute::position))) {
        summary.position = ElementPoint{point->x, point->y};
    }
    if (const auto size = values->get<AX::AXSize>(QString(AX::AXAttribute::size))) {
        summary.size = ElementSize{size->width, size->height};
    }
    summary.placeholder = text(AX::AXAttribute::placeholderValue);
    if (summary.placeholder && summary.placeholder->empty()) {
        summary.placeholder.reset();
    }
    const std::optional<QStringList> classes = values->get<QStringList>(QString(kDomClassList));
    if (classes && std::any_of(classes->cbegin(), classes->cend(), [](const QString& name) {
            return isPlaceholderClass(toText(name));
        })) {
        summary.value.reset();
        return summary;
    }
    if (summary.value && summary.placeholder && placeholderEqual(*summary.value, *summary.placeholder)) {
        summary.value.reset();
    }
    return summary;
}

std::optional<AxElement> ElementAccess::selectionStartElement(const AxElement& element) const
{
    const std::optional<AX::AXAttributeValue> value = readValue(
        readAttribute(element, QString(AX::AXAttribute::selectedTextMarkerRange), AX::AXAttributeKind::opaque));
    const AX::AXOpaqueValueRef* opaque = value ? std::get_if<AX::AXOpaqueValueRef>(&*value) : nullptr;
    const auto* range = opaque ? std::get_if<Platform::Accessibility::TextPositionRange>(&opaque->value) : nullptr;
    if (!range || range->start.element.isNull())
        return std::nullopt;
    return AxElement{{range->start.element, element.ref.pid, element.ref.generation}};
}

OptionalRead<std::string> ElementAccess::readWatchedValue(CaptureValueSourceKind kind, const AxElement& focused,
                                                          const AxElement& candidate) const
{
    if (kind == CaptureValueSourceKind::direct) {
        return readOptionalString(candidate, "AXValue");
    }
    // The candidate's whole text as a range of text positions, read through the focused element.
    const OptionalRead<AX::AXAttributeValue> count = readAttribute(
        candidate, QString(AX::AXAttribute::numberOfCharacters), AX::AXAttributeKind::integer);
    if (const AxErrorCode* code = readError(count)) {
        return *code == AxError::parameterizedAttributeUnsupported ? OptionalRead<std::string>(std::nullopt) : *code;
    }
    const std::optional<AX::AXAttributeValue> length = readValue(count);
    const qint64* units = length ? std::get_if<qint64>(&*length) : nullptr;
    if (!units) {
        return AxErrorCode{0};
    }
    namespace Bus = Platform::Accessibility;
    const Bus::TextPositionRange range{{candidate.ref.element, 0}, {candidate.ref.element, *units}};
    const AX::AXParameterValue parameter = AX::AXOpaqueValueRef{Bus::RawValue(range), focused.ref.pid,
                                                                focused.ref.generation};
    using Result = AX::AXResult<AX::AXAttributeValue>;
    AX::AXElementCore* core = &m_core;
    const AX::AXElementRef ref = focused.ref;
    const std::optional<Result> read = await<Result>([core, ref, parameter]() {
        return core->parameterizedValue(QString(AX::AXAttribute::stringForTextMarkerRange), parameter, ref,
                                        AX::AXAttributeKind::string, messagingTimeout);
    });
    if (!read) {
        return AxError::cannotComplete;
    }
    if (const AX::AXFailure* failure = AX::failureOf(*read)) {
        const AxErrorCode code = statusOf(*failure);
        return isAbsence(code) || code == AxError::parameterizedAttributeUnsupported
            ? OptionalRead<std::string>(std::nullopt)
            : code;
    }
    const QString* text = std::get_if<QString>(&std::get<AX::AXAttributeValue>(*read));
    return text ? std::optional(toText(*text)) : std::nullopt;
}

bool ElementAccess::isTextInput(const AxElement& element) const
{
    const OptionalRead<std::string> role = readOptionalString(element, "AXRole");
    if (const std::optional<std::string> name = readValue(role)) {
        if (kTextRoles.contains(QString::fromStdString(*name))) {
            return true;
        }
    }
    // A settable value: the bus answers it from the editable state.
    return readValue(readBool(element, "AXIsEditable")).value_or(false);
}

} // namespace oracle_core
