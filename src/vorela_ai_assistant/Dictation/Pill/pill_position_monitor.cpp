#include "Dictation/Pill/pill_position_monitor.h"

#include "Foundation/executor.h"

namespace vorela {

PillPositionMonitor::PillPositionMonitor(std::shared_ptr<PillDesktop> desktop, fdn::Clock& clock, Hooks hooks)
    : m_desktop(std::move(desktop))
    , m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

void PillPositionMonitor::start(std::weak_ptr<const void> owner)
{
    m_isOn = true;
    if (m_task.isRunning())
        return;
    fdn::Clock* clock = &m_clock;
    m_task.replace(fdn::mainExecutor(), [this, owner, clock](std::stop_token token) -> QCoro::Task<void> {
        bool acquired = false;
        while (!token.stop_requested()) {
            fdn::Duration wait = period;
            {
                auto alive = owner.lock();
                if (!alive)
                    co_return;
                const bool fast = m_hooks.needsFastChecks();
                if (fast != acquired) {
                    if (fast)
                        m_desktop->acquireDockReveal();
                    else
                        m_desktop->releaseDockReveal();
                    acquired = fast;
                }
                wait = fast ? fastPeriod : period;
                m_hooks.check();
                // Idle costs nothing: the desktop's notices restart the loop (nudge).
                if (!fast && !m_hooks.needsPolling())
                    co_return;
            }
            co_await clock->sleepContinuous(wait, token);
        }
    });
}

void PillPositionMonitor::stop()
{
    m_isOn = false;
    m_desktop->releaseDockReveal();
    m_task.cancel();
    m_pendingTarget.reset();
}

void PillPositionMonitor::nudge(std::weak_ptr<const void> owner)
{
    if (m_isOn)
        start(std::move(owner));
}

void PillPositionMonitor::notePointerMoved(std::weak_ptr<const void> owner, bool hasCustomOrigin)
{
    const QList<PillScreen> screens = m_desktop->screens();
    if (hasCustomOrigin || screens.size() < 2) {
        m_pointerScreen.reset();
        return;
    }
    const QPointF pointer = m_desktop->pointerLocation();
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
    nudge(std::move(owner));
}

bool PillPositionMonitor::shouldMove(QPointF target, QPointF current, bool sameScreen)
{
    if (m_lastTarget == target && target == current) {
        m_pendingTarget.reset();
        return false;
    }
    if (m_pendingTarget && m_pendingTarget->x() == target.x()) {
        if (m_pendingTarget->y() != target.y() && sameScreen) {
            m_pendingTarget = target;
            return false;
        }
        m_pendingTarget.reset();
        return true;
    }
    if (sameScreen) {
        m_pendingTarget = target;
        return false;
    }
    m_pendingTarget.reset();
    return true;
}

} // namespace vorela
