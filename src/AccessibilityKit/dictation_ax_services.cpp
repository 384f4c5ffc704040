#include "AccessibilityKit/dictation_ax_services.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_write_fallback.h"
#include "Foundation/bundle.h"
#include "Foundation/executor.h"

#include <QAccessible>
#include <QGuiApplication>

#include <algorithm>

namespace AccessibilityKit {

namespace {

using Unavailability = DictationAXFieldValueUnavailability;

// The whole read's bound: a slow application gets its text unjoined rather than held up.
constexpr fdn::Duration textBeforeCaretBound = std::chrono::milliseconds(500);

const QString& valueAttribute()
{
    static const QString name = QStringLiteral("AXValue");
    return name;
}

QList<AXAttributeRequest> valueRequest()
{
    return {AXAttributeRequest{valueAttribute(), AXAttributeKind::string}};
}

AXResult<QString> valueFrom(const AXResult<AXAttributeValues>& read)
{
    if (const AXFailure* failure = failureOf(read))
        return *failure;
    if (auto text = std::get<AXAttributeValues>(read).string(valueAttribute()))
        return *text;
    return AXFailure(AXFailure::Kind::noValue);
}

} // namespace

DictationOwnProcessFocus DictationOwnProcessFocus::current()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::focusWindow())
        return {};
    QObject* focused = QGuiApplication::focusObject();
    if (!focused)
        return {};
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
    if (!accessible || !accessible->isValid())
        return {};
    const QAccessible::State state = accessible->state();
    if (state.passwordEdit)
        return {false, true};
    const bool isTextField = accessible->role() == QAccessible::EditableText || state.editable;
    return {isTextField && !state.disabled && !state.readOnly, false};
}

QString rawValue(DictationAXSecurity security)
{
    switch (security) {
    case DictationAXSecurity::notSecure:
        return QStringLiteral("notSecure");
    case DictationAXSecurity::secure:
        return QStringLiteral("secure");
    case DictationAXSecurity::undetermined:
        return QStringLiteral("undetermined");
    }
    return {};
}

std::optional<DictationAXSecurity> dictationAXSecurityFromRawValue(const QString& raw)
{
    for (DictationAXSecurity security :
         {DictationAXSecurity::notSecure, DictationAXSecurity::secure, DictationAXSecurity::undetermined}) {
        if (rawValue(security) == raw)
            return security;
    }
    return std::nullopt;
}

QString rawValue(DictationAXFieldValueUnavailability reason)
{
    switch (reason) {
    case Unavailability::accessibilityNotTrusted:
        return QStringLiteral("accessibilityNotTrusted");
    case Unavailability::noFocusedField:
        return QStringLiteral("noFocusedField");
    case Unavailability::secureFieldRefused:
        return QStringLiteral("secureFieldRefused");
    case Unavailability::fieldDoesNotExposeValue:
        return QStringLiteral("fieldDoesNotExposeValue");
    case Unavailability::readFailed:
        return QStringLiteral("readFailed");
    }
    return {};
}

std::optional<DictationAXFieldValueUnavailability> dictationAXFieldValueUnavailabilityFromRawValue(const QString& raw)
{
    for (Unavailability reason :
         {Unavailability::accessibilityNotTrusted, Unavailability::noFocusedField, Unavailability::secureFieldRefused,
          Unavailability::fieldDoesNotExposeValue, Unavailability::readFailed}) {
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

std::optional<QString> DictationAXFieldValue::text() const
{
    if (const QString* text = std::get_if<QString>(&m_value))
        return *text;
    return std::nullopt;
}

std::optional<DictationAXFieldValueUnavailability> DictationAXFieldValue::unavailability() const
{
    if (const auto* reason = std::get_if<Unavailability>(&m_value))
        return *reason;
    return std::nullopt;
}

QCoro::Task<AXResult<QString>> AXElementCoreFieldValueReader::readValue(AXElementRef element)
{
    const AXResult<AXAttributeValues> read = co_await m_core.values(valueRequest(), std::move(element));
    co_return valueFrom(read);
}

DictationAXWriteTargetResolver::DictationAXWriteTargetResolver(DictationAXObservation& observation,
                                                               AXWakeRequesting& wake,
                                                               FrontmostApplication frontmostApplication,
                                                               OwnProcessFocus ownProcessFocus, qint32 ownPid)
    : m_observation(observation)
    , m_wake(wake)
    , m_frontmostApplication(std::move(frontmostApplication))
    , m_ownProcessFocus(std::move(ownProcessFocus))
    , m_ownPid(ownPid)
{
}

AXWriteTarget DictationAXWriteTargetResolver::emptyTarget()
{
    AXWriteTarget target;
    target.secureInput = AXSecureInputAssessment::notSecure();
    return target;
}

AXWriteTarget DictationAXWriteTargetResolver::targetFrom(const AXFocusSnapshot& snapshot)
{
    if (snapshot.hadFocusedElement && snapshot.element) {
        AXWriteTarget target;
        target.element = snapshot.element;
        target.bundleId = snapshot.bundleId;
        target.hadFocusedElement = true;
        target.isEditable = snapshot.isEditable;
        target.secureInput = snapshot.secureInput;
        target.focusedElementHash = snapshot.focusedElementHash;
        target.electronAXEnablement = snapshot.electronAXEnablement;
        return target;
    }
    AXWriteTarget target = emptyTarget();
    target.bundleId = snapshot.bundleId;
    target.electronAXEnablement = snapshot.electronAXEnablement;
    // Focus was reported but the element could not be had: nothing is known of its secrecy.
    if (snapshot.hadFocusedElement)
        target.secureInput = AXSecureInputAssessment::undetermined();
    return target;
}

QCoro::Task<AXWriteTarget> DictationAXWriteTargetResolver::resolveTarget()
{
    return resolve(1);
}

QCoro::Task<AXWriteTarget> DictationAXWriteTargetResolver::resolve(int retries)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    const std::optional<DictationAXFrontmostApplication> frontmost = m_frontmostApplication();
    if (!frontmost)
        co_return emptyTarget();
    const qint32 pid = frontmost->processIdentifier;
    if (pid == m_ownPid) {
        const DictationOwnProcessFocus own = m_ownProcessFocus();
        co_return AXWriteTarget::inProcess(frontmost->bundleIdentifier, own.hasEditableFocus, own.isSecure);
    }
    co_await m_wake.requestWake(pid, frontmost->bundleIdentifier, AXWakeContext::demand);
    const bool observing = m_observation.isObserving(pid);
    if (!observing)
        co_await m_observation.ensureObserver(pid, frontmost->bundleIdentifier);
    const AXFocusSnapshot snapshot = co_await m_observation.refreshFocus(pid);
    if (snapshot.pid == pid)
        co_return targetFrom(snapshot);
    if (retries <= 0)
        co_return emptyTarget();
    const std::optional<DictationAXFrontmostApplication> now = m_frontmostApplication();
    if (!now || now->processIdentifier == pid)
        co_return emptyTarget();
    AXWriteTarget retried = co_await resolve(retries - 1);
    co_return retried;
}

QCoro::Task<AXWriteReceipt> DictationAXServices::insert(QString text, AXWriteFallback fallback, bool restoresClipboard,
                                                        DictationAXBeforeWrite beforeWrite)
{
    if (beforeWrite.step) {
        co_await fdn::resumeOn(fdn::mainExecutor());
        beforeWrite.step();
    }
    AXWriteReceipt receipt = co_await insert(std::move(text), fallback, restoresClipboard);
    co_return receipt;
}

LiveDictationAXServices::LiveDictationAXServices(Parts parts) : m_parts(std::move(parts)) {}

DictationAXSecurity LiveDictationAXServices::securityOf(const AXSecureInputAssessment& secureInput)
{
    switch (secureInput.kind()) {
    case AXSecureInputAssessment::Kind::undetermined:
        return DictationAXSecurity::undetermined;
    case AXSecureInputAssessment::Kind::heuristicSecure:
        return DictationAXSecurity::secure;
    case AXSecureInputAssessment::Kind::evaluated:
        return secureInput.isSecureField() ? DictationAXSecurity::secure : DictationAXSecurity::notSecure;
    }
    return DictationAXSecurity::undetermined;
}

DictationAXFocusState LiveDictationAXServices::focusStateOf(const AXWriteTarget& target) const
{
    DictationAXFocusState state;
    state.bundleIdentifier = target.bundleId;
    state.hasFocusedField = target.hadFocusedElement;
    state.isEditable = target.isEditable;
    state.security = securityOf(target.secureInput);
    state.acceptsDictation = target.hadFocusedElement && state.security == DictationAXSecurity::notSecure
        && (target.isEditable
            || !m_parts.profileForBundleIdentifier(target.bundleId).verification.requiresEditableFocus);
    return state;
}

DictationAXFieldValueUnavailability LiveDictationAXServices::unavailabilityOf(const AXFailure& failure)
{
    switch (failure.kind()) {
    case AXFailure::Kind::notTrusted:
    case AXFailure::Kind::apiDisabled:
        return Unavailability::accessibilityNotTrusted;
    case AXFailure::Kind::invalidElement:
    case AXFailure::Kind::staleReference:
        return Unavailability::noFocusedField;
    case AXFailure::Kind::attributeUnsupported:
    case AXFailure::Kind::noValue:
        return Unavailability::fieldDoesNotExposeValue;
    case AXFailure::Kind::cannotComplete:
    case AXFailure::Kind::timedOut:
    case AXFailure::Kind::illegalArgument:
    case AXFailure::Kind::notImplemented:
    case AXFailure::Kind::cancelled:
    case AXFailure::Kind::unexpected:
        return Unavailability::readFailed;
    }
    return Unavailability::readFailed;
}

QCoro::Task<DictationAXFocusState> LiveDictationAXServices::focusState()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    const AXWriteTarget target = co_await m_parts.targets->resolveTarget();
    co_return focusStateOf(target);
}

std::optional<DictationAXFieldValueUnavailability> LiveDictationAXServices::refusalBeforeRead()
{
    if (!m_parts.trust->recheckedAccessGranted())
        return Unavailability::accessibilityNotTrusted;
    if (m_parts.isSecureInputActive())
        return Unavailability::secureFieldRefused;
    return std::nullopt;
}

QCoro::Task<DictationAXFieldValue> LiveDictationAXServices::readField(AXElementRef element)
{
    const AXResult<QString> read = co_await m_parts.values->readValue(std::move(element));
    if (const AXFailure* failure = failureOf(read))
        co_return DictationAXFieldValue::unavailable(unavailabilityOf(*failure));
    co_return DictationAXFieldValue::value(std::get<QString>(read));
}

QCoro::Task<DictationAXFieldValue> LiveDictationAXServices::fieldValue()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (const auto refusal = refusalBeforeRead())
        co_return DictationAXFieldValue::unavailable(*refusal);
    const AXWriteTarget target = co_await m_parts.targets->resolveTarget();
    if (securityOf(target.secureInput) != DictationAXSecurity::notSecure)
        co_return DictationAXFieldValue::unavailable(Unavailability::secureFieldRefused);
    if (!target.hadFocusedElement || !target.element)
        co_return DictationAXFieldValue::unavailable(Unavailability::noFocusedField);
    DictationAXFieldValue value = co_await readField(*target.element);
    co_return value;
}

QCoro::Task<DictationAXFieldValue> LiveDictationAXServices::fieldValue(AXElementRef element)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (const auto refusal = refusalBeforeRead())
        co_return DictationAXFieldValue::unavailable(*refusal);
    DictationAXFieldValue value = co_await readField(std::move(element));
    co_return value;
}

QCoro::Task<std::optional<AXWriteTarget>> LiveDictationAXServices::readableTarget()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (refusalBeforeRead())
        co_return std::nullopt;
    AXWriteTarget target = co_await m_parts.targets->resolveTarget();
    if (securityOf(target.secureInput) != DictationAXSecurity::notSecure || !target.hadFocusedElement
        || !target.element)
        co_return std::nullopt;
    co_return target;
}

QCoro::Task<std::optional<AXElementRef>> LiveDictationAXServices::placeField()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!m_parts.pressPlaces)
        co_return std::nullopt;
    const std::optional<AXWriteTarget> target = co_await readableTarget();
    if (!target || !target->isEditable)
        co_return std::nullopt;
    co_return target->element;
}

QCoro::Task<std::optional<AXPressPlace>> LiveDictationAXServices::pressPlace()
{
    const std::optional<AXElementRef> field = co_await placeField();
    if (!field)
        co_return std::nullopt;
    std::optional<AXPressPlace> place = co_await m_parts.pressPlaces->read(*field);
    co_return place;
}

QCoro::Task<bool> LiveDictationAXServices::returnToPlace(AXPressPlace place)
{
    const std::optional<AXElementRef> field = co_await placeField();
    if (!field)
        co_return false;
    const bool returned = co_await m_parts.pressPlaces->restore(std::move(place), *field);
    co_return returned;
}

QCoro::Task<std::optional<QString>> LiveDictationAXServices::textBeforeCaret()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    if (!m_parts.focusContext)
        co_return std::nullopt;
    const std::optional<AXWriteTarget> readable = co_await readableTarget();
    if (!readable)
        co_return std::nullopt;
    const AXWriteTarget& target = *readable;
    // A field that takes no text is not where the text goes: nothing to join it to.
    if (!target.isEditable)
        co_return QString();
    // One character decides a join; nothing around the field is walked.
    const AXReadBudget oneCharacter(0, 0, 0, 1);
    const AXFocusContextOutcome read = co_await m_parts.focusContext->readContext(*target.element, oneCharacter,
                                                                                  textBeforeCaretBound);
    const std::optional<AXFocusContext> context = read.context();
    const AXReadTruncations cuts = read.truncations();
    const bool whole = std::all_of(cuts.begin(), cuts.end(), [](const AXReadTruncation& cut) {
        return cut.kind() == AXReadTruncation::Kind::textWindowClamped;
    });
    if (!context || !context->caretRange || !whole)
        co_return std::nullopt;
    co_return context->textBeforeCursor;
}

QCoro::Task<AXWriteReceipt> LiveDictationAXServices::insert(QString text, AXWriteFallback fallback,
                                                            bool restoresClipboard)
{
    AXWriteReceipt receipt = co_await insert(std::move(text), fallback, restoresClipboard, std::nullopt);
    co_return receipt;
}

QCoro::Task<AXWriteReceipt> LiveDictationAXServices::insert(QString text, AXWriteFallback fallback,
                                                            bool restoresClipboard,
                                                            std::optional<AXCapturePreparation> prepareCapture)
{
    return write(std::move(text), fallback, restoresClipboard, std::move(prepareCapture), true);
}

QCoro::Task<AXWriteReceipt> LiveDictationAXServices::insertJoined(QString text, qsizetype joinLength,
                                                                  bool atTheCaretOnly, AXWriteFallback fallback,
                                                                  bool restoresClipboard,
                                                                  std::optional<AXCapturePreparation> prepareCapture)
{
    return write(std::move(text), fallback, restoresClipboard, std::move(prepareCapture), !atTheCaretOnly, joinLength);
}

QCoro::Task<AXWriteReceipt> LiveDictationAXServices::write(QString text, AXWriteFallback fallback,
                                                           bool restoresClipboard,
                                                           std::optional<AXCapturePreparation> prepareCapture,
                                                           bool replacesSelection, qsizetype joinLength)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    AXWriteTarget target = co_await m_parts.targets->resolveTarget();
    target.replacesSelection = replacesSelection;
    target.joinLength = joinLength;
    // The writer checks trust and secure input itself.
    const std::shared_ptr<AXTextWriter> writer = restoresClipboard ? m_parts.writer : m_parts.transcriptRetainingWriter;
    AXWriteReceipt receipt = co_await writer->write(std::move(text), std::move(target), fallback,
                                                    AXPasteboardSensitivity::normal, std::move(prepareCapture));
    co_return receipt;
}

QCoro::Task<AXWriteReceipt> LiveDictationAXServices::insertMarkup(QString text, QString markup,
                                                                  AXWriteFallback fallback)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    AXWriteTarget target = co_await m_parts.targets->resolveTarget();
    AXWriteReceipt receipt = co_await m_parts.writer->writeMarkup(std::move(text), std::move(markup), std::move(target),
                                                                  fallback);
    co_return receipt;
}

QCoro::Task<std::optional<QString>> LiveDictationAXServices::copySelectionMarkup()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    std::optional<QString> html = co_await m_parts.writer->copySelectionMarkup();
    co_return html;
}

QCoro::Task<ClipboardGiveBack> LiveDictationAXServices::restoreClipboardReplacedByFallback()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    for (const std::shared_ptr<AXTextWriter>& writer : {m_parts.writer, m_parts.transcriptRetainingWriter}) {
        if (!writer)
            continue;
        const ClipboardGiveBack answer = co_await writer->restoreClipboardReplacedByFallback();
        if (answer != ClipboardGiveBack::nothing)
            co_return answer;
    }
    co_return ClipboardGiveBack::nothing;
}

QCoro::Task<bool> LiveDictationAXServices::isAccessibilityTrusted()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    co_return m_parts.trust->recheckedAccessGranted();
}

fdn::AsyncStream<bool> LiveDictationAXServices::accessibilityTrustChanges()
{
    return m_parts.trust->trustUpdates();
}

namespace DictationAXWriteReceiptFactory {

AXWriteReceipt makeReceipt(AXWriteOutcome outcome, AXWriteFallback fallback, const QString& /*text*/,
                           QList<AXWriteSuspicionSignal> signals, AXWriteTelemetry telemetry,
                           AXCaptureTargetRef captureTarget)
{
    AXWriteReceipt receipt;
    // Only the effect: the text is never put on the clipboard here.
    receipt.fallbackEffect = AXWriteFallbackExecutor::effect(outcome, fallback);
    receipt.outcome = std::move(outcome);
    receipt.fallback = fallback;
    receipt.signals = std::move(signals);
    receipt.telemetry = std::move(telemetry);
    receipt.captureTarget = std::move(captureTarget);
    return receipt;
}

const AXWriteTelemetry& emptyTelemetry()
{
    static const AXWriteTelemetry telemetry;
    return telemetry;
}

} // namespace DictationAXWriteReceiptFactory

} // namespace AccessibilityKit
