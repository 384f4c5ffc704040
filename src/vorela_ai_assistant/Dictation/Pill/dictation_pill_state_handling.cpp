#include "Dictation/Pill/dictation_pill_service.h"

#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Screenshot/secure_input_hint.h"
#include "Settings/dictation_user_settings.h"

#include "Foundation/executor.h"

namespace vorela {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using Visibility = DictationPillDecision::Visibility;

namespace {

bool isActive(const DictationState& state)
{
    return !state.isIdle();
}

bool canReportProblem(const DictationState& state)
{
    return state == DictationState::idle(DictationIdleContext::error(DictationError::startFailed))
        || state == DictationState::idle(DictationIdleContext::error(DictationError::transcriptionFailed));
}

QString tooltipText(const std::optional<DictationFlow::DictationTooltip>& tooltip)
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
                                        "retryTranscription"};
    return tooltip ? QString::fromLatin1(names[static_cast<int>(tooltip->tooltipCase())]) : QStringLiteral("nil");
}

} // namespace

std::optional<DictationFlow::SecureInputCause> DictationPillService::lastSecureInputCause() const
{
    const auto& cause = m_services.dictation->observableState().lastSecureInputCause();
    if (!cause)
        return std::nullopt;
    // The observable state keeps the hint's cause by its value; the hint's order is ours.
    switch (static_cast<screenshot::SecureInputCause>(*cause)) {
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

DictationPillDecision DictationPillService::decide(const DictationState& state) const
{
    return DictationPillDecision::make(state, effectivePillMode(), lastSecureInputCause());
}

void DictationPillService::handleStateChange(const DictationState& state)
{
    const DictationPillMode mode = effectivePillMode();
    m_logger.info(QStringLiteral("handleStateChange: state=") + state.description() + QStringLiteral(" pillMode=")
                  + DictationFlow::rawValue(m_pillMode) + QStringLiteral(" effective=")
                  + DictationFlow::rawValue(mode));
    const DictationState previous = m_currentDictationState;
    const DictationActivationMode activation = m_services.dictation->observableState().activationMode();
    const bool wasRecording = previous.stateCase() == DictationState::Case::recording;
    bool recordingStart = false;
    if (state.stateCase() == DictationState::Case::recording) {
        if (wasRecording && m_lastHandledActivationMode == activation) {
            m_logger.debug("handleStateChange: duplicate .recording event - skipped");
            return;
        }
        m_lastHandledActivationMode = activation;
        if (!wasRecording) {
            recordingStart = true;
            m_sessionPillShowCount = 0;
        }
    } else {
        m_lastHandledActivationMode = activation;
        if (wasRecording)
            m_logger.info(QStringLiteral("handleStateChange: pill show() ran %1 times during session")
                              .arg(m_sessionPillShowCount));
    }
    m_currentDictationState = state;
    m_transientDisplayTask.cancel();

    const auto permissionDenied = DictationFlow::DictationMicrophoneWarning::microphonePermissionDenied;
    if (recordingStart) {
        if (m_services.captureStateCache)
            m_services.captureStateCache->invalidate(true);
        m_periphery->clearWarningDrivenMicrophoneSelection();
        if (m_microphoneWarningState.visibleWarning != permissionDenied)
            m_periphery->resetMicrophoneWarning();
        m_logger.info("[BT-TIP] recording-start transition reached; evaluating tip");
        m_periphery->maybeShowBluetoothTip();
    }
    if (state == DictationState::idle(DictationIdleContext::error(DictationError::permissionDenied))
        && m_microphoneWarningState.visibleWarning != permissionDenied)
        m_periphery->resetMicrophoneWarning();

    const DictationPillDecision decision = decide(state);
    m_logger.debug(QStringLiteral("handleStateChange: decision visibility=") + describe(decision.visibility)
                   + QStringLiteral(" tooltip=") + tooltipText(decision.tooltip));
    auto& pill = panel();
    pill.setDictationState(state);
    pill.setActivationMode(activation);
    pill.setCanReportProblem(canReportProblem(state));
    pill.setCurrentTooltip(decision.tooltip);
    applyStateSideEffects(state);
    applyVisibility(decision.visibility);
    m_periphery->evaluateMicrophoneWarning(true, 0);
    if (m_microphoneWarningState.visibleWarning)
        m_periphery->applyMicrophoneWarningEligibility(*m_microphoneWarningState.visibleWarning);
}

void DictationPillService::refreshVisibility()
{
    const DictationPillMode mode = effectivePillMode();
    m_logger.info(QStringLiteral("refreshVisibility: triggered by pill mode change pillMode=")
                  + DictationFlow::rawValue(m_pillMode) + QStringLiteral(" effective=") + DictationFlow::rawValue(mode)
                  + QStringLiteral(" currentState=") + m_currentDictationState.description());
    m_transientDisplayTask.cancel();
    const DictationState current = m_currentDictationState;
    // A mode change never brings back an idle tooltip of an earlier event.
    const DictationPillDecision decision = decide(isActive(current) ? current : DictationState::idle());
    m_logger.debug(QStringLiteral("refreshVisibility: decision visibility=") + describe(decision.visibility));
    auto& pill = panel();
    pill.setDictationState(current);
    pill.setActivationMode(m_services.dictation->observableState().activationMode());
    if (isActive(current) && decision.visibility.kind() != Visibility::Case::hide)
        applyStateSideEffects(current);
    pill.setCurrentTooltip(decision.tooltip);
    applyVisibility(decision.visibility);
    m_periphery->expireTransientPermissionWarningIfNeeded();
    if (m_periphery->rearmExpiredTransientMicrophoneWarningIfNeeded())
        return;
    if (m_microphoneWarningState.visibleWarning)
        m_periphery->applyMicrophoneWarningEligibility(*m_microphoneWarningState.visibleWarning);
}

void DictationPillService::applyVisibility(const Visibility& visibility)
{
    const auto seconds = [&visibility] {
        return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(visibility.after()));
    };
    switch (visibility.kind()) {
    case Visibility::Case::show:
        m_logger.info("applyVisibility: show");
        show();
        return;
    case Visibility::Case::hide:
        m_logger.info("applyVisibility: hide");
        hide();
        return;
    case Visibility::Case::showThenHide:
        m_logger.info(QStringLiteral("applyVisibility: showThenHide duration=%1").arg(visibility.after(), 0, 'f', 1));
        show();
        startTimer(m_transientDisplayTask, seconds(), [](DictationPillService& self) {
            self.periphery().expireTransientPermissionWarningIfNeeded();
            self.hide();
        });
        return;
    case Visibility::Case::showThenClearTooltip:
        m_logger.info(
            QStringLiteral("applyVisibility: showThenClearTooltip duration=%1").arg(visibility.after(), 0, 'f', 1));
        show();
        startTimer(m_transientDisplayTask, seconds(), [](DictationPillService& self) {
            self.panel().setCurrentTooltip(std::nullopt);
            self.periphery().syncMicrophoneWarningPanel();
        });
        return;
    }
}

void DictationPillService::applyStateSideEffects(const DictationState& state)
{
    auto& pill = panel();
    const auto& observable = m_services.dictation->observableState();
    switch (state.stateCase()) {
    case DictationState::Case::recording:
        pill.setAudioLevel(observable.audioLevel());
        pill.setCaptureLive(observable.isCaptureLive());
        m_periphery->startAudioLevelMonitoring();
        m_periphery->startMicrophoneHealthPolling();
        m_periphery->startSlowWarmupWatch();
        startPositionMonitor();
        installEscapeMonitor();
        return;
    case DictationState::Case::transcribing:
    case DictationState::Case::inserting:
        pill.setAudioLevel(observable.audioLevel());
        m_periphery->startAudioLevelMonitoring();
        m_periphery->stopSlowWarmupWatch();
        m_periphery->hidePillBanners();
        m_periphery->evaluateMicrophoneWarning(true, 0);
        m_periphery->updateMicrophoneHealthPolling();
        startPositionMonitor();
        installEscapeMonitor();
        return;
    case DictationState::Case::cancelled:
    case DictationState::Case::idle:
        break;
    }
    pill.setAudioLevel(0);
    pill.setCaptureLive(true);
    m_audioLevelTask.cancel();
    m_periphery->stopSlowWarmupWatch();
    m_periphery->hidePillBanners();
    m_periphery->evaluateMicrophoneWarning(true, 0);
    m_periphery->updateMicrophoneHealthPolling();
    const bool showAlways = effectivePillMode() == DictationPillMode::showAlways;
    if (!showAlways)
        stopPositionMonitor();
    else if (state.isIdle())
        startPositionMonitor();
    if (state.isIdle())
        removeEscapeMonitor();
}

void DictationPillService::refreshInstructionText()
{
    auto settings = m_services.dictationSettings ? m_services.dictationSettings() : nullptr;
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    m_instructionTask.replace(fdn::mainExecutor(), [weak, settings]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        const ShortcutSetting shortcut = settings ? settings->holdToDictateShortcut->value()
                                                  : DictationUserSettings::defaultHoldToDictateShortcut();
        const auto& combo = shortcut.keyCombo;
        const bool isSet = combo
            && (combo->keyCode() != 0 || combo->modifiers() != 0 || combo->isModifierOnly()
                || combo->doubledModifiers());
        auto& pill = self->panel();
        if (isSet)
            pill.setInstruction(DictationFlow::DictationPillPanel::instructionPrefix(), combo->displayComponents(),
                                DictationFlow::DictationPillPanel::instructionSuffix());
        else
            pill.setInstruction(DictationFlow::DictationPillPanel::instructionUnset(), {}, QString());
        co_return;
    });
}

} // namespace vorela
