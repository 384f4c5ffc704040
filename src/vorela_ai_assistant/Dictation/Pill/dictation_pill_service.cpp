#include "Dictation/Pill/dictation_pill_service.h"

#include "DictationFlow/dictation_pill_view_state.h"

#include "AppUI/floating_panel.h"

#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "DictationFlow/dictation_analytics_events.h"
#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/pill_layout.h"
#include "Screenshot/secure_input_hint.h"
#include "Settings/dictation_user_settings.h"
#include "ShortcutsKit/session_shortcut_keys.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using Visibility = DictationPillDecision::Visibility;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString modeText(const std::optional<DictationPillMode>& mode)
{
    return mode ? DictationFlow::rawValue(*mode) : QStringLiteral("nil");
}

bool isActive(const DictationState& state)
{
    return !state.isIdle();
}

} // namespace

std::shared_ptr<DictationPillService> DictationPillService::create(DictationPillServices services)
{
    return std::make_shared<DictationPillService>(Private{}, std::move(services));
}

DictationPillService::DictationPillService(Private, DictationPillServices services)
    : m_services(std::move(services))
    , m_buttons({m_services.dictation, m_services.system, m_services.accessibility, m_services.mainShellCoordinator,
                 [this] { return m_isOnboardingHostActive; }},
                m_session, m_logger)
    , m_positionMonitor(m_services.desktop, *m_services.clock,
                        {[this] { return m_isDockAutohideEnabled || m_isInFullScreenSpace; },
                         [this] { checkPosition(); }, [this] { return positionNeedsPolling(); }})
    , m_escapeWatch(m_services.makeEscapeMonitor, m_services.dictation, m_logger)
    , m_settingsWatch({[this](DictationPillMode mode) { applyPillMode(mode); },
                       [this](const std::vector<double>& stored) { applyStoredOrigin(stored); },
                       [this] { refreshInstructionText(); }})
    , m_desktopNotices(m_services.desktop, *m_services.clock,
                       {[this] { followScreensChange(); }, [this] { followWorkAreaChange(); },
                        [this] { followActiveSpaceChange(); }, [this] { nudgePositionMonitor(); },
                        [this] { notePointerMoved(); }})
{
}

DictationPillService::~DictationPillService()
{
    if (m_isObserving)
        DictationFlow::PillPositionBounds::setIsInFullScreenSpace({});
}

void DictationPillService::setPeriphery(std::unique_ptr<DictationPillPeriphery> periphery)
{
    m_periphery = periphery ? std::move(periphery) : std::make_unique<DictationPillPeriphery>();
}

void DictationPillService::logAnalyticsEvent(const QString& name, const QMap<QString, QString>& properties)
{
    if (m_services.logAnalyticsEvent)
        m_services.logAnalyticsEvent(name, properties);
}

void DictationPillService::startTimer(fdn::TaskSlot& slot, fdn::Duration delay,
                                      std::function<void(DictationPillService&)> body)
{
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    fdn::Clock* clock = m_services.clock;
    slot.replace(fdn::mainExecutor(),
                 [weak, clock, delay, body = std::move(body)](std::stop_token token) -> QCoro::Task<void> {
                     co_await clock->sleepContinuous(delay, token);
                     if (token.stop_requested())
                         co_return;
                     if (auto self = weak.lock())
                         body(*self);
                 });
}

// ---- The panels -------------------------------------------------------------------------------

DictationFlow::DictationPillPanel& DictationPillService::panel()
{
    if (!m_panel) {
        m_panel = m_services.makePillPanel();
        connectPanel(*m_panel);
    }
    return *m_panel;
}

void DictationPillService::connectPanel(DictationFlow::DictationPillPanel& pill)
{
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    const auto bind = [weak](void (DictationPillService::*handler)()) {
        return [weak, handler] {
            if (auto self = weak.lock())
                ((*self).*handler)();
        };
    };
    pill.setOnCurrentTooltipChanged([weak] {
        if (auto self = weak.lock())
            self->periphery().syncMicrophoneWarningPanel();
    });
    pill.onStopTapped = bind(&DictationPillService::handleStopTapped);
    pill.onCancelTapped = bind(&DictationPillService::handleCancelTapped);
    pill.onMicTapped = bind(&DictationPillService::handleMicTapped);
    pill.onUndoTapped = bind(&DictationPillService::handleUndoTapped);
    pill.onOpenSoundSettingsTapped = bind(&DictationPillService::handleOpenSoundSettingsTapped);
    pill.onOpenSpeechModelSettingsTapped = bind(&DictationPillService::handleOpenSpeechModelSettingsTapped);
    pill.onOpenSpeechRecognitionSettingsTapped = bind(&DictationPillService::handleOpenSpeechRecognitionSettingsTapped);
    pill.onCopyTextTapped = bind(&DictationPillService::handleCopyTextTapped);
    pill.onRestoreClipboardTapped = bind(&DictationPillService::handleRestoreClipboardTapped);
    pill.onRetryTranscriptionTapped = bind(&DictationPillService::handleRetryTranscriptionTapped);
    pill.onTryAgainTapped = bind(&DictationPillService::handleTryAgainTapped);
    pill.onReportProblemTapped = bind(&DictationPillService::handleReportProblemTapped);
    pill.onDragFinished = [weak](QPointF origin) {
        if (auto self = weak.lock())
            self->handleDragFinished(origin);
    };
    pill.onFrameMoved = [weak](QPointF origin) {
        if (auto self = weak.lock())
            self->handleFrameMoved(origin);
    };
    pill.onResetPositionRequested = [weak] {
        if (auto self = weak.lock())
            self->resetCustomOrigin(DictationFlow::PillPositionResetSource::pillMenu);
    };
    pill.hasCustomPosition = m_customOrigin.origin().has_value();
    // The clamp chooses from the same screens and dock band as the placement.
    std::shared_ptr<PillDesktop> desktop = m_services.desktop;
    pill.setScreenSource([weak] {
        auto self = weak.lock();
        return self ? self->m_geometry.pillScreens() : DictationFlow::PillScreens{};
    });
    pill.setDockRectLookup([desktop](const QRectF& screen) { return desktop->dockRect(screen); });
}

DictationFlow::DictationMicrophoneWarningPanel& DictationPillService::warningPanel()
{
    if (!m_warningPanel) {
        m_warningPanel = m_services.makeWarningPanel();
        std::weak_ptr<DictationPillService> weak = weak_from_this();
        m_warningPanel->onPrimaryActionTapped = [weak] {
            if (auto self = weak.lock())
                self->handleWarningPrimaryAction();
        };
        m_warningPanel->onDismissTapped = [weak] {
            if (auto self = weak.lock())
                self->handleWarningDismissed();
        };
    }
    return *m_warningPanel;
}

bool DictationPillService::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

QString DictationPillService::stateText() const
{
    return m_services.dictation->observableState().state().description();
}

// ---- Buttons ----------------------------------------------------------------------------------

void DictationPillService::handleCopyTextTapped()
{
    m_buttons.copyText();
    startTimer(m_transientDisplayTask, copyFeedbackDuration, [](DictationPillService& self) {
        self.panel().setCurrentTooltip(std::nullopt);
        self.periphery().syncMicrophoneWarningPanel();
    });
}

void DictationPillService::handleRestoreClipboardTapped()
{
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    m_buttons.restoreClipboard([weak](PillClipboardRestore answer) {
        auto self = weak.lock();
        if (!self)
            return;
        if (answer == PillClipboardRestore::refused) {
            self->m_logger.info(
                QStringLiteral("Pill restore clipboard: not given back, the desktop ignored the write"));
            // The words stay on the clipboard, as after the copy; the user's contents wait for another try.
            const DictationPillDecision decision = self->decide(
                DictationState::idle(DictationIdleContext::clipboardFallback()));
            const DictationFlow::DictationTooltip refused = DictationFlow::DictationTooltip::clipboardNotGivenBack();
            self->panel().setCurrentTooltip(refused);
            if (self->m_services.takesTheKeyboard)
                self->noticeOf(refused);
            self->applyVisibility(decision.visibility);
            return;
        }
        self->m_logger.info(answer == PillClipboardRestore::givenBack
                                ? QStringLiteral("Pill restore clipboard: given back")
                                : QStringLiteral("Pill restore clipboard: nothing to give back"));
        // The clipboard is the user's again (or theirs since): the text is offered to copy.
        const DictationState offer = DictationState::idle(DictationIdleContext::copyOffer());
        const DictationPillDecision decision = self->decide(offer);
        self->panel().setCurrentTooltip(decision.tooltip);
        self->noticeWithoutAPill(offer);
        self->applyVisibility(decision.visibility);
    });
}

void DictationPillService::handleDragFinished(QPointF origin)
{
    m_logger.info(QStringLiteral("Pill drag finished at %1, %2").arg(origin.x()).arg(origin.y()));
    m_customOrigin.setDropped(origin);
    if (m_panel)
        m_panel->hasCustomPosition = true;
    repositionPanel();
    const auto onScreen = screen(origin);
    logAnalyticsEvent(QStringLiteral("Dictation Pill Moved"),
                      m_customOrigin.keepDropped(origin, m_geometry.primaryGeometry(), panelHeight(),
                                                 onScreen ? std::optional(displayID(*onScreen)) : std::nullopt));
}

void DictationPillService::handleFrameMoved(QPointF origin)
{
    followPillMove(origin);
}

void DictationPillService::handleWarningPrimaryAction()
{
    m_logger.info("Pill warning primary action clicked");
    const auto warning = m_microphoneWarningState.visibleWarning ? m_microphoneWarningState.visibleWarning
                                                                 : m_microphoneWarningState.activeWarning;
    if (warning) {
        m_periphery->performMicrophoneWarningAction(*warning);
        return;
    }
    if (m_isOnboardingHostActive) {
        m_services.system->openSoundInputSettings();
        return;
    }
    m_buttons.showMainWindowRoute(AppRoute::dictation());
}

void DictationPillService::handleWarningDismissed()
{
    m_logger.info("Pill warning dismissed");
    m_periphery->dismissMicrophoneWarningByUser();
}

// ---- State handling ---------------------------------------------------------------------------

std::optional<DictationFlow::SecureInputCause> DictationPillService::lastSecureInputCause() const
{
    const auto& cause = m_services.dictation->observableState().lastSecureInputCause();
    if (!cause)
        return std::nullopt;
    // The observable state keeps the hint's cause by its value.
    return DictationPillDecision::pillCause(static_cast<screenshot::SecureInputCause>(*cause));
}

DictationPillDecision DictationPillService::decide(const DictationState& state) const
{
    return DictationPillDecision::make(state, effectivePillMode(), lastSecureInputCause(), m_services.takesTheKeyboard);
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
            m_fades.startSession();
        }
    } else {
        m_lastHandledActivationMode = activation;
        if (wasRecording)
            m_logger.info(
                QStringLiteral("handleStateChange: pill show() ran %1 times during session").arg(m_fades.showCount()));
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
                   + QStringLiteral(" tooltip=") + describe(decision.tooltip));
    auto& pill = panel();
    pill.setDictationState(state);
    pill.setActivationMode(activation);
    pill.setCanReportProblem(DictationPillDecision::canReportProblem(state));
    pill.setCurrentTooltip(decision.tooltip);
    noticeWithoutAPill(state);
    applyStateSideEffects(state);
    applyVisibility(decision.visibility);
    m_periphery->evaluateMicrophoneWarning(true, 0);
    if (m_microphoneWarningState.visibleWarning)
        m_periphery->applyMicrophoneWarningEligibility(*m_microphoneWarningState.visibleWarning);
}

void DictationPillService::noticeWithoutAPill(const DictationState& state)
{
    if (!m_services.takesTheKeyboard || !m_services.notices || !state.isIdle())
        return;
    // What a pill that shows only while dictating would say as the dictation ends.
    const DictationPillDecision shown = DictationPillDecision::make(state, DictationPillMode::showDuringDictation,
                                                                    lastSecureInputCause());
    if (shown.tooltip)
        noticeOf(*shown.tooltip);
}

void DictationPillService::noticeOf(const DictationFlow::DictationTooltip& tooltip)
{
    if (!m_services.notices)
        return;
    const DictationFlow::PillNoticeText text = DictationFlow::pillNoticeText(panel().viewModel(), tooltip);
    if (text.summary.isEmpty())
        return;
    Platform::DesktopNotification notice{text.summary, text.body};
    if (text.button) {
        // The pill's own button, run as its click would be.
        std::weak_ptr<DictationPillService> weak = weak_from_this();
        notice.actions.push_back({text.button->title, [weak, action = text.button->action] {
                                      if (auto self = weak.lock())
                                          self->panel().viewModel().run(action);
                                  }});
    }
    m_services.notices->show(notice);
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
        const ShortcutsKit::SessionShortcutKeys keys(self->m_services.keyLabels, self->m_services.keyboard);
        if (isSet && keys.unbound(combo))
            pill.setInstruction(DictationFlow::dictationFormat(
                                    QStringLiteral("dictation.pill.instruction.bind %@"),
                                    {Platform::Keyboard::shortcutSettingsPlace(Platform::Keyboard::desktopOf())}),
                                {}, QString());
        else if (isSet)
            pill.setInstruction(DictationFlow::DictationPillPanel::instructionPrefix(), keys.keyCaps(combo),
                                DictationFlow::DictationPillPanel::instructionSuffix());
        else
            pill.setInstruction(DictationFlow::DictationPillPanel::instructionUnset(), {}, QString());
        co_return;
    });
}

// ---- Observation ------------------------------------------------------------------------------

void DictationPillService::startObserving()
{
    if (m_isObserving) {
        m_logger.debug("startObserving: already observing - ignored");
        return;
    }
    m_logger.info(QStringLiteral("startObserving: beginning observation coordinatorState=") + stateText());
    m_isObserving = true;
    handleStateChange(m_services.dictation->observableState().state());

    std::weak_ptr<DictationPillService> weak = weak_from_this();
    if (auto trust = m_services.accessibility) {
        m_accessibilityObserveTask.replace(
            fdn::mainExecutor(), [weak, trust](std::stop_token token) -> QCoro::Task<void> {
                auto updates = trust->trustUpdates();
                auto refresh = [](DictationPillService& self, bool) { self.refreshPillAccessibilityAvailability(); };
                co_await fdn::forEachWhileAlive(weak, std::move(updates), token, refresh);
            });
    }

    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    m_observationTask.replace(fdn::mainExecutor(), [weak, dictation](std::stop_token token) -> QCoro::Task<void> {
        if (weak.expired())
            co_return;
        auto events = dictation->stateEvents();
        // A state the pill could not fully take on (a monitor whose thread cannot start, out of
        // processes) leaves it following the next: otherwise it keeps that look for good.
        auto handle = [](DictationPillService& self, const auto& event) {
            try {
                self.handleStateEvent(event);
            } catch (const std::exception& error) {
                self.m_logger.error(QStringLiteral("handleStateEvent: the pill did not take on the state fully: ")
                                    + QString::fromUtf8(error.what()));
            }
        };
        co_await fdn::forEachWhileAlive(weak, std::move(events), token, handle);
    });

    const auto settings = m_services.dictationSettings ? m_services.dictationSettings() : nullptr;
    if (settings)
        m_settingsWatch.startModeAndOrigin(settings);

    m_periphery->observeConfiguredMicrophone();
    m_periphery->observeMicrophonePickerSelection();
    m_periphery->startMicrophoneInventoryObservation();
    refreshInstructionText();

    if (settings)
        m_settingsWatch.startShortcuts(settings);

    DictationFlow::PillPositionBounds::setIsInFullScreenSpace([weak] {
        auto self = weak.lock();
        return self && self->m_isInFullScreenSpace;
    });
    refreshFullScreenSpace();
    refreshDockAutohide();

    m_desktopNotices.start(weak);
}

void DictationPillService::applyPillMode(DictationPillMode mode)
{
    m_pillMode = mode;
    refreshVisibility();
}

void DictationPillService::followScreensChange()
{
    if (isPanelVisible())
        placePanelImmediately();
    scheduleStrandedOriginCheck();
    nudgePositionMonitor();
}

void DictationPillService::followWorkAreaChange()
{
    refreshDockAutohide();
    if (isPanelVisible())
        repositionPanel();
    nudgePositionMonitor();
}

void DictationPillService::followActiveSpaceChange()
{
    if (isPanelVisible())
        repositionPanel();
    nudgePositionMonitor();
}

void DictationPillService::handleStateEvent(const DictationStateEvent& event)
{
    m_session.note(event, m_services.dictation->activeSessionId());
    m_periphery->maybeShowInterruptedBanner(event);
    handleStateChange(event.state);
}

void DictationPillService::applyStoredOrigin(const std::vector<double>& stored)
{
    if (m_panel && m_panel->isDragging())
        return;
    if (!m_customOrigin.applyStored(stored, m_geometry.primaryGeometry(), panelHeight()))
        return;
    if (m_panel)
        m_panel->hasCustomPosition = m_customOrigin.origin().has_value();
    scheduleStrandedOriginCheck();
    if (isPanelVisible())
        repositionPanel();
}

void DictationPillService::stopObserving()
{
    if (!m_isObserving) {
        m_logger.debug("stopObserving: not observing - ignored");
        return;
    }
    m_logger.info("stopObserving: ending observation");
    m_isObserving = false;
    m_observationTask.cancel();
    m_transientDisplayTask.cancel();
    m_audioLevelTask.cancel();
    m_periphery->stopSlowWarmupWatch();
    m_periphery->stopMicrophoneHealthPolling();
    stopPositionMonitor();
    removeEscapeMonitor();
    m_settingsWatch.stop();
    for (fdn::TaskSlot* slot : {&m_accessibilityObserveTask, &m_strandedOriginCheckTask, &m_instructionTask})
        slot->cancel();
    m_periphery->stopMicrophoneObservation();
    DictationFlow::PillPositionBounds::setIsInFullScreenSpace({});
    m_desktopNotices.stop();
    m_positionMonitor.forgetPointer();
    m_periphery->resetMicrophoneWarning();
    m_fades.cancel();
    m_motion.stopGlide();
    if (m_panel)
        m_panel->hide();
    if (m_warningPanel)
        m_warningPanel->hide();
    m_currentDictationState = DictationState::idle();
    m_lastHandledActivationMode.reset();
    emitPlacementIfChanged();
}

// ---- Education, override, onboarding host, accessibility --------------------------------------

void DictationPillService::setEducationMode(bool enabled)
{
    m_logger.info(QStringLiteral("setEducationMode: ") + boolText(enabled));
    panel().setEducationMode(enabled);
    if (m_isObserving)
        refreshVisibility();
}

DictationPillMode DictationPillService::effectivePillMode() const
{
    return m_services.takesTheKeyboard ? DictationPillMode::dontShow : m_pillModeOverride.value_or(m_pillMode);
}

void DictationPillService::setPillModeOverride(std::optional<DictationPillMode> mode)
{
    if (mode == m_pillModeOverride)
        return;
    m_logger.info(QStringLiteral("setPillModeOverride: ") + modeText(mode));
    m_pillModeOverride = mode;
    if (m_isObserving)
        refreshVisibility();
}

void DictationPillService::setOnboardingHostActive(bool active)
{
    if (active == m_isOnboardingHostActive)
        return;
    m_logger.info(QStringLiteral("setOnboardingHostActive: ") + boolText(active));
    m_isOnboardingHostActive = active;
    if (m_isObserving)
        refreshPillAccessibilityAvailability();
}

void DictationPillService::refreshPillAccessibilityAvailability()
{
    const bool available = m_isOnboardingHostActive
        || (m_services.accessibility && m_services.accessibility->accessGranted());
    m_logger.info(QStringLiteral("refreshPillAccessibilityAvailability: available=") + boolText(available));
    panel().setAccessibilityGranted(available);
}

// ---- Placement stream -------------------------------------------------------------------------

std::optional<PillPlacement> DictationPillService::currentPlacement() const
{
    if (!isPanelVisible())
        return std::nullopt;
    return m_geometry.placement(QRectF(m_panel->frameOrigin(), QSizeF(m_panel->size())), m_panel->screen());
}

// ---- Placement --------------------------------------------------------------------------------

qreal DictationPillService::panelHeight() const
{
    return m_panel ? m_panel->height() : DictationFlow::PillLayout::panelSize.height();
}

QPointF DictationPillService::defaultOrigin() const
{
    const QSizeF size = m_panel ? QSizeF(m_panel->size()) : DictationFlow::PillLayout::panelSize;
    if (const auto origin = m_geometry.defaultOrigin(size))
        return *origin;
    return m_panel ? m_panel->frameOrigin() : QPointF();
}

QPointF DictationPillService::targetOrigin() const
{
    const auto& custom = m_customOrigin.origin();
    if (!custom)
        return defaultOrigin();
    if (!m_panel)
        return *custom;
    return m_panel->clampedOrigin(*custom, DictationFlow::PillPositionBounds::DockHandling::aware);
}

void DictationPillService::refreshFullScreenSpace()
{
    const QPointF probe = m_panel && m_panel->isVisible() ? screenProbe(m_panel->frameOrigin())
                                                          : m_services.desktop->pointerLocation();
    m_isInFullScreenSpace = m_geometry.isFullScreenAt(probe);
}

void DictationPillService::setPanelOrigin(QPointF origin)
{
    const QPointF before = panel().frameOrigin();
    panel().setFrameOrigin(origin);
    // The panel's move callback does the follow-up when it really moved.
    if (panel().frameOrigin() == before)
        followPillMove(origin);
}

void DictationPillService::followPillMove(QPointF origin)
{
    if (m_warningPanel && m_warningPanel->warning()) {
        const QPointF cardOrigin = m_periphery->microphoneWarningPanelOrigin(origin, QSizeF(m_warningPanel->size()));
        if (cardOrigin.toPoint() != m_warningPanel->position())
            m_warningPanel->setPosition(cardOrigin.toPoint());
    }
    m_periphery->repositionBluetoothTip(origin);
    emitPlacementIfChanged();
}

void DictationPillService::glidePanel(QPointF target)
{
    auto& pill = panel();
    m_motion.glide(weak_from_this(), pill.frameOrigin(), target,
                   {[&pill] { return pill.isDragging(); }, [&pill](QPointF at) { pill.setFrameOrigin(at); },
                    [this](QPointF at) { setPanelOrigin(at); }});
}

void DictationPillService::placePanelImmediately()
{
    m_motion.stopGlide();
    refreshFullScreenSpace();
    const QPointF target = targetOrigin();
    m_positionMonitor.notePlaced(target);
    setPanelOrigin(target);
}

void DictationPillService::repositionPanel()
{
    refreshFullScreenSpace();
    const QPointF target = targetOrigin();
    m_positionMonitor.notePlaced(target);
    const QPointF current = panel().frameOrigin();
    if (target == current) {
        m_motion.stopGlide();
        followPillMove(target);
        return;
    }
    if (!PillScreenGeometry::isSameScreen(screen(target), screen(current))) {
        m_motion.stopGlide();
        setPanelOrigin(target);
        return;
    }
    glidePanel(target);
}

bool DictationPillService::positionNeedsPolling() const
{
    // A target waiting for its second look; the pointer crossing to another screen is a notice.
    return m_positionMonitor.isWaiting() || m_motion.isGliding() || (m_panel && m_panel->isDragging());
}

void DictationPillService::checkPosition()
{
    if (!isPanelVisible() || m_panel->isDragging() || m_motion.isGliding())
        return;
    // A window that bypasses the window manager goes under every window raised after it.
    m_panel->raise();
    const QPointF target = targetOrigin();
    const QPointF current = m_panel->frameOrigin();
    if (m_positionMonitor.shouldMove(target, current,
                                     PillScreenGeometry::isSameScreen(screen(target), screen(current))))
        repositionPanel();
}

void DictationPillService::resetCustomOrigin(DictationFlow::PillPositionResetSource source)
{
    if (m_customOrigin.reset(source))
        logAnalyticsEvent(DictationFlow::eventName(DictationFlow::DictationAnalyticEvent::dictation_settings_changed),
                          DictationFlow::PillPositionResetEvent::properties(source));
}

void DictationPillService::scheduleStrandedOriginCheck()
{
    startTimer(m_strandedOriginCheckTask, strandedOriginCheckDelay,
               [](DictationPillService& self) { self.discardStrandedCustomOrigin(); });
}

void DictationPillService::discardStrandedCustomOrigin()
{
    if (const auto& origin = m_customOrigin.origin())
        m_customOrigin.discardIfStranded(m_services.desktop->screens(), screenProbe(*origin));
}

// ---- Show and hide ----------------------------------------------------------------------------

PillFadeTransitions::Opacity DictationPillService::panelOpacity()
{
    DictationFlow::DictationPillPanel* pill = m_panel.get();
    return {[pill] { return AppUI::panelOpacity(*pill); },
            [pill](double opacity) { AppUI::setPanelOpacity(*pill, opacity); }};
}

void DictationPillService::show()
{
    if (isPanelVisible() && m_fades.isShown(AppUI::panelOpacity(*m_panel))) {
        m_logger.debug("show: panel already visible - skipped");
        return;
    }
    m_fades.beginShow();
    placePanelImmediately();
    if (!m_panel->isVisible()) {
        AppUI::setPanelOpacity(*m_panel, 0);
        // Shown without activation: the focus stays in the field dictation types into.
        m_panel->show();
    }
    m_panel->raise();
    m_fades.fadeIn(weak_from_this(), panelOpacity());
    emitPlacementIfChanged();
}

void DictationPillService::hide()
{
    const auto& visibleWarning = m_microphoneWarningState.visibleWarning;
    if (visibleWarning && effectivePillMode() == DictationPillMode::showAlways
        && isMicrophoneWarningEligible(m_currentDictationState, DictationPillMode::showAlways,
                                       m_panel ? m_panel->viewModel().currentTooltip() : std::nullopt)) {
        m_periphery->applyMicrophoneWarningEligibility(*visibleWarning);
        return;
    }
    m_audioLevelTask.cancel();
    stopPositionMonitor();
    if (m_warningPanel)
        m_periphery->hideMicrophoneWarningPanel();
    if (!isPanelVisible()) {
        m_logger.debug("hide: panel already hidden - ignored");
        return;
    }
    m_logger.info("hide: panel dismissing");
    m_fades.fadeOut(weak_from_this(), panelOpacity(), [this] {
        m_panel->hide();
        m_panel->setDictationState(DictationFlow::DictationState::idle());
        m_panel->setAudioLevel(0);
        emitPlacementIfChanged();
    });
}

} // namespace vorela
