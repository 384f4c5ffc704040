#include "Dictation/Pill/dictation_pill_decision.h"

#include "Screenshot/secure_input_hint.h"

#include <array>

namespace vorela {

using DictationFlow::DictationError;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using DictationFlow::DictationTooltip;
using Visibility = DictationPillDecision::Visibility;
using IdleKind = DictationFlow::DictationIdleContext::Kind;

namespace {

DictationPillDecision idleDecision(const DictationFlow::DictationIdleContext& context, bool showAlways,
                                   std::optional<DictationFlow::SecureInputCause> cause)
{
    // A passing tooltip: the pill stays in showAlways and only the tooltip goes.
    const auto passing = [showAlways](DictationTooltip tooltip, double seconds) {
        return DictationPillDecision{
            tooltip, showAlways ? Visibility::showThenClearTooltip(seconds) : Visibility::showThenHide(seconds)};
    };
    const auto lasting = [showAlways](std::optional<DictationTooltip> tooltip, double seconds) {
        return DictationPillDecision{tooltip, showAlways ? Visibility::show() : Visibility::showThenHide(seconds)};
    };
    switch (context.kind()) {
    case IdleKind::clean:
        return {std::nullopt, showAlways ? Visibility::show() : Visibility::hide()};
    case IdleKind::micDisconnected:
        return passing(DictationTooltip::microphoneDisconnected(), 3.0);
    case IdleKind::clipboardFallback:
        // As long as the copy offer: it offers to give the clipboard back.
        return passing(DictationTooltip::clipboardFallback(), 5.0);
    case IdleKind::secureInputBlocked:
        return passing(DictationTooltip::secureInputBlocked(cause.value_or(DictationFlow::SecureInputCause::ambiguous)),
                       3.0);
    case IdleKind::copyOffer:
        return passing(DictationTooltip::copyOffer(), 5.0);
    case IdleKind::noSpeech:
        return passing(DictationTooltip::noSpeech(), 5.0);
    case IdleKind::notKept:
        return lasting(DictationTooltip::notKept(context.notKeptPart().value_or(DictationFlow::DictationNotKept{})),
                       6.0);
    case IdleKind::partialText:
        return lasting(DictationTooltip::partialText(), 6.0);
    case IdleKind::error:
        break;
    }
    const DictationError error = context.dictationError().value_or(DictationError::startFailed);
    switch (error) {
    case DictationError::permissionDenied:
        return lasting(std::nullopt, 11.0);
    case DictationError::noMicrophoneAvailable:
        return {std::nullopt, Visibility::show()};
    case DictationError::offlineModelNotAvailable:
        return lasting(DictationTooltip::offlineModelNotAvailable(), 11.0);
    case DictationError::speechRecognitionPermissionDenied:
        return lasting(DictationTooltip::speechRecognitionPermissionDenied(), 11.0);
    default:
        return lasting(DictationTooltip::error(error), 6.0);
    }
}

} // namespace

DictationFlow::SecureInputCause DictationPillDecision::pillCause(screenshot::SecureInputCause hinted)
{
    // Matched by name: the two enumerations need not keep one order.
    switch (hinted) {
    case screenshot::SecureInputCause::focusedFieldIsSecure:
        return DictationFlow::SecureInputCause::focusedFieldIsSecure;
    case screenshot::SecureInputCause::elsewhereOnSystem:
        return DictationFlow::SecureInputCause::elsewhereOnSystem;
    case screenshot::SecureInputCause::handsFreeUndeliverable:
        return DictationFlow::SecureInputCause::handsFreeUndeliverable;
    case screenshot::SecureInputCause::ambiguous:
        return DictationFlow::SecureInputCause::ambiguous;
    }
    return DictationFlow::SecureInputCause::ambiguous;
}

bool DictationPillDecision::canReportProblem(const DictationState& state)
{
    using DictationFlow::DictationIdleContext;
    return state == DictationState::idle(DictationIdleContext::error(DictationError::startFailed))
        || state == DictationState::idle(DictationIdleContext::error(DictationError::transcriptionFailed));
}

DictationPillDecision DictationPillDecision::make(const DictationState& state, DictationPillMode pillMode,
                                                  std::optional<DictationFlow::SecureInputCause> secureInputCause,
                                                  bool takesTheKeyboard)
{
    if (takesTheKeyboard)
        return {std::nullopt, Visibility::hide()};
    if (!state.isIdle())
        return {std::nullopt, pillMode == DictationPillMode::dontShow ? Visibility::hide() : Visibility::show()};
    return idleDecision(state.idleContext(), pillMode == DictationPillMode::showAlways, secureInputCause);
}

QString describe(const Visibility& visibility)
{
    switch (visibility.kind()) {
    case Visibility::Case::showThenHide:
        return QStringLiteral("showThenHide(after: %1)").arg(visibility.after(), 0, 'f', 1);
    case Visibility::Case::showThenClearTooltip:
        return QStringLiteral("showThenClearTooltip(after: %1)").arg(visibility.after(), 0, 'f', 1);
    case Visibility::Case::hide:
        return QStringLiteral("hide");
    case Visibility::Case::show:
        return QStringLiteral("show");
    }
    return {};
}

QString describe(const std::optional<DictationTooltip>& tooltip)
{
    static const char* const names[] = {"secureInputBlocked",
                                        "error",
                                        "instruction",
                                        "silence",
                                        "noSpeech",
                                        "clipboardFallback",
                                        "microphoneDisconnected",
                                        "noMicSignal",
                                        "copyOffer",
                                        "noMicrophoneAvailable",
                                        "offlineModelNotAvailable",
                                        "speechRecognitionPermissionDenied",
                                        "retryTranscription",
                                        "notKept",
                                        "partialText"};
    return tooltip ? QString::fromLatin1(names[static_cast<int>(tooltip->tooltipCase())]) : QStringLiteral("nil");
}

std::optional<std::optional<DictationMicrophoneWarning>> DictationActionRequiredWarningRule::resolveSlot(
    DictationMicrophoneWarning warning, bool) const
{
    if (warning == DictationMicrophoneWarning::mutedInputDevice)
        return std::nullopt;
    return std::optional<DictationMicrophoneWarning>(warning);
}

std::optional<std::optional<DictationMicrophoneWarning>> DictationTipOwnedSlotRule::resolveSlot(
    DictationMicrophoneWarning, bool isBluetoothTipVisible) const
{
    if (isBluetoothTipVisible)
        return std::optional<DictationMicrophoneWarning>();
    return std::nullopt;
}

std::optional<std::optional<DictationMicrophoneWarning>> DictationAdvisoryWarningRule::resolveSlot(
    DictationMicrophoneWarning warning, bool) const
{
    return std::optional<DictationMicrophoneWarning>(warning);
}

std::optional<DictationMicrophoneWarning> resolveBannerSlot(std::optional<DictationMicrophoneWarning> warning,
                                                            bool isBluetoothTipVisible)
{
    if (!warning)
        return std::nullopt;
    static const DictationActionRequiredWarningRule actionRequired;
    static const DictationTipOwnedSlotRule tipOwned;
    static const DictationAdvisoryWarningRule advisory;
    static const std::array<const DictationBannerSlotRule*, 3> rules{&actionRequired, &tipOwned, &advisory};
    for (const DictationBannerSlotRule* rule : rules) {
        if (auto decided = rule->resolveSlot(*warning, isBluetoothTipVisible))
            return *decided;
    }
    return warning;
}

using Transition = DictationPillMicrophoneWarningState::Transition;

Transition DictationPillMicrophoneWarningState::apply(std::optional<DictationMicrophoneWarning> candidate)
{
    const bool wasVisible = visibleWarning.has_value();
    const auto clearCard = [this] {
        visibleWarning.reset();
        remainingDuration.reset();
        isCountdownPaused = false;
    };
    if (!candidate) {
        if (!activeWarning)
            return Transition::none();
        activeWarning.reset();
        clearCard();
        if (dismissedWarning)
            dismissedWarningRecoveryElapsed = 0;
        return wasVisible ? Transition::hide() : Transition::none();
    }
    if (candidate == activeWarning) {
        if (dismissedWarning != activeWarning)
            return Transition::none();
        if (wasVisible) {
            clearCard();
            return Transition::hide();
        }
        dismissedWarningRecoveryElapsed.reset();
        return Transition::none();
    }
    if (candidate == dismissedWarning) {
        activeWarning = candidate;
        clearCard();
        dismissedWarningRecoveryElapsed.reset();
        return wasVisible ? Transition::hide() : Transition::none();
    }
    activeWarning = candidate;
    dismissedWarning.reset();
    visibleWarning = candidate;
    remainingDuration.reset();
    isCountdownPaused = false;
    dismissedWarningRecoveryElapsed.reset();
    dismissedWarningExpiredWithTransientWindow = false;
    return Transition::show(*candidate);
}

Transition DictationPillMicrophoneWarningState::tick(double elapsed)
{
    if (elapsed > 0 && !activeWarning && dismissedWarning) {
        const double total = elapsed + dismissedWarningRecoveryElapsed.value_or(0);
        if (total >= dismissedRecoveryWindow) {
            dismissedWarning.reset();
            dismissedWarningRecoveryElapsed.reset();
            dismissedWarningExpiredWithTransientWindow = false;
        } else {
            dismissedWarningRecoveryElapsed = total;
        }
    }
    return Transition::none();
}

Transition DictationPillMicrophoneWarningState::dismiss(bool expiredWithTransientWindow)
{
    if (!activeWarning)
        return Transition::none();
    const bool wasVisible = visibleWarning.has_value();
    dismissedWarning = activeWarning;
    visibleWarning.reset();
    remainingDuration.reset();
    isCountdownPaused = false;
    dismissedWarningRecoveryElapsed.reset();
    dismissedWarningExpiredWithTransientWindow = expiredWithTransientWindow;
    return wasVisible ? Transition::hide() : Transition::none();
}

bool isMicrophoneWarningEligible(const DictationState& state, DictationPillMode pillMode,
                                 const std::optional<DictationTooltip>& tooltip)
{
    if (tooltip) {
        const auto c = tooltip->tooltipCase();
        if (c != DictationTooltip::Case::silence && c != DictationTooltip::Case::noSpeech
            && c != DictationTooltip::Case::noMicSignal)
            return false;
    }
    if (state.stateCase() == DictationState::Case::cancelled)
        return false;
    const bool permissionDenied = state
        == DictationState::idle(DictationFlow::DictationIdleContext::error(DictationError::permissionDenied));
    switch (pillMode) {
    case DictationPillMode::showAlways:
        return true;
    case DictationPillMode::showDuringDictation:
        return state.stateCase() == DictationState::Case::recording || permissionDenied;
    case DictationPillMode::dontShow:
        return permissionDenied;
    }
    return false;
}

} // namespace vorela
