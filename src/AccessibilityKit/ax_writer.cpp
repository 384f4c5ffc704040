#include "AccessibilityKit/ax_writer.h"

#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_payload_shaping.h"
#include "Platform/Clipboard/clipboard.h"
#include "Platform/Input/keyboard_input.h"

namespace AccessibilityKit {

namespace AXOffsetAnchorPolicy {

bool trustsComputedOffsets(AXAppFamily family, const std::optional<AXWriteTargetSnapshot>& before)
{
    switch (family) {
    case AXAppFamily::safariWebKit:
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::firefox:
    case AXAppFamily::electron:
        return before && before->selectionMatchesSelectedText();
    default:
        return true;
    }
}

} // namespace AXOffsetAnchorPolicy

struct AXWriter::State
{
    QString text;
    AXWriteTarget target;
    AXWriteFallback fallback = AXWriteFallback::abortAndReport;
    AXPasteboardSensitivity sensitivity = AXPasteboardSensitivity::normal;
    std::optional<AXCapturePreparation> prepareCapture;
    // HTML of the text, pasted beside it.
    std::optional<QString> markup;

    fdn::ContinuousInstant start{};
    bool nested = false;
    AXAppProfile profile;
    QString shaped;
    AXWriteEnvironment environmentBefore;
    AXWriteTelemetry telemetry;
    std::optional<AXWriteTargetSnapshot> before;
    std::optional<ClipboardSnapshot> snapshot;
    // The clipboard held our last fallback copy when the write began: what the user had is the
    // snapshot kept from before that copy.
    bool clipboardHeldOurFallback = false;
    // Gives the snapshot back should we end before its restore.
    std::shared_ptr<Platform::Clipboard::ClipboardGuard> guard;
    // No keeper could start to guard it: the clipboard is left as it is, text left on it too.
    bool clipboardUnguarded = false;
    // What our payload on the clipboard holds, once written.
    std::optional<QString> payload;
    fdn::Duration clipboardWrite{};
    QList<AXWriteSuspicionSignal> signals;
    AXCaptureTargetRef captureTarget;
};

namespace {

// Answers of a direct write that was not taken at all; a time-out, a half-done write, a cancelled
// or an unexplained call may still have written.
bool writtenNothing(const AXFailure& failure)
{
    switch (failure.kind()) {
    case AXFailure::Kind::attributeUnsupported:
    case AXFailure::Kind::notImplemented:
    case AXFailure::Kind::illegalArgument:
    case AXFailure::Kind::invalidElement:
    case AXFailure::Kind::staleReference:
    case AXFailure::Kind::notTrusted:
    case AXFailure::Kind::apiDisabled:
        return true;
    case AXFailure::Kind::unexpected:
    case AXFailure::Kind::cannotComplete:
    case AXFailure::Kind::timedOut:
    case AXFailure::Kind::noValue:
    case AXFailure::Kind::cancelled:
        break;
    }
    return false;
}

bool refusesSecureField(const AXSecureInputAssessment& assessment)
{
    return assessment.kind() == AXSecureInputAssessment::Kind::heuristicSecure
        || (assessment.kind() == AXSecureInputAssessment::Kind::evaluated && assessment.isSecureField());
}

bool isUndetermined(const AXSecureInputAssessment& assessment)
{
    return assessment.kind() == AXSecureInputAssessment::Kind::undetermined;
}

AXWriteTelemetry initialTelemetry(const AXWriteTarget& target, const AXAppProfile& profile, bool secureInputActive,
                                  const AXWriteEnvironment& environment, bool capturePreparationRequested)
{
    AXWriteTelemetry telemetry;
    telemetry.targetBundleId = target.bundleId;
    telemetry.targetProcessIdentifier = target.processIdentifier();
    telemetry.targetElementIdentifier = target.elementIdentifier();
    telemetry.isSecureInputActive = secureInputActive;
    telemetry.hadFocusedElement = target.hadFocusedElement;
    telemetry.isEditableTextFocused = target.isEditable;
    if (isUndetermined(target.secureInput) || refusesSecureField(target.secureInput) || secureInputActive)
        telemetry.secureFieldAssessment = target.assessmentLabel();
    if (profile.wake != AXWakePolicy::never)
        telemetry.electronAXEnablement = target.electronAXEnablement;
    telemetry.environmentBefore = environment;
    telemetry.environmentAfter = environment;
    telemetry.capturePreparationRequested = capturePreparationRequested;
    return telemetry;
}

std::optional<AXWriteFailureReason> preflightRefusal(const QString& shaped, bool trusted, const AXWriteTarget& target,
                                                     const AXAppProfile& profile, bool nothingInFront)
{
    if (shaped.isEmpty())
        return AXWriteFailureReason::emptyText;
    if (!trusted)
        return AXWriteFailureReason::accessibilityNotTrusted;
    if (refusesSecureField(target.secureInput))
        return AXWriteFailureReason::secureFieldRefused;
    if (!target.element && isUndetermined(target.secureInput))
        return AXWriteFailureReason::targetBusy;
    // The bare desktop, every window minimised: a paste would go nowhere.
    if (!target.element && !target.hadFocusedElement && nothingInFront)
        return AXWriteFailureReason::noFocusedElement;
    if (target.hadFocusedElement && !target.isEditable && profile.verification.requiresEditableFocus)
        return AXWriteFailureReason::noEditableField;
    return std::nullopt;
}

QList<AXWriteSuspicionSignal> merged(QList<AXWriteSuspicionSignal> signals, const QList<AXWriteSuspicionSignal>& more)
{
    for (const AXWriteSuspicionSignal signal : more) {
        if (!signals.contains(signal))
            signals.append(signal);
    }
    return signals;
}

QList<AXWriteSuspicionSignal> focusChangedOnly()
{
    QList<AXWriteSuspicionSignal> signals;
    signals.append(AXWriteSuspicionSignal::focusChanged);
    return signals;
}

AXWriteReceipt makeReceipt(AXWriteOutcome outcome, AXWriteFallback fallback, AXWriteFallbackEffect effect,
                           QList<AXWriteSuspicionSignal> signals, AXWriteTelemetry telemetry,
                           AXCaptureTargetRef captureTarget)
{
    AXWriteReceipt receipt;
    receipt.outcome = std::move(outcome);
    receipt.fallback = fallback;
    receipt.fallbackEffect = effect;
    receipt.signals = std::move(signals);
    receipt.telemetry = std::move(telemetry);
    receipt.captureTarget = std::move(captureTarget);
    return receipt;
}

AXWriteVerificationRequest verificationRequest(const AXElementRef& element, const AXAppProfile& profile,
                                               const QString& shaped,
                                               const std::optional<AXWriteTargetSnapshot>& before,
                                               const AXWriteTarget& target, const AXWriteEnvironment& environment)
{
    AXWriteVerificationRequest request;
    request.element = element;
    request.policy = profile.verification;
    request.text = shaped;
    request.before = before;
    request.isEditableFocus = target.isEditable;
    request.environmentBefore = environment;
    request.focusedElementHash = target.focusedElementHash;
    request.trustsComputedOffsets = AXOffsetAnchorPolicy::trustsComputedOffsets(profile.family, before);
    return request;
}

// The target after the focus moved to the snapshot's field.
AXWriteTarget reboundTarget(AXWriteTarget target, const AXFocusSnapshot& snapshot)
{
    target.element = snapshot.element;
    target.bundleId = snapshot.bundleId;
    target.focusedElementHash = snapshot.focusedElementHash;
    target.isEditable = snapshot.isEditable;
    return target;
}

} // namespace

AXWriter::AXWriter(Parts parts)
    : m_parts(std::move(parts))
    , m_clock(m_parts.clock ? m_parts.clock : &fdn::defaultClock())
    , m_executor(std::make_shared<AXWriteFallbackExecutor>(m_parts.clipboard))
    , m_verifier(std::make_unique<AXWriteVerifier>(*m_parts.settings.observation, *m_parts.reader, *m_parts.environment,
                                                   m_parts.verifierConfiguration, m_parts.clock))
{
}

QString AXWriter::shaped(const QString& text, AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::terminal:
        return flattenedLineBreaks(text);
    case AXAppFamily::electron:
    case AXAppFamily::unknown:
        return trimmingTrailingLineBreaks(text);
    default:
        return text;
    }
}

fdn::Duration AXWriter::ownWriteLifetime(const AXVerificationPolicy& policy)
{
    return policy.verificationBudget(ownWriteExtra);
}

fdn::Duration AXWriter::since(fdn::ContinuousInstant start) const
{
    return m_clock->continuousNow() - start;
}

void AXWriter::release(const State& state)
{
    if (!state.nested)
        m_insertionInFlight = false;
}

QCoro::Task<AXWriteReceipt> AXWriter::write(QString text, AXWriteTarget target, AXWriteFallback fallback,
                                            AXPasteboardSensitivity sensitivity,
                                            std::optional<AXCapturePreparation> prepareCapture)
{
    const std::shared_ptr<AXWriter> keepAlive = shared_from_this();
    auto state = std::make_shared<State>();
    state->text = std::move(text);
    state->target = std::move(target);
    state->fallback = fallback;
    state->sensitivity = sensitivity;
    state->prepareCapture = std::move(prepareCapture);
    AXWriteReceipt receipt = co_await run(state);
    co_return receipt;
}

QCoro::Task<AXWriteReceipt> AXWriter::writeMarkup(QString text, QString markup, AXWriteTarget target,
                                                  AXWriteFallback fallback)
{
    const std::shared_ptr<AXWriter> keepAlive = shared_from_this();
    auto state = std::make_shared<State>();
    state->text = std::move(text);
    state->markup = std::move(markup);
    state->target = std::move(target);
    state->fallback = fallback;
    AXWriteReceipt receipt = co_await run(state);
    co_return receipt;
}

QCoro::Task<std::optional<QString>> AXWriter::copySelectionMarkup()
{
    const std::shared_ptr<AXWriter> keepAlive = shared_from_this();
    const std::shared_ptr<AXClipboardManager> clipboard = m_parts.clipboard;
    if (m_insertionInFlight || !clipboard || !m_parts.keystrokes)
        co_return std::nullopt;
    // A restore still waiting would find the copy there and give nothing back.
    co_await clipboard->finishPendingRestore();
    ClipboardSnapshot snapshot = co_await clipboard->captureSnapshot();
    const Platform::Clipboard::GuardOutcome guarded = co_await clipboard->guardSnapshot(snapshot);
    if (guarded.keeperUnavailable)
        co_return std::nullopt;
    const std::shared_ptr<AXPasteboard> pasteboard = clipboard->pasteboard();
    const qint64 before = pasteboard->changeCount();
    const bool posted = co_await m_parts.keystrokes->pressKeys(AXKeyCodes::c, AXKeyFlags::control, 1);
    std::optional<QString> html;
    if (posted && co_await clipboard->waitForChangeCount(before + 1, copyTimeout, commitPollInterval)) {
        const QList<PasteboardItem> items = co_await pasteboard->readItems();
        for (const PasteboardItem& item : items)
            for (const PasteboardFlavor& flavor : item)
                if (!html && flavor.type == QLatin1String("text/html"))
                    html = QString::fromUtf8(flavor.data);
    }
    co_await pasteboard->restoreItems(snapshot.items);
    co_return html;
}

QCoro::Task<AXWriteReceipt> AXWriter::run(std::shared_ptr<State> state)
{
    const std::shared_ptr<AXWriter> keepAlive = shared_from_this();
    // Begin.
    state->start = m_clock->continuousNow();
    state->clipboardHeldOurFallback = m_replacedByFallback
        && m_parts.clipboard->pasteboard()->changeCount() == m_replacedByFallback->changeCount;
    state->nested = m_insertionInFlight;
    m_insertionInFlight = true;
    const AXWriterSettings& settings = m_parts.settings;
    state->profile = settings.profileForBundleId(state->target.bundleId);
    state->shaped = shaped(state->text, state->profile.family);
    state->environmentBefore = m_parts.environment->probe(state->target.focusedElementHash);
    const AXSecureInputAssessment& secureInput = state->target.secureInput;
    const bool secureInputActive = (secureInput.kind() == AXSecureInputAssessment::Kind::evaluated
                                    && secureInput.isSystemSecureInputActive())
        || (settings.isSecureInputActive && settings.isSecureInputActive());
    state->telemetry = initialTelemetry(state->target, state->profile, secureInputActive, state->environmentBefore,
                                        state->prepareCapture.has_value());

    // Preflight.
    const bool trusted = settings.isTrusted && settings.isTrusted();
    // No application known in front may still be a window of one (not every desktop tells), and
    // one remembered in front may have gone from it: only the desktop's own word that no window is
    // in front refuses the paste, asked only where no field was found.
    const bool nothingInFront = !state->target.element && !state->target.hadFocusedElement && settings.nothingInFront
        && settings.nothingInFront();
    if (const auto refusal = preflightRefusal(state->shaped, trusted, state->target, state->profile, nothingInFront)) {
        AXWriteReceipt receipt = co_await endEarly(state, *refusal);
        co_return receipt;
    }

    // The field before the write, when the family's verification reads it.
    const QList<AXVerificationReadTier> tiers = state->profile.verification.readTiers;
    if (state->target.element && !tiers.isEmpty()) {
        AXResult<AXWriteTargetSnapshot> read = co_await m_parts.reader->snapshot(*state->target.element, tiers,
                                                                                 AXWriteReadTiming::preWrite);
        if (const auto* failure = std::get_if<AXFailure>(&read)) {
            if (failure->kind() == AXFailure::Kind::notTrusted || failure->kind() == AXFailure::Kind::apiDisabled) {
                AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::accessibilityNotTrusted);
                co_return receipt;
            }
        } else {
            state->before = std::get<AXWriteTargetSnapshot>(std::move(read));
        }
    }
    // A terminal's paste goes in at its cursor, whatever is selected there.
    const bool atACaret = state->profile.family == AXAppFamily::terminal
        || (state->before && state->before->selectionRange && !state->before->hasSelection());
    if (!state->target.replacesSelection && !atACaret) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::selectionKept);
        co_return receipt;
    }

    // Straight into the field where it takes that.
    std::optional<AXWriteReceipt> direct = co_await writeDirectly(state);
    if (direct)
        co_return std::move(*direct);

    // The user's clipboard, taken by the outermost write only.
    if (!state->nested && settings.restoresClipboard) {
        ClipboardSnapshot snapshot = co_await m_parts.clipboard->captureSnapshot();
        // From our payload on, something that outlives us holds the user's item; where nothing
        // can, the item would live in our process alone and go with it.
        Platform::Clipboard::GuardOutcome guarded = co_await m_parts.clipboard->guardSnapshot(snapshot);
        if (guarded.keeperUnavailable) {
            state->clipboardUnguarded = true;
            AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::clipboardWriteFailed);
            co_return receipt;
        }
        state->guard = std::move(guarded.guard);
        state->snapshot = std::move(snapshot);
    }

    // The payload.
    const fdn::ContinuousInstant pasteStart = m_clock->continuousNow();
    const bool committed = co_await writePayload(state);
    state->clipboardWrite = since(pasteStart);
    state->telemetry.clipboardWrite = state->clipboardWrite;
    const AXWriteEnvironment committedEnvironment = m_parts.environment->probe(state->target.focusedElementHash);
    if (!committed || committedEnvironment.clipboardLength <= 0) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::clipboardWriteFailed);
        co_return receipt;
    }
    AXWriteReceipt receipt = co_await afterCommit(state);
    co_return receipt;
}

QCoro::Task<bool> AXWriter::writePayload(std::shared_ptr<State> state)
{
    const std::shared_ptr<AXClipboardManager> clipboard = m_parts.clipboard;
    const qint64 before = clipboard->pasteboard()->changeCount();
    // The payload is always concealed, whatever the request says of a fallback copy.
    const qint64 written = co_await clipboard->writeText(state->shaped, AXPasteboardIntent::transientPayload,
                                                         AXPasteboardSensitivity::concealed, state->markup);
    state->payload = state->shaped;
    qint64 target = before;
    if (before < written)
        target = written;
    else if (before < std::numeric_limits<qint64>::max())
        target = before + 1;
    const bool committed = co_await clipboard->waitForChangeCount(target, m_parts.settings.clipboardCommitTimeout,
                                                                  commitPollInterval);
    co_return committed;
}

QCoro::Task<AXWriteReceipt> AXWriter::afterCommit(std::shared_ptr<State> state)
{
    const AXWriterSettings& settings = m_parts.settings;
    const std::optional<qint32> frontmostNow = settings.frontmostProcessIdentifier();
    if (frontmostNow && *frontmostNow == m_parts.ownProcessIdentifier) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::focusStolenBeforeWrite);
        co_return receipt;
    }
    const std::optional<qint32> frontmost = settings.frontmostProcessIdentifier();
    const std::optional<QString> frontmostBundle = settings.frontmostBundleId();
    const bool bundleDiffered = state->target.bundleId && frontmostBundle
        && *state->target.bundleId != *frontmostBundle;
    if (bundleDiffered && !state->target.element && !frontmost) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::focusStolenBeforeWrite);
        co_return receipt;
    }
    if (bundleDiffered || state->target.element) {
        AXWriteReceipt receipt = co_await confirmFocus(state, frontmost, bundleDiffered);
        co_return receipt;
    }
    if (frontmost) {
        // Without an element nothing can be verified, but a secure field still gets nothing.
        const AXFocusRefreshAssessment assessment = co_await settings.assessFocus(*frontmost);
        const AXFocusSnapshot* snapshot = assessment.snapshot();
        if (snapshot && refusesSecureField(snapshot->secureInput)) {
            AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::secureFieldRefused);
            co_return receipt;
        }
    }
    AXWriteReceipt receipt = co_await pasteWithoutElement(state);
    co_return receipt;
}

AXWriter::FocusClass AXWriter::classify(const AXFocusSnapshot& snapshot, const AXWriteTarget& target,
                                        bool bundleDiffered)
{
    if (isUndetermined(snapshot.secureInput))
        return FocusClass::secureInputUndetermined;
    if (refusesSecureField(snapshot.secureInput))
        return FocusClass::secureField;
    if (!target.element)
        return bundleDiffered ? FocusClass::moved : FocusClass::sameField;
    if (bundleDiffered)
        return FocusClass::moved;
    enum class Agreement { agree, undecided, disagree };
    Agreement agreement = Agreement::undecided;
    if (snapshot.element)
        agreement = snapshot.element->isSameElement(*target.element) ? Agreement::agree : Agreement::disagree;
    if (!snapshot.focusedElementHash)
        return agreement == Agreement::disagree ? FocusClass::moved : FocusClass::sameField;
    if (!target.focusedElementHash)
        return FocusClass::moved;
    if (*snapshot.focusedElementHash == *target.focusedElementHash && agreement != Agreement::disagree)
        return FocusClass::sameField;
    return FocusClass::moved;
}

QCoro::Task<AXWriteReceipt> AXWriter::confirmFocus(std::shared_ptr<State> state, std::optional<qint32> frontmost,
                                                   bool bundleDiffered)
{
    const AXWriterSettings& settings = m_parts.settings;
    std::optional<qint32> pid = frontmost;
    if (!pid)
        pid = state->target.processIdentifier();
    if (!pid) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::targetBusy);
        co_return receipt;
    }
    const AXFocusRefreshAssessment assessment = co_await settings.assessFocus(*pid);
    switch (assessment.kind()) {
    case AXFocusRefreshAssessment::Kind::unreadable: {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::targetBusy);
        co_return receipt;
    }
    case AXFocusRefreshAssessment::Kind::unobserved: {
        if (bundleDiffered) {
            AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::targetBusy);
            co_return receipt;
        }
        AXWriteReceipt receipt = co_await pasteAndVerify(state);
        co_return receipt;
    }
    case AXFocusRefreshAssessment::Kind::frontmostMismatch: {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::focusStolenBeforeWrite);
        co_return receipt;
    }
    case AXFocusRefreshAssessment::Kind::refreshed:
        break;
    }
    const AXFocusSnapshot snapshot = *assessment.snapshot();
    switch (classify(snapshot, state->target, bundleDiffered)) {
    case FocusClass::sameField: {
        AXWriteReceipt receipt = co_await pasteAndVerify(state);
        co_return receipt;
    }
    case FocusClass::secureField: {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::secureFieldRefused);
        co_return receipt;
    }
    case FocusClass::secureInputUndetermined: {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::targetBusy);
        co_return receipt;
    }
    case FocusClass::moved:
        break;
    }

    // The focus moved: follow it to the field that has it now.
    state->signals = focusChangedOnly();
    if (!snapshot.element) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::targetBusy);
        co_return receipt;
    }
    state->target = reboundTarget(state->target, snapshot);
    state->profile = settings.profileForBundleId(snapshot.bundleId);
    state->telemetry.targetBundleId = snapshot.bundleId;
    state->telemetry.targetProcessIdentifier = state->target.processIdentifier();
    state->telemetry.targetElementIdentifier = state->target.elementIdentifier();
    state->shaped = shaped(state->text, state->profile.family);
    if (state->shaped != state->payload) {
        const bool committed = co_await writePayload(state);
        if (!committed) {
            AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::clipboardWriteFailed);
            co_return receipt;
        }
    }
    state->before.reset();
    const QList<AXVerificationReadTier> tiers = state->profile.verification.readTiers;
    if (!tiers.isEmpty()) {
        AXResult<AXWriteTargetSnapshot> read = co_await m_parts.reader->snapshot(*state->target.element, tiers,
                                                                                 AXWriteReadTiming::preWrite);
        if (auto* before = std::get_if<AXWriteTargetSnapshot>(&read))
            state->before = std::move(*before);
    }
    AXWriteReceipt receipt = co_await pasteAndVerify(state);
    co_return receipt;
}

bool AXWriter::prepareCapture(State& state, const AXElementRef& element)
{
    if (!state.prepareCapture)
        return true;
    const std::optional<QString> bundleId = state.target.bundleId;
    const fdn::ContinuousInstant resolving = m_clock->continuousNow();
    state.captureTarget = m_parts.captureTargetResolver(element, bundleId, state.before);
    state.telemetry.preInsertionSnapshot = since(resolving);
    const fdn::ContinuousInstant preparing = m_clock->continuousNow();
    (*state.prepareCapture)(state.captureTarget, bundleId);
    state.telemetry.captureBoundaryPreparation = since(preparing);
    AXCaptureFocusOwnership ownership = AXCaptureFocusOwnership::unobserved;
    if (state.captureTarget)
        ownership = m_parts.captureFocusOwnershipResolver(*state.captureTarget, bundleId);
    if (ownership == AXCaptureFocusOwnership::changed)
        return false;
    if (ownership == AXCaptureFocusOwnership::unobserved) {
        (*state.prepareCapture)(nullptr, bundleId);
        state.captureTarget = nullptr;
    }
    state.telemetry.timeToPasteDispatch = since(state.start);
    return true;
}

QCoro::Task<std::optional<AXWriteReceipt>> AXWriter::writeDirectly(std::shared_ptr<State> state)
{
    const AXWriterSettings& settings = m_parts.settings;
    // Only into the field that still has the focus, and only where the field can be read back:
    // every other case is the paste path's. So is a selection: over the bus its replacement is
    // two edits (the new text in, the old out) that the application undoes one at a time, where
    // its own paste replaces it in one.
    if (state->markup || !m_parts.directWrite || !state->target.element || !state->target.isEditable || !state->before
        || !state->before->value || state->profile.family == AXAppFamily::terminal
        || (state->before->selectionRange && state->before->selectionRange->length > 0))
        co_return std::nullopt;
    const std::optional<qint32> frontmost = settings.frontmostProcessIdentifier();
    if (frontmost && *frontmost == m_parts.ownProcessIdentifier)
        co_return std::nullopt;
    const std::optional<QString> frontmostBundle = settings.frontmostBundleId();
    if (state->target.bundleId && frontmostBundle && *state->target.bundleId != *frontmostBundle)
        co_return std::nullopt;
    const std::optional<qint32> pid = frontmost ? frontmost : state->target.processIdentifier();
    if (!pid)
        co_return std::nullopt;
    const AXFocusRefreshAssessment assessment = co_await settings.assessFocus(*pid);
    const AXFocusSnapshot* focus = assessment.snapshot();
    if (assessment.kind() != AXFocusRefreshAssessment::Kind::refreshed || !focus
        || classify(*focus, state->target, false) != FocusClass::sameField)
        co_return std::nullopt;

    const AXElementRef element = *state->target.element;
    if (!prepareCapture(*state, element)) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::focusStolenBeforeWrite);
        co_return std::optional(std::move(receipt));
    }
    const fdn::ContinuousInstant dispatch = m_clock->continuousNow();
    const AXOwnWriteToken token = settings.observation->beginOwnWrite(element,
                                                                      ownWriteLifetime(state->profile.verification));
    const AXResult<AXSuccess> written = co_await m_parts.directWrite(element, state->shaped);
    // A field that answered it takes no such write (or has gone) wrote nothing: no read-back
    // before the paste.
    if (const AXFailure* refusal = failureOf(written); refusal && writtenNothing(*refusal)) {
        settings.observation->endOwnWrite(token);
        co_return std::nullopt;
    }
    // The application answers in order: a read answered after the write shows what it did.
    const AXResult<AXWriteTargetSnapshot> read = co_await m_parts.reader->snapshot(
        element, state->profile.verification.readTiers, AXWriteReadTiming::verificationWindow);
    settings.observation->endOwnWrite(token);
    const AXFailure* writeFailure = failureOf(written);
    // A write that timed out may still happen later: it is never followed by a paste.
    const bool mayLandLate = writeFailure
        && (writeFailure->kind() == AXFailure::Kind::timedOut
            || writeFailure->kind() == AXFailure::Kind::cannotComplete);
    AXWriteOutcome outcome = AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationWindowElapsed);
    if (const AXFailure* readFailure = failureOf(read)) {
        if (writeFailure && !mayLandLate)
            co_return std::nullopt;
        outcome = writeFailure ? AXWriteOutcome::failed(AXWriteFailureReason::targetBusy)
                               : AXWriteVerifier::readFailureOutcome(*readFailure);
    } else {
        const AXWriteTargetSnapshot& after = std::get<AXWriteTargetSnapshot>(read);
        const AXWriteVerificationRequest request = verificationRequest(
            element, state->profile, state->shaped, state->before, state->target, state->environmentBefore);
        const std::optional<AXVerificationReadTier> confirmed =
            AXWriteTierEvaluator::evaluate(AXWriteVerifier::evidence(after, request)).confirmedTier();
        if (confirmed)
            outcome = AXWriteOutcome::verified(AXWriteVerificationTier::read(*confirmed));
        else if (after.value == state->before->value)
            co_return std::nullopt; // Nothing went in: the paste writes it.
    }
    state->telemetry.method = AXWriteMethod::editableText;
    state->telemetry.pasteExecution = since(dispatch);
    // The writer that keeps the transcript leaves it on the clipboard, as its paste would.
    if (!settings.restoresClipboard && !state->nested && outcome.countsAsSuccess()) {
        const fdn::ContinuousInstant copying = m_clock->continuousNow();
        co_await writePayload(state);
        state->clipboardWrite = since(copying);
    }
    AXWriteReceipt receipt = co_await finish(state, std::move(outcome), state->signals,
                                             m_parts.environment->probe(state->target.focusedElementHash));
    co_return std::optional(std::move(receipt));
}

QCoro::Task<AXWriteReceipt> AXWriter::pasteAndVerify(std::shared_ptr<State> state)
{
    if (!state->target.element) {
        AXWriteReceipt receipt = co_await pasteWithoutElement(state);
        co_return receipt;
    }
    const AXElementRef element = *state->target.element;
    if (!prepareCapture(*state, element)) {
        AXWriteReceipt receipt = co_await endEarly(state, AXWriteFailureReason::focusStolenBeforeWrite);
        co_return receipt;
    }

    // Paste once and have it verified; a paste that seems lost is read back, never repeated.
    const fdn::ContinuousInstant dispatch = m_clock->continuousNow();
    AXWriteVerificationRequest request = verificationRequest(element, state->profile, state->shaped, state->before,
                                                             state->target, state->environmentBefore);
    const AXOwnWriteToken token = m_parts.settings.observation->beginOwnWrite(
        element, ownWriteLifetime(state->profile.verification));
    const std::shared_ptr<AXKeystrokeWriter> keystrokes = m_parts.keystrokes;
    const AXAppFamily family = state->profile.family;
    AXPasteAction paste = [keystrokes, family] { return keystrokes->sendPaste(family); };
    const AXWriteVerificationResult result = co_await m_verifier->verify(std::move(request), std::move(paste));
    m_parts.settings.observation->endOwnWrite(token);
    state->telemetry.pasteExecution = since(dispatch);
    QList<AXWriteSuspicionSignal> signals = merged(state->signals, result.signals);
    AXWriteReceipt receipt = co_await finish(state, result.outcome, std::move(signals), result.environmentAfter);
    co_return receipt;
}

QCoro::Task<AXWriteReceipt> AXWriter::pasteWithoutElement(std::shared_ptr<State> state)
{
    if (state->prepareCapture) {
        const fdn::ContinuousInstant preparing = m_clock->continuousNow();
        (*state->prepareCapture)(nullptr, state->target.bundleId);
        state->telemetry.captureBoundaryPreparation = since(preparing);
        state->telemetry.timeToPasteDispatch = since(state->start);
    }
    const fdn::ContinuousInstant dispatch = m_clock->continuousNow();
    const bool posted = co_await m_parts.keystrokes->sendPaste(state->profile.family);
    const AXWriteEnvironment after = m_parts.environment->probe(state->target.focusedElementHash);
    state->telemetry.pasteExecution = since(dispatch);
    AXWriteOutcome outcome = AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed);
    if (posted)
        outcome = AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationUnavailable);
    AXWriteReceipt receipt = co_await finish(state, std::move(outcome), state->signals, after);
    co_return receipt;
}

QCoro::Task<AXWriteReceipt> AXWriter::finish(std::shared_ptr<State> state, AXWriteOutcome outcome,
                                             QList<AXWriteSuspicionSignal> signals, AXWriteEnvironment environmentAfter)
{
    AXWriteTelemetry& telemetry = state->telemetry;
    telemetry.environmentAfter = std::move(environmentAfter);
    if (state->before && state->before->selectionRange) {
        telemetry.preSelectionLength = state->before->selectionRange->length;
        telemetry.preCaretPosition = state->before->selectionRange->location;
    } else {
        telemetry.preSelectionLength.reset();
        telemetry.preCaretPosition.reset();
    }
    telemetry.duration = since(state->start);
    telemetry.clipboardWrite = state->clipboardWrite;

    const AXWriteFallbackEffect effect = co_await applyFallback(state, outcome);
    release(*state);
    co_return makeReceipt(std::move(outcome), state->fallback, effect, std::move(signals), telemetry,
                          state->captureTarget);
}

QCoro::Task<AXWriteFallbackEffect> AXWriter::applyFallback(std::shared_ptr<State> state, AXWriteOutcome outcome)
{
    const std::shared_ptr<AXClipboardManager> clipboard = m_parts.clipboard;
    const qsizetype join = state->target.joinLength;
    const QString copied = join > 0 && state->shaped.startsWith(state->text.left(join)) ? state->shaped.mid(join)
                                                                                        : state->shaped;
    AXWriteFallbackEffect effect = AXWriteFallbackExecutor::effect(outcome, state->fallback);
    if (effect == AXWriteFallbackEffect::textLeftOnClipboard
        && (state->shaped.isEmpty() || state->clipboardUnguarded)) {
        // An empty text is never copied: it would only wipe the user's clipboard. Nor is any while
        // nothing could keep the user's item: the caller offers the text to copy instead.
        effect = AXWriteFallbackEffect::reportedWithoutRecovery;
    } else if (effect == AXWriteFallbackEffect::textLeftOnClipboard) {
        // Kept so that what the user had copied can be given back (the text stays on Home).
        ClipboardSnapshot users = co_await clipboardBeforeFallback(*state);
        effect = co_await m_executor->execute(outcome, state->fallback, copied, state->sensitivity);
        if (const std::optional<qint64> written = clipboard->lastOwnWriteChangeCount())
            keepReplaced(ReplacedClipboard{std::move(users), *written});
    } else {
        effect = co_await m_executor->execute(outcome, state->fallback, copied, state->sensitivity);
    }
    switch (effect) {
    case AXWriteFallbackEffect::suppressedForPrivacy:
        // Our text must not stay on the clipboard.
        if (state->payload)
            clipboard->scheduleRestore(state->snapshot.value_or(ClipboardSnapshot::empty()), fdn::Duration{},
                                       state->guard);
        break;
    case AXWriteFallbackEffect::notNeeded:
    case AXWriteFallbackEffect::reportedWithoutRecovery:
        // A verified write has had its text; otherwise a paste still to be served waits for it.
        if (state->snapshot && state->payload)
            clipboard->scheduleRestore(*state->snapshot, restoreDelay, state->guard,
                                       outcome.isVerified() ? fdn::Duration{} : restoreFetchBound);
        break;
    case AXWriteFallbackEffect::textLeftOnClipboard:
        break;
    }
    co_return effect;
}

QCoro::Task<ClipboardSnapshot> AXWriter::clipboardBeforeFallback(const State& state)
{
    if (state.clipboardHeldOurFallback && m_replacedByFallback)
        co_return m_replacedByFallback->snapshot;
    if (state.snapshot)
        co_return *state.snapshot;
    const std::shared_ptr<AXClipboardManager> clipboard = m_parts.clipboard;
    ClipboardSnapshot captured = co_await clipboard->captureSnapshot();
    co_return captured;
}

void AXWriter::keepReplaced(ReplacedClipboard replaced)
{
    m_replacedByFallback = std::move(replaced);
    m_replacedExpiry.cancel();
    auto expire = [weak = weak_from_this(), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(replacedClipboardLifetime, token);
        if (token.stop_requested())
            co_return;
        if (const std::shared_ptr<AXWriter> self = weak.lock())
            self->m_replacedByFallback.reset();
    };
    m_replacedExpiry = fdn::spawn(fdn::mainExecutor(), std::move(expire));
}

QCoro::Task<ClipboardGiveBack> AXWriter::restoreClipboardReplacedByFallback()
{
    const std::shared_ptr<AXWriter> keepAlive = shared_from_this();
    std::optional<ReplacedClipboard> replaced = std::exchange(m_replacedByFallback, std::nullopt);
    m_replacedExpiry.cancel();
    const std::shared_ptr<AXClipboardManager> clipboard = m_parts.clipboard;
    const std::shared_ptr<AXPasteboard> pasteboard = clipboard->pasteboard();
    // Someone copied since: that is the user's clipboard now.
    if (!replaced || pasteboard->changeCount() != replaced->changeCount
        || (!replaced->refused && clipboard->lastOwnWriteChangeCount() != replaced->changeCount))
        co_return ClipboardGiveBack::nothing;
    if (replaced->refused) {
        co_await ClipboardSnapshot::write(replaced->snapshot, pasteboard, {});
    } else {
        clipboard->scheduleRestore(replaced->snapshot, fdn::Duration{});
        co_await clipboard->finishPendingRestore();
    }
    // A write can look done and not have taken (GNOME's, while no window of ours has the keyboard):
    // only reading it back tells. An empty clipboard has nothing to find.
    if (replaced->snapshot.isEmpty() || co_await pasteboard->holdsItems(replaced->snapshot.items))
        co_return ClipboardGiveBack::givenBack;
    replaced->changeCount = pasteboard->changeCount();
    replaced->refused = true;
    keepReplaced(std::move(*replaced));
    co_return ClipboardGiveBack::refused;
}

QCoro::Task<AXWriteReceipt> AXWriter::endEarly(std::shared_ptr<State> state, AXWriteFailureReason reason)
{
    const AXWriteFallbackEffect effect = co_await applyFallback(state, AXWriteOutcome::failed(reason));
    state->telemetry.duration = since(state->start);
    state->telemetry.clipboardWrite = state->clipboardWrite;
    state->telemetry.pasteExecution = fdn::Duration{};
    release(*state);
    co_return makeReceipt(AXWriteOutcome::failed(reason), state->fallback, effect, QList<AXWriteSuspicionSignal>(),
                          state->telemetry, state->captureTarget);
}

AXTextWriterFactory desktopTextWriterFactory(Platform::Accessibility::AccessibilityBus& bus,
                                             AXImmediateElementAccess& immediate,
                                             std::function<std::optional<AXFrontmostApplication>()> frontmost,
                                             std::shared_ptr<Platform::Clipboard::Clipboard> clipboard,
                                             std::shared_ptr<Platform::Input::KeyboardInput> keyboard,
                                             std::shared_ptr<AXRestoreScheduler> restoreScheduler)
{
    return [&bus, &immediate, frontmost, clipboard, keyboard, restoreScheduler](AXWriterSettings settings) {
        auto pasteboard = std::make_shared<SystemPasteboard>(clipboard);
        auto modifiers = std::make_shared<SystemHeldModifierProbe>(keyboard);
        // Asked before text is typed (never for a paste): the field in front, read afresh.
        AXKeystrokeWriter::FocusedSecureInput focusedSecureInput = frontmostFocusedSecureInput(
            immediate, [frontmost]() -> std::optional<qint32> {
                const std::optional<AXFrontmostApplication> application = frontmost();
                return application ? std::optional<qint32>(application->pid) : std::nullopt;
            });
        AXWriter::Parts parts;
        parts.clipboard = AXClipboardManager::create(pasteboard, restoreScheduler);
        parts.keystrokes = std::make_shared<AXKeystrokeWriter>(std::make_shared<SystemKeyEventSink>(keyboard),
                                                               modifiers, std::move(focusedSecureInput));
        parts.reader = std::make_shared<AXSystemWriteTargetReader>(bus, *settings.lanes, settings.isTrusted);
        auto writes = std::make_shared<AXElementCore>(bus, *settings.lanes, settings.isTrusted,
                                                      AXSystemWriteTargetReader::budget,
                                                      AXSystemWriteTargetReader::preWriteMessagingTimeout);
        parts.directWrite = [writes](AXElementRef element, QString text) {
            return writes->setValue(AXAttributeValue(std::move(text)), QString(AXAttribute::selectedText),
                                    std::move(element));
        };
        parts.environment = std::make_shared<AXSystemWriteEnvironmentProbe>(pasteboard, modifiers, frontmost,
                                                                            settings.isTrusted);
        parts.captureTargetResolver = [&immediate](const AXElementRef& element, const std::optional<QString>& bundleId,
                                                   const std::optional<AXWriteTargetSnapshot>& snapshot) {
            return std::make_shared<const AXCaptureTarget>(
                AXCaptureTarget::resolve(element, bundleId, snapshot, immediate));
        };
        parts.captureFocusOwnershipResolver =
            [frontmost](const AXCaptureTarget& target, const std::optional<QString>& bundleId) {
            const std::optional<AXFrontmostApplication> application = frontmost();
            std::optional<qint32> pid;
            std::optional<QString> frontmostBundleId;
            if (application) {
                pid = application->pid;
                frontmostBundleId = application->bundleId;
            }
            return target.focusOwnership(bundleId, pid, frontmostBundleId);
        };
        parts.ownProcessIdentifier = ownProcessIdentifier();
        parts.settings = std::move(settings);
        return std::static_pointer_cast<AXTextWriter>(std::make_shared<AXWriter>(std::move(parts)));
    };
}

} // namespace AccessibilityKit
