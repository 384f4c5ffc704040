#include "AccessibilityKit/ax_focus_reader.h"

#include "AccessibilityKit/ax_in_process_bus.h"

#include <QCryptographicHash>
#include <QSet>

#include <limits>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

AXFailure failureFor(std::int32_t status)
{
    return AXFailure::fromStatus(status).value_or(AXFailure::unexpected(status));
}

// In the order they are asked for.
QStringList focusAttributeNames()
{
    return {AXAttribute::role, AXAttribute::subrole, AXAttribute::isEditable, AXAttribute::identifier,
            AXAttribute::placeholderValue};
}

const QSet<QString>& editableRoles()
{
    static const QSet<QString> roles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                        QStringLiteral("AXComboBox"), QStringLiteral("AXSecureTextField")};
    return roles;
}

const QSet<QString>& editableSubroles()
{
    static const QSet<QString> subroles = {QStringLiteral("AXSecureTextField"), QStringLiteral("AXSearchField"),
                                           QStringLiteral("AXTextInput")};
    return subroles;
}

const QString& secureTextField()
{
    static const QString name = QStringLiteral("AXSecureTextField");
    return name;
}

bool isIn(const std::optional<QString>& name, const QSet<QString>& names)
{
    return name && names.contains(*name);
}

template<typename T>
std::optional<T> valueAs(const Bus::MultipleValues& values, const QString& attribute)
{
    const auto found = values.values.constFind(attribute);
    if (found == values.values.constEnd())
        return std::nullopt;
    if (const T* value = std::get_if<T>(&*found))
        return *value;
    return std::nullopt;
}

AXFocusedElementFacts factsOf(const Bus::MultipleValues& values)
{
    AXFocusedElementFacts facts;
    facts.role = valueAs<QString>(values, AXAttribute::role);
    facts.subrole = valueAs<QString>(values, AXAttribute::subrole);
    facts.editableFlag = valueAs<bool>(values, AXAttribute::isEditable);
    facts.identifier = valueAs<QString>(values, AXAttribute::identifier);
    facts.placeholder = valueAs<QString>(values, AXAttribute::placeholderValue);
    return facts;
}

AXFocusSnapshot snapshotWithoutElement(const AXFocusReadRequest& request, const std::optional<QString>& label)
{
    AXFocusSnapshot snapshot;
    snapshot.pid = request.pid;
    snapshot.bundleId = request.bundleId;
    snapshot.electronAXEnablement = label;
    return snapshot;
}

AXCallTarget::Placement laneOf(const QString& application)
{
    return AXCallTarget::Lane{application};
}

QCoro::Task<Bus::Reply<Bus::ElementHandle>> applicationOf(Bus::AccessibilityBus* bus, qint32 pid,
                                                          Bus::AccessibilityBus::Timeout timeout)
{
    co_return co_await bus->applicationElement(pid, timeout);
}

} // namespace

bool AXFocusSnapshot::isPossiblySecure() const
{
    switch (secureInput.kind()) {
    case AXSecureInputAssessment::Kind::evaluated:
        return secureInput.isSecureField();
    case AXSecureInputAssessment::Kind::undetermined:
    case AXSecureInputAssessment::Kind::heuristicSecure:
        return true;
    }
    return true;
}

AXWriteTarget AXFocusSnapshot::writeTarget() const
{
    AXWriteTarget target;
    target.bundleId = bundleId;
    target.electronAXEnablement = electronAXEnablement;
    if (element) {
        target.element = element;
        target.hadFocusedElement = true;
        target.isEditable = isEditable;
        target.secureInput = secureInput;
        target.focusedElementHash = focusedElementHash;
    } else {
        // A focused element that could not be kept is not known to be harmless.
        target.secureInput = hadFocusedElement ? AXSecureInputAssessment::undetermined()
                                               : AXSecureInputAssessment::notSecure();
    }
    return target;
}

std::optional<AXFailure> AXFocusReadOutcome::failure() const
{
    if (const AXFailure* failure = std::get_if<AXFailure>(&m_value))
        return *failure;
    return std::nullopt;
}

std::optional<AXFailure> AXFocusRefreshAssessment::failure() const
{
    if (const AXFailure* failure = std::get_if<AXFailure>(&m_payload))
        return *failure;
    return std::nullopt;
}

quint64 SystemAXFocusReader::Counter::next()
{
    std::lock_guard lock(mutex);
    if (value == std::numeric_limits<quint64>::max())
        qFatal("focus generation overflow");
    return ++value;
}

SystemAXFocusReader::SystemAXFocusReader(Bus::AccessibilityBus& backend, AXLaneRegistry& lanes,
                                         Bus::AccessibilityBus& ownProcessBus, AXWakeOutcomeLedger& wakeOutcomes,
                                         float elementTimeout, fdn::Duration budget, fdn::Clock& clock)
    : m_backend(&backend)
    , m_ownProcessBus(&ownProcessBus)
    , m_lanes(&lanes)
    , m_elementTimeout(elementTimeout)
    , m_budget(budget)
    , m_wakeOutcomes(&wakeOutcomes)
    , m_clock(&clock)
{
}

AXCallSite SystemAXFocusReader::siteOn(Bus::AccessibilityBus* bus) const
{
    return AXCallSite{bus, m_elementTimeout};
}

SystemAXFocusReader SystemAXFocusReader::withLastReportedFocus(LastReportedFocus lastReportedFocus) const
{
    SystemAXFocusReader reader = *this;
    reader.m_lastReportedFocus = std::move(lastReportedFocus);
    return reader;
}

QCoro::Task<AXFocusReadOutcome> SystemAXFocusReader::read(AXFocusReadRequest request) const
{
    return perform(*this, std::move(request));
}

// The read works on its own copy of the reader: a caller's reader may go before the read ends.
QCoro::Task<AXFocusReadOutcome> SystemAXFocusReader::perform(SystemAXFocusReader reader, AXFocusReadRequest request)
{
    // Looked up before the read, whatever comes of it.
    const std::optional<QString> label = reader.m_wakeOutcomes->lastOutcome(request.bundleId);
    if (request.pid == ownProcessIdentifier()) {
        const AXCallSite own = reader.siteOn(reader.m_ownProcessBus);
        co_return co_await reader.runBody(std::move(request), label, AXCallTarget::MainThread(), reader.m_budget, own,
                                          std::nullopt, std::nullopt);
    }
    co_return co_await reader.readOther(std::move(request), label);
}

// The bus knows which application belongs to the process: it is asked on the registry's lane,
// then the application on its own lane, both within the one budget.
QCoro::Task<AXFocusReadOutcome> SystemAXFocusReader::readOther(AXFocusReadRequest request,
                                                               std::optional<QString> label) const
{
    const fdn::Deadline deadline = fdn::Deadline::after(m_budget, *m_clock);
    using Located = Bus::Reply<Bus::ElementHandle>;
    Bus::AccessibilityBus* bus = m_backend;
    const qint32 pid = request.pid;
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(m_elementTimeout);
    AXLaneRegistry::Work<Located> lookup = [bus, pid, timeout]() { return applicationOf(bus, pid, timeout); };
    const AXCallTarget::Placement registry = laneOf(bus->systemWideElement().busName);
    const std::optional<Located> located = co_await m_lanes->run<Located>(registry, m_budget, std::move(lookup));
    if (!located)
        co_return AXFocusReadOutcome::unreadable(Kind::timedOut);
    if (!located->ok() || located->value.isNull()) {
        // Not registered on the bus: nothing of it can have the focus.
        const AXFailure failure = located->ok() ? AXFailure(Kind::invalidElement) : failureFor(located->status);
        if (failure.isTransportFailure())
            co_return AXFocusReadOutcome::unreadable(failure);
        co_return AXFocusReadOutcome::focused(snapshotWithoutElement(request, label));
    }
    const Bus::ElementHandle application = located->value;
    const fdn::Duration left = deadline.remaining();
    if (left <= fdn::Duration::zero())
        co_return AXFocusReadOutcome::unreadable(Kind::timedOut);
    std::optional<Bus::ElementHandle> reported;
    if (m_lastReportedFocus)
        reported = m_lastReportedFocus(pid);
    if (reported && reported->busName != application.busName)
        reported.reset();
    const AXCallSite site = siteOn(m_backend);
    const AXCallTarget::Placement lane = laneOf(application.busName);
    co_return co_await runBody(std::move(request), label, lane, left, site, application, reported);
}

QCoro::Task<AXFocusReadOutcome> SystemAXFocusReader::runBody(AXFocusReadRequest request, std::optional<QString> label,
                                                             AXCallTarget::Placement placement, fdn::Duration budget,
                                                             AXCallSite site,
                                                             std::optional<Bus::ElementHandle> application,
                                                             std::optional<Bus::ElementHandle> reported) const
{
    const qint32 pid = request.pid;
    AXLaneRegistry::Work<BodyResult> work = [site, pid, application, reported]() {
        return focusBody(site, pid, application, reported);
    };
    const std::optional<BodyResult> result = co_await m_lanes->run<BodyResult>(std::move(placement), budget,
                                                                               std::move(work));
    co_return outcomeOf(request, label, result);
}

AXFocusReadOutcome SystemAXFocusReader::outcomeOf(const AXFocusReadRequest& request,
                                                  const std::optional<QString>& label,
                                                  const std::optional<BodyResult>& result) const
{
    if (!result)
        return AXFocusReadOutcome::unreadable(Kind::timedOut);
    if (const AXFailure* failure = failureOf(*result))
        return AXFocusReadOutcome::unreadable(*failure);
    const std::optional<AXFocusedElementReading>& reading = std::get<std::optional<AXFocusedElementReading>>(*result);
    AXFocusSnapshot snapshot = snapshotWithoutElement(request, label);
    if (!reading)
        return AXFocusReadOutcome::focused(std::move(snapshot));
    snapshot.element = AXElementRef{reading->key.element, request.pid, m_generation->next()};
    snapshot.hadFocusedElement = true;
    snapshot.isEditable = isEditable(reading->facts, reading->textSettability);
    snapshot.secureInput = secureInput(reading->facts);
    snapshot.focusedElementHash = focusedElementHash(request.pid, reading->facts);
    return AXFocusReadOutcome::focused(std::move(snapshot));
}

// On the application's lane (our own process: on the main thread). Every call carries the
// element time-out; the lane run's budget bounds them all.
QCoro::Task<SystemAXFocusReader::BodyResult> SystemAXFocusReader::focusBody(
    AXCallSite site, qint32 pid, std::optional<Bus::ElementHandle> application,
    std::optional<Bus::ElementHandle> reported)
{
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(site.timeout);
    if (!application) {
        const Bus::Reply<Bus::ElementHandle> found = co_await site.backend->applicationElement(pid, timeout);
        if (!found.ok()) {
            const AXFailure failure = failureFor(found.status);
            if (failure.isTransportFailure())
                co_return failure;
            co_return std::optional<AXFocusedElementReading>();
        }
        if (found.value.isNull())
            co_return std::optional<AXFocusedElementReading>();
        application = found.value;
    }
    std::optional<Bus::ElementHandle> focused;
    if (reported) {
        const Bus::Reply<Bus::RawValue> state = co_await site.backend->copyAttributeValue(
            *reported, AXAttribute::focused, timeout);
        const bool* isFocused = state.ok() ? std::get_if<bool>(&state.value) : nullptr;
        if (isFocused && *isFocused)
            focused = *reported;
    }
    if (!focused) {
        const Bus::Reply<Bus::RawValue> answer = co_await site.backend->copyAttributeValue(
            *application, AXAttribute::focusedUIElement, timeout);
        if (!answer.ok()) {
            // Only a failure to reach the application fails the read; any other answer says
            // it has no focused element to give.
            const AXFailure failure = failureFor(answer.status);
            if (failure.isTransportFailure())
                co_return failure;
            co_return std::optional<AXFocusedElementReading>();
        }
        const auto* handle = std::get_if<Bus::ElementHandle>(&answer.value);
        if (!handle || handle->isNull())
            co_return std::optional<AXFocusedElementReading>();
        focused = *handle;
    }
    AXResult<AXFocusedElementFacts> facts = co_await readFocusedElementFacts(site, *focused);
    // A busy host's focus event can still be queued behind the one before it (a browser's page
    // while its window came back, before its editor): a reported element that takes no text is
    // checked against the host's own answer.
    const auto* reportedFacts = std::get_if<AXFocusedElementFacts>(&facts);
    if (reported && focused == reported && reportedFacts && !isEditable(*reportedFacts, std::nullopt)) {
        const Bus::Reply<Bus::RawValue> answer = co_await site.backend->copyAttributeValue(
            *application, AXAttribute::focusedUIElement, timeout);
        const auto* handle = answer.ok() ? std::get_if<Bus::ElementHandle>(&answer.value) : nullptr;
        if (handle && !handle->isNull() && !(*handle == *focused)) {
            focused = *handle;
            facts = co_await readFocusedElementFacts(site, *focused);
        }
    }
    const auto* page = std::get_if<AXFocusedElementFacts>(&facts);
    if (page && AXLaneWork::isWebPage(page->role)) {
        const AXResult<Bus::ElementHandle> inWindow = co_await AXLaneWork::focusedInFocusedWindow(site, *application,
                                                                                                  pid);
        const auto* field = std::get_if<Bus::ElementHandle>(&inWindow);
        if (field && !(*field == *focused)) {
            focused = *field;
            const AXResult<AXFocusedElementFacts> fieldFacts = co_await readFocusedElementFacts(site, *focused);
            facts = fieldFacts;
        }
    }
    AXFocusedElementReading reading;
    reading.key.element = *focused;
    if (const auto* read = std::get_if<AXFocusedElementFacts>(&facts))
        reading.facts = *read;
    if (needsSettabilityProbe(reading.facts)) {
        const bool settable = co_await isTextSettable(site, *focused);
        reading.textSettability = settable;
    }
    co_return std::optional<AXFocusedElementReading>(std::move(reading));
}

QCoro::Task<bool> SystemAXFocusReader::isTextSettable(AXCallSite site, Bus::ElementHandle element)
{
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(site.timeout);
    const Bus::Reply<bool> selection = co_await site.backend->isAttributeSettable(element, AXAttribute::selectedText,
                                                                                  timeout);
    if (selection.ok() && selection.value)
        co_return true;
    const Bus::Reply<bool> value = co_await site.backend->isAttributeSettable(element, AXAttribute::value, timeout);
    if (!value.ok() || !value.value)
        co_return false;
    // Only the kind of the value matters; the text itself is dropped here.
    const Bus::Reply<Bus::RawValue> current = co_await site.backend->copyAttributeValue(element, AXAttribute::value,
                                                                                        timeout);
    if (!current.ok())
        co_return failureFor(current.status).kind() == Kind::noValue;
    co_return std::holds_alternative<std::monostate>(current.value) || std::holds_alternative<QString>(current.value);
}

QCoro::Task<AXResult<AXFocusedElementFacts>> SystemAXFocusReader::readFocusedElementFacts(AXCallSite site,
                                                                                          Bus::ElementHandle element)
{
    const QStringList names = focusAttributeNames();
    const Bus::Reply<Bus::MultipleValues> reply = co_await site.backend->copyMultipleAttributeValues(
        element, names, busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return factsOf(reply.value);
}

std::optional<QString> SystemAXFocusReader::focusedElementHash(qint32 pid, const AXFocusedElementFacts& facts)
{
    if (!facts.role && !facts.subrole && !facts.identifier)
        return std::nullopt;
    const QString joined = QString::number(pid) + u'|' + facts.role.value_or(QString()) + u'|'
        + facts.subrole.value_or(QString()) + u'|' + facts.identifier.value_or(QString());
    const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}

bool SystemAXFocusReader::looksLikeSecret(const std::optional<QString>& text)
{
    return AXFocusedElementFacts::containsSecureHint(text);
}

bool SystemAXFocusReader::hasEditableRole(const std::optional<QString>& role, const std::optional<QString>& subrole)
{
    return isIn(role, editableRoles()) || isIn(subrole, editableSubroles());
}

bool SystemAXFocusReader::needsSettabilityProbe(const AXFocusedElementFacts& facts)
{
    if (facts.editableFlag)
        return !*facts.editableFlag;
    return !hasEditableRole(facts.role, facts.subrole);
}

bool SystemAXFocusReader::isEditable(const AXFocusedElementFacts& facts, std::optional<bool> textSettability)
{
    if (textSettability.value_or(false))
        return true;
    if (facts.editableFlag)
        return *facts.editableFlag;
    return hasEditableRole(facts.role, facts.subrole);
}

AXSecureInputAssessment SystemAXFocusReader::secureInput(const AXFocusedElementFacts& facts)
{
    if (facts.role == secureTextField() || facts.subrole == secureTextField())
        return AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField);
    if (looksLikeSecret(facts.identifier) || looksLikeSecret(facts.placeholder))
        return AXSecureInputAssessment::heuristicSecure();
    if (facts.role)
        return AXSecureInputAssessment::evaluated(false, false);
    return AXSecureInputAssessment::undetermined();
}

} // namespace AccessibilityKit
