#include "Dictation/Pill/dictation_pill_service.h"

#include "DictationFlow/dictation_analytics_events.h"
#include "DictationFlow/pill_layout.h"
#include "Settings/dictation_user_settings.h"

#include "Foundation/executor.h"

#include <algorithm>

namespace vorela {

using DictationFlow::DictationPillMode;
namespace Bounds = DictationFlow::PillPositionBounds;

// ---- Screens ----------------------------------------------------------------------------------

QRectF DictationPillService::primaryGeometry() const
{
    if (auto primary = m_services.desktop->primaryScreen())
        return primary->frames.geometry;
    const auto screens = m_services.desktop->screens();
    return screens.isEmpty() ? QRectF() : screens.front().frames.geometry;
}

qreal DictationPillService::panelHeight() const
{
    return m_panel ? m_panel->height() : DictationFlow::PillLayout::panelSize.height();
}

QPointF DictationPillService::screenProbe(QPointF origin) const
{
    return origin + QPointF(screenProbeX, panelHeight() - screenProbeAboveBottom);
}

DictationFlow::PillScreens DictationPillService::pillScreens() const
{
    DictationFlow::PillScreens result;
    for (const auto& s : m_services.desktop->screens())
        result.screens.push_back(s.frames);
    if (auto primary = m_services.desktop->primaryScreen())
        result.mainScreen = primary->frames;
    return result;
}

std::optional<PillScreen> DictationPillService::screen(QPointF containingOrigin) const
{
    const QPointF probe = screenProbe(containingOrigin);
    for (const auto& candidate : m_services.desktop->screens()) {
        if (candidate.frames.geometry.contains(probe))
            return candidate;
    }
    return m_services.desktop->primaryScreen();
}

// ---- Target origin ----------------------------------------------------------------------------

QPointF DictationPillService::defaultOrigin() const
{
    const QPointF pointer = m_services.desktop->pointerLocation();
    const auto screens = m_services.desktop->screens();
    std::optional<PillScreen> target;
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.contains(pointer)) {
            target = candidate;
            break;
        }
    }
    if (!target)
        target = m_services.desktop->primaryScreen();
    if (!target && !screens.isEmpty())
        target = screens.front();
    const QSizeF size = m_panel ? QSizeF(m_panel->size()) : DictationFlow::PillLayout::panelSize;
    if (!target)
        return m_panel ? m_panel->frameOrigin() : QPointF();
    std::shared_ptr<PillDesktop> desktop = m_services.desktop;
    const QRectF bounds = Bounds::allowedFrame(target->frames, Bounds::DockHandling::aware,
                                               [desktop](const QRectF& s) { return desktop->dockRect(s); });
    // Qt's origin is the top left: the panel's bottom sits the gap above the bounds' bottom.
    return {bounds.center().x() - 0.5 * size.width(), bounds.bottom() - defaultBottomGap - size.height()};
}

QPointF DictationPillService::targetOrigin() const
{
    if (!m_customOrigin)
        return defaultOrigin();
    if (!m_panel)
        return *m_customOrigin;
    return m_panel->clampedOrigin(*m_customOrigin, Bounds::DockHandling::aware);
}

// ---- Moving the pill --------------------------------------------------------------------------

void DictationPillService::refreshFullScreenSpace()
{
    bool fullScreen = false;
    const QPointF probe = m_panel && m_panel->isVisible() ? screenProbe(m_panel->frameOrigin())
                                                          : m_services.desktop->pointerLocation();
    for (const auto& candidate : m_services.desktop->screens()) {
        if (candidate.frames.geometry.contains(probe)) {
            fullScreen = m_services.desktop->isFullScreenActive(candidate.frames.geometry);
            break;
        }
    }
    m_isInFullScreenSpace = fullScreen;
}

void DictationPillService::setPanelOrigin(QPointF origin)
{
    const QPointF before = panel().frameOrigin();
    panel().setFrameOrigin(origin);
    // The panel's move callback does the follow-up when it really moved.
    if (panel().frameOrigin() == before)
        followPillMove(origin, false);
}

void DictationPillService::followPillMove(QPointF origin, bool animated)
{
    (void)animated;
    if (m_warningPanel && m_warningPanel->warning()) {
        const QPointF cardOrigin = m_periphery->microphoneWarningPanelOrigin(origin, QSizeF(m_warningPanel->size()));
        if (cardOrigin.toPoint() != m_warningPanel->position())
            m_warningPanel->setPosition(cardOrigin.toPoint());
    }
    m_periphery->repositionBluetoothTip(origin);
    emitPlacementIfChanged();
}

void DictationPillService::animateFrames(fdn::TaskSlot& slot, fdn::Duration duration,
                                         std::function<bool(DictationPillService&, double share)> step)
{
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    fdn::Clock* clock = m_services.clock;
    slot.replace(fdn::mainExecutor(),
                 [weak, clock, duration, step = std::move(step)](std::stop_token token) -> QCoro::Task<void> {
                     const auto began = clock->continuousNow();
                     double share = 0;
                     while (share < 1.0) {
                         co_await clock->sleepContinuous(fadeFrame, token);
                         auto self = weak.lock();
                         if (!self || token.stop_requested())
                             co_return;
                         share = std::min(1.0,
                                          std::chrono::duration<double>(clock->continuousNow() - began) / duration);
                         if (!step(*self, share))
                             co_return;
                     }
                 });
}

void DictationPillService::glidePanel(QPointF target)
{
    m_isRepositioning = true;
    const QPointF start = panel().frameOrigin();
    animateFrames(m_glideTask, moveDuration, [start, target](DictationPillService& self, double share) {
        // The user took the pill: the drag places it from here.
        if (self.m_panel->isDragging()) {
            self.m_isRepositioning = false;
            return false;
        }
        if (share >= 1.0) {
            self.m_isRepositioning = false;
            self.setPanelOrigin(target);
            return false;
        }
        const double eased = share * share * (3 - 2 * share);
        self.m_panel->setFrameOrigin(start + (target - start) * eased);
        return true;
    });
}

void DictationPillService::stopGlide()
{
    m_glideTask.cancel();
    m_isRepositioning = false;
}

void DictationPillService::placePanelImmediately()
{
    stopGlide();
    refreshFullScreenSpace();
    const QPointF target = targetOrigin();
    m_lastTargetOrigin = target;
    setPanelOrigin(target);
}

void DictationPillService::repositionPanel()
{
    refreshFullScreenSpace();
    const QPointF target = targetOrigin();
    m_lastTargetOrigin = target;
    const QPointF current = panel().frameOrigin();
    if (target == current) {
        stopGlide();
        followPillMove(target, false);
        return;
    }
    const auto targetScreen = screen(target);
    const auto currentScreen = screen(current);
    if (targetScreen.has_value() != currentScreen.has_value()
        || (targetScreen && currentScreen
            && !(targetScreen->screen == currentScreen->screen
                 && targetScreen->frames.geometry == currentScreen->frames.geometry))) {
        stopGlide();
        setPanelOrigin(target);
        return;
    }
    glidePanel(target);
}

// ---- Position monitor -------------------------------------------------------------------------

void DictationPillService::startPositionMonitor()
{
    m_isPositionMonitorOn = true;
    if (m_positionMonitorTask.isRunning())
        return;
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    fdn::Clock* clock = m_services.clock;
    m_positionMonitorTask.replace(fdn::mainExecutor(), [weak, clock](std::stop_token token) -> QCoro::Task<void> {
        bool acquired = false;
        while (!token.stop_requested()) {
            fdn::Duration period = positionPeriod;
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                const bool fast = self->m_isDockAutohideEnabled || self->m_isInFullScreenSpace;
                if (fast != acquired) {
                    if (fast)
                        self->m_services.desktop->acquireDockReveal();
                    else
                        self->m_services.desktop->releaseDockReveal();
                    acquired = fast;
                }
                period = fast ? fastPositionPeriod : positionPeriod;
                self->checkPosition();
                // Idle costs nothing: the desktop's notices restart the loop (nudgePositionMonitor).
                if (!fast && !self->positionNeedsPolling())
                    co_return;
            }
            co_await clock->sleepContinuous(period, token);
        }
    });
}

void DictationPillService::stopPositionMonitor()
{
    m_isPositionMonitorOn = false;
    m_services.desktop->releaseDockReveal();
    m_positionMonitorTask.cancel();
    m_pendingTargetOrigin.reset();
}

bool DictationPillService::positionNeedsPolling() const
{
    // A target waiting for its second look; the pointer crossing to another screen is a notice.
    return m_pendingTargetOrigin.has_value() || m_isRepositioning || (m_panel && m_panel->isDragging());
}

void DictationPillService::nudgePositionMonitor()
{
    if (m_isPositionMonitorOn)
        startPositionMonitor();
}

void DictationPillService::notePointerMoved()
{
    const QList<PillScreen> screens = m_services.desktop->screens();
    if (m_customOrigin || screens.size() < 2) {
        m_pointerScreen.reset();
        return;
    }
    const QPointF pointer = m_services.desktop->pointerLocation();
    std::optional<QRectF> under;
    for (const PillScreen& candidate : screens) {
        if (candidate.frames.geometry.contains(pointer)) {
            under = candidate.frames.geometry;
            break;
        }
    }
    if (under == m_pointerScreen)
        return;
    m_pointerScreen = under;
    nudgePositionMonitor();
}

void DictationPillService::checkPosition()
{
    if (!isPanelVisible() || m_panel->isDragging() || m_isRepositioning)
        return;
    // A window that bypasses the window manager goes under every window raised after it.
    m_panel->raise();
    const QPointF target = targetOrigin();
    const QPointF current = m_panel->frameOrigin();
    if (m_lastTargetOrigin == target && target == current) {
        m_pendingTargetOrigin.reset();
        return;
    }
    const auto targetScreen = screen(target);
    const auto currentScreen = screen(current);
    const bool sameScreen = (!targetScreen && !currentScreen)
        || (targetScreen && currentScreen && targetScreen->frames.geometry == currentScreen->frames.geometry
            && targetScreen->screen == currentScreen->screen);
    if (m_pendingTargetOrigin && m_pendingTargetOrigin->x() == target.x()) {
        if (m_pendingTargetOrigin->y() != target.y() && sameScreen) {
            m_pendingTargetOrigin = target;
            return;
        }
        m_pendingTargetOrigin.reset();
        repositionPanel();
        return;
    }
    if (sameScreen) {
        m_pendingTargetOrigin = target;
        return;
    }
    m_pendingTargetOrigin.reset();
    repositionPanel();
}

// ---- Show and hide ----------------------------------------------------------------------------

void DictationPillService::fadePanel(double target, fdn::Duration duration, std::function<void()> completion)
{
    if (!m_panel)
        return;
    const double start = m_panel->opacity();
    animateFrames(m_fadeTask, duration,
                  [start, target, completion = std::move(completion)](DictationPillService& self, double share) {
        self.m_panel->setOpacity(start + (target - start) * share);
        if (share >= 1.0 && completion)
            completion();
        return true;
    });
}

void DictationPillService::show()
{
    if (isPanelVisible() && m_panel->opacity() >= 1.0 && !m_isPanelFadeOutInFlight) {
        m_logger.debug("show: panel already visible - skipped");
        return;
    }
    ++m_sessionPillShowCount;
    m_isPanelFadeOutInFlight = false;
    ++m_visibilityTransitionID;
    placePanelImmediately();
    if (!m_panel->isVisible()) {
        m_panel->setOpacity(0);
        // Shown without activation: the focus stays in the field dictation types into.
        m_panel->show();
    }
    m_panel->raise();
    fadePanel(1.0, fadeInDuration, {});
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
    const int transition = ++m_visibilityTransitionID;
    m_isPanelFadeOutInFlight = true;
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    fadePanel(0.0, fadeOutDuration, [weak, transition] {
        auto self = weak.lock();
        if (!self || self->m_visibilityTransitionID != transition)
            return;
        self->m_isPanelFadeOutInFlight = false;
        self->m_panel->hide();
        self->m_panel->setDictationState(DictationFlow::DictationState::idle());
        self->m_panel->setAudioLevel(0);
        self->emitPlacementIfChanged();
    });
}

// ---- Escape -----------------------------------------------------------------------------------

void DictationPillService::installEscapeMonitor()
{
    if (m_escapeMonitor || !m_services.makeEscapeMonitor)
        return;
    m_logger.info("DictationPillService.escapeMonitor: installing");
    std::weak_ptr<DictationPillService> weak = weak_from_this();
    m_escapeMonitor = m_services.makeEscapeMonitor([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_logger.info(QStringLiteral("DictationPillService.escapeMonitor: fired coordinatorState=")
                            + self->stateText());
        self->m_services.dictation->cancelDictation();
    });
}

void DictationPillService::removeEscapeMonitor()
{
    if (!m_escapeMonitor)
        return;
    m_escapeMonitor.reset();
    m_logger.info("DictationPillService.escapeMonitor: removed");
}

// ---- Custom origin ----------------------------------------------------------------------------

void DictationPillService::persistCustomOrigin(std::vector<double> stored)
{
    auto settings = m_services.dictationSettings ? m_services.dictationSettings() : nullptr;
    if (!settings)
        return;
    auto setting = settings->pillOrigin;
    m_pillOriginWriteTask.chain(fdn::mainExecutor(), [setting, stored = std::move(stored)]() -> QCoro::Task<void> {
        // Stored, streamed to the pill-origin loop and persisted; an equal value does nothing.
        if (setting->value() != stored)
            co_await setting->set(stored);
    });
}

void DictationPillService::resetCustomOrigin(DictationFlow::PillPositionResetSource source)
{
    if (!m_customOrigin)
        return;
    m_logger.info(QStringLiteral("Pill position reset requested (source=") + DictationFlow::rawValue(source)
                  + QStringLiteral(")"));
    persistCustomOrigin(DictationFlow::DictationPillStoredOrigin::none);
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
    const auto screens = m_services.desktop->screens();
    if (!m_customOrigin || screens.isEmpty())
        return;
    const QPointF probe = screenProbe(*m_customOrigin);
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.contains(probe)) {
            m_storedOriginScreenId = displayID(candidate);
            return;
        }
    }
    if (!m_storedOriginScreenId) {
        m_logger.info("Pill origin off-bounds with no known display; leaving it to the clamp");
        return;
    }
    const quint32 id = *m_storedOriginScreenId;
    if (std::any_of(screens.begin(), screens.end(), [id](const PillScreen& s) { return displayID(s) == id; })) {
        m_logger.info(
            QStringLiteral("Pill origin off-bounds but display %1 is still attached; leaving it to the clamp").arg(id));
        return;
    }
    m_logger.info(QStringLiteral("Pill origin discarded: display %1 is no longer attached").arg(id));
    persistCustomOrigin(DictationFlow::DictationPillStoredOrigin::none);
    m_storedOriginScreenId.reset();
}

void DictationPillService::refreshDockAutohide()
{
    m_isDockAutohideEnabled = m_services.desktop->dockAutohides().value_or(true);
}

// ---- Main-window routes -----------------------------------------------------------------------

void DictationPillService::openModelsPage()
{
    if (m_isOnboardingHostActive) {
        m_logger.warning("Ignoring dictation settings request while onboarding hosts the dictation pill");
        return;
    }
    showMainWindowRoute(AppRoute::dictation());
}

void DictationPillService::openHomePage()
{
    if (m_isOnboardingHostActive) {
        m_logger.warning("Ignoring home page request while onboarding hosts the dictation pill");
        return;
    }
    showMainWindowRoute(AppRoute::home);
}

void DictationPillService::showMainWindowRoute(AppRoute route)
{
    if (auto shell = mainShellCoordinator()) {
        if (auto window = shell->mainWindowController())
            window->showWindow();
        shell->navigation().navigate(route, std::nullopt);
    }
}

} // namespace vorela
