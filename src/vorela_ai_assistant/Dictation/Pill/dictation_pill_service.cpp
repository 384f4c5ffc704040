#include "Dictation/Pill/dictation_pill_service.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Settings/dictation_user_settings.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <cmath>

namespace vorela {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using IdleKind = DictationIdleContext::Kind;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString modeText(const std::optional<DictationPillMode>& mode)
{
    return mode ? DictationFlow::rawValue(*mode) : QStringLiteral("nil");
}

bool isIdleError(const DictationState& state, DictationError error)
{
    return state == DictationState::idle(DictationIdleContext::error(error));
}

// Rounds halves away from zero, as the analytics want whole points.
QString roundedText(double value)
{
    return QString::number(static_cast<long long>(std::round(value)));
}

} // namespace

std::shared_ptr<DictationPillService> DictationPillService::create(DictationPillServices services)
{
    return std::make_shared<DictationPillService>(Private{}, std::move(services));
}

DictationPillService::DictationPillService(Private, DictationPillServices services) : m_services(std::move(services)) {}

DictationPillService::~DictationPillService()
{
    if (m_isObserving)
        DictationFlow::PillPositionBounds::setIsInFullScreenSpace({});
}

void DictationPillService::setPeriphery(std::unique_ptr<DictationPillPeriphery> periphery)
{
    m_periphery = periphery ? std::move(periphery) : std::make_unique<DictationPillPeriphery>();
}

std::shared_ptr<MainShellCoordinator> DictationPillService::mainShellCoordinator()
{
    if (!m_mainShellCoordinator && m_services.mainShellCoordinator)
        m_mainShellCoordinator = m_services.mainShellCoordinator();
    return m_mainShellCoordinator;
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
    pill.hasCustomPosition = m_customOrigin.has_value();
    // The clamp chooses from the same screens and dock band as the placement.
    std::shared_ptr<PillDesktop> desktop = m_services.desktop;
    pill.setScreenSource([weak] {
        auto self = weak.lock();
        return self ? self->pillScreens() : DictationFlow::PillScreens{};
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

void DictationPillService::handleStopTapped()
{
    m_logger.info(QStringLiteral("Pill stop clicked: coordinatorState=") + stateText());
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    fdn::spawn(fdn::mainExecutor(), [dictation]() -> QCoro::Task<void> {
        co_await dictation->stopDictation(DictationStopMethod::stopButton);
    });
}

void DictationPillService::handleCancelTapped()
{
    m_logger.info(QStringLiteral("Pill close clicked: coordinatorState=") + stateText());
    m_services.dictation->cancelDictation();
}

void DictationPillService::startDictationFromPill(const QString& blockedLine)
{
    bool open = m_isOnboardingHostActive;
    if (!open && m_services.accessibility) {
        m_services.accessibility->recheck();
        open = m_services.accessibility->accessGranted();
    }
    if (open) {
        m_services.dictation->startDictation(DictationActivationMode::handsFree, DictationTrigger::click);
        return;
    }
    m_logger.info(blockedLine);
    if (auto shell = mainShellCoordinator()) {
        if (auto window = shell->mainWindowController())
            window->showWindow();
    }
}

void DictationPillService::handleMicTapped()
{
    m_logger.info(QStringLiteral("Pill mic clicked: coordinatorState=") + stateText());
    startDictationFromPill(
        QStringLiteral("Pill mic click blocked - accessibility permission missing; routing to permission modal"));
}

void DictationPillService::handleTryAgainTapped()
{
    m_logger.info(QStringLiteral("Pill no-speech try again clicked: coordinatorState=") + stateText());
    startDictationFromPill(
        QStringLiteral("Pill try again click blocked - accessibility permission missing; routing to permission modal"));
}

void DictationPillService::handleUndoTapped()
{
    m_logger.info(QStringLiteral("Pill undo clicked: coordinatorState=") + stateText());
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    fdn::spawn(fdn::mainExecutor(), [dictation]() -> QCoro::Task<void> { co_await dictation->undoCancellation(); });
}

void DictationPillService::handleOpenSoundSettingsTapped()
{
    m_logger.info("Pill open sound settings clicked (no microphone available)");
    m_services.system->openSoundInputSettings();
}

void DictationPillService::handleOpenSpeechModelSettingsTapped()
{
    m_logger.info("Pill download Vorela On Device clicked: routing to Models page");
    openModelsPage();
}

void DictationPillService::handleOpenSpeechRecognitionSettingsTapped()
{
    m_logger.info("Pill open Speech Recognition settings clicked");
    m_services.system->openSpeechRecognitionSettings();
}

void DictationPillService::handleCopyTextTapped()
{
    m_logger.info("Pill copy text clicked");
    if (m_pendingCopyText && !m_pendingCopyText->trimmed().isEmpty()) {
        m_services.system->copyToClipboard(*m_pendingCopyText);
        m_pendingCopyText.reset();
    }
    startTimer(m_transientDisplayTask, copyFeedbackDuration, [](DictationPillService& self) {
        self.panel().setCurrentTooltip(std::nullopt);
        self.periphery().syncMicrophoneWarningPanel();
    });
}

void DictationPillService::handleRetryTranscriptionTapped()
{
    m_logger.info("Pill retry transcription clicked");
    if (!m_retrySessionId) {
        m_logger.warning("Retry tapped but no session ID available");
        return;
    }
    std::shared_ptr<PillDictationControl> dictation = m_services.dictation;
    const QUuid id = *m_retrySessionId;
    fdn::spawn(fdn::mainExecutor(),
               [dictation, id]() -> QCoro::Task<void> { co_await dictation->retryTranscription(id); });
}

void DictationPillService::handleReportProblemTapped()
{
    m_logger.info(QStringLiteral("Pill report problem clicked: coordinatorState=") + stateText());
    m_services.system->showReportProblem(m_reportProblemSessionId);
}

void DictationPillService::handleDragFinished(QPointF origin)
{
    m_logger.info(QStringLiteral("Pill drag finished at %1, %2").arg(origin.x()).arg(origin.y()));
    m_customOrigin = origin;
    if (m_panel)
        m_panel->hasCustomPosition = true;
    repositionPanel();
    persistCustomOrigin(DictationFlow::DictationPillStoredOrigin::encode(origin, primaryGeometry(), panelHeight()));
    const auto onScreen = screen(origin);
    m_storedOriginScreenId = onScreen ? std::optional(displayID(*onScreen)) : std::nullopt;
    // The stored form's coordinates, so the numbers match the setting.
    const auto stored = DictationFlow::DictationPillStoredOrigin::encode(origin, primaryGeometry(), panelHeight());
    const double x = stored.size() == 2 ? stored[0] : origin.x();
    const double y = stored.size() == 2 ? stored[1] : origin.y();
    logAnalyticsEvent(
        QStringLiteral("Dictation Pill Moved"),
        {{QStringLiteral("x"), roundedText(x)},
         {QStringLiteral("y"), roundedText(y)},
         {QStringLiteral("screen_id"),
          m_storedOriginScreenId ? QString::number(*m_storedOriginScreenId) : QStringLiteral("unknown")}});
}

void DictationPillService::handleFrameMoved(QPointF origin)
{
    followPillMove(origin, false);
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
    showMainWindowRoute(AppRoute::dictation());
}

void DictationPillService::handleWarningDismissed()
{
    m_logger.info("Pill warning dismissed");
    m_periphery->dismissMicrophoneWarningByUser();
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
        auto handle = [](DictationPillService& self, const auto& event) { self.handleStateEvent(event); };
        co_await fdn::forEachWhileAlive(weak, std::move(events), token, handle);
    });

    const auto settings = m_services.dictationSettings ? m_services.dictationSettings() : nullptr;
    if (settings) {
        auto modes = settings->pillMode;
        m_pillModeObserveTask.replace(fdn::mainExecutor(), [weak, modes](std::stop_token token) -> QCoro::Task<void> {
            auto values = modes->stream();
            auto apply = [](DictationPillService& self, const auto& mode) {
                self.m_pillMode = mode;
                self.refreshVisibility();
            };
            co_await fdn::forEachWhileAlive(weak, std::move(values), token, apply);
        });
        auto origins = settings->pillOrigin;
        m_pillOriginObserveTask.replace(
            fdn::mainExecutor(), [weak, origins](std::stop_token token) -> QCoro::Task<void> {
                auto values = origins->stream();
                auto apply = [](DictationPillService& self, const auto& stored) { self.applyStoredOrigin(stored); };
                co_await fdn::forEachWhileAlive(weak, std::move(values), token, apply);
            });
    }

    m_periphery->observeConfiguredMicrophone();
    m_periphery->observeMicrophonePickerSelection();
    m_periphery->startMicrophoneInventoryObservation();
    refreshInstructionText();

    if (settings) {
        const auto watchShortcut = [weak](fdn::TaskSlot& slot, SettingPtr<ShortcutSetting> setting) {
            slot.replace(fdn::mainExecutor(), [weak, setting](std::stop_token token) -> QCoro::Task<void> {
                auto values = setting->stream();
                auto refresh = [](DictationPillService& self, const auto&) { self.refreshInstructionText(); };
                co_await fdn::forEachWhileAlive(weak, std::move(values), token, refresh);
            });
        };
        watchShortcut(m_holdShortcutObserveTask, settings->holdToDictateShortcut);
        watchShortcut(m_handsFreeShortcutObserveTask, settings->handsFreeShortcut);
    }

    DictationFlow::PillPositionBounds::setIsInFullScreenSpace([weak] {
        auto self = weak.lock();
        return self && self->m_isInFullScreenSpace;
    });
    refreshFullScreenSpace();
    refreshDockAutohide();

    m_screenParamsObserver = m_services.desktop->onScreensChanged([weak] {
        if (auto self = weak.lock()) {
            if (self->isPanelVisible())
                self->placePanelImmediately();
            self->scheduleStrandedOriginCheck();
            self->nudgePositionMonitor();
        }
    });
    m_dockPrefObserver = m_services.desktop->onDockPreferencesChanged([weak] {
        if (auto self = weak.lock()) {
            self->startTimer(self->m_dockPrefTask, dockPreferencesDelay, [](DictationPillService& s) {
                s.refreshDockAutohide();
                if (s.isPanelVisible())
                    s.repositionPanel();
                s.nudgePositionMonitor();
            });
        }
    });
    m_spaceChangeObserver = m_services.desktop->onActiveSpaceChanged([weak] {
        if (auto self = weak.lock()) {
            self->startTimer(self->m_spaceChangeTask, activeSpaceDelay, [](DictationPillService& s) {
                if (s.isPanelVisible())
                    s.repositionPanel();
                s.nudgePositionMonitor();
            });
        }
    });
    // Another window raised over the pill: the check raises it back at once.
    m_stackingObserver = m_services.desktop->onStackingChanged([weak] {
        if (auto self = weak.lock())
            self->nudgePositionMonitor();
    });
    m_pointerObserver = m_services.desktop->onPointerMoved([weak] {
        if (auto self = weak.lock())
            self->notePointerMoved();
    });
}

void DictationPillService::handleStateEvent(const DictationStateEvent& event)
{
    m_currentSessionId = m_services.dictation->activeSessionId();
    const DictationState& state = event.state;
    if (state == DictationState::idle() || state == DictationState::idle(DictationIdleContext::noSpeech()))
        m_pendingCopyText.reset();
    else if (state == DictationState::idle(DictationIdleContext::copyOffer()))
        m_pendingCopyText = event.snapshot.lastTranscription;

    const bool transcriptionFailed = isIdleError(state, DictationError::transcriptionFailed);
    if (isIdleError(state, DictationError::startFailed) || transcriptionFailed)
        m_reportProblemSessionId = event.snapshot.sessionId;
    else
        m_reportProblemSessionId.reset();
    if (transcriptionFailed) {
        m_retrySessionId = event.snapshot.sessionId;
        m_logger.info(
            QStringLiteral("Retry session ID captured: ")
            + (m_retrySessionId ? m_retrySessionId->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("nil")));
    } else {
        m_retrySessionId.reset();
    }
    m_periphery->maybeShowInterruptedBanner(event);
    handleStateChange(state);
}

void DictationPillService::applyStoredOrigin(const std::vector<double>& stored)
{
    if (m_panel && m_panel->isDragging())
        return;
    const auto decoded = DictationFlow::DictationPillStoredOrigin::decode(stored, primaryGeometry(), panelHeight());
    if (decoded == m_customOrigin)
        return;
    m_customOrigin = decoded;
    if (m_panel)
        m_panel->hasCustomPosition = decoded.has_value();
    m_logger.info(QStringLiteral("Pill origin setting applied: ")
                  + (stored.size() == 2 && decoded ? QStringLiteral("%1, %2").arg(stored[0]).arg(stored[1])
                                                   : QStringLiteral("default")));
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
    for (fdn::TaskSlot* slot : {&m_accessibilityObserveTask, &m_pillModeObserveTask, &m_pillOriginObserveTask,
                                &m_strandedOriginCheckTask, &m_holdShortcutObserveTask, &m_handsFreeShortcutObserveTask,
                                &m_instructionTask, &m_dockPrefTask, &m_spaceChangeTask})
        slot->cancel();
    m_periphery->stopMicrophoneObservation();
    DictationFlow::PillPositionBounds::setIsInFullScreenSpace({});
    m_screenParamsObserver = {};
    m_dockPrefObserver = {};
    m_spaceChangeObserver = {};
    m_stackingObserver = {};
    m_pointerObserver = {};
    m_pointerScreen.reset();
    m_periphery->resetMicrophoneWarning();
    ++m_visibilityTransitionID;
    m_isPanelFadeOutInFlight = false;
    m_fadeTask.cancel();
    stopGlide();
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

fdn::AsyncStream<std::optional<PillPlacement>> DictationPillService::placementUpdates()
{
    auto [stream, continuation] = fdn::makeStream<std::optional<PillPlacement>>(fdn::Buffering::unbounded());
    const QUuid id = QUuid::createUuid();
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    continuation.onTermination([weak, id](fdn::Termination) {
        fdn::mainExecutor().post([weak, id] {
            if (auto self = weak.lock())
                self->m_placementContinuations.erase(id);
        });
    });
    fdn::mainExecutor().post([weak, id, continuation] {
        auto self = weak.lock();
        if (!self) {
            continuation.finish();
            return;
        }
        if (continuation.isTerminated())
            return;
        self->m_placementContinuations.emplace(id, continuation);
        continuation.yield(self->currentPlacement());
    });
    return std::move(stream);
}

std::optional<PillPlacement> DictationPillService::currentPlacement() const
{
    if (!isPanelVisible())
        return std::nullopt;
    const QRectF frame(m_panel->frameOrigin(), QSizeF(m_panel->size()));
    const auto screens = m_services.desktop->screens();
    for (const auto& candidate : screens) {
        if (candidate.screen && candidate.screen == m_panel->screen())
            return PillPlacement{candidate, frame};
    }
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.intersects(frame))
            return PillPlacement{candidate, frame};
    }
    if (auto primary = m_services.desktop->primaryScreen())
        return PillPlacement{*primary, frame};
    return std::nullopt;
}

void DictationPillService::emitPlacementIfChanged()
{
    if (m_placementContinuations.empty())
        return;
    const auto placement = currentPlacement();
    if (placement == m_lastEmittedPlacement)
        return;
    m_lastEmittedPlacement = placement;
    for (auto& [id, continuation] : m_placementContinuations)
        continuation.yield(placement);
}

} // namespace vorela
