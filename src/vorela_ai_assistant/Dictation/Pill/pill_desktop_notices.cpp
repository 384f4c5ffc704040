#include "Dictation/Pill/pill_desktop_notices.h"

#include "Foundation/executor.h"

namespace vorela {

PillDesktopNotices::PillDesktopNotices(std::shared_ptr<PillDesktop> desktop, fdn::Clock& clock, Hooks hooks)
    : m_desktop(std::move(desktop))
    , m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

std::function<void()> PillDesktopNotices::whileAlive(std::weak_ptr<const void> owner,
                                                     const std::function<void()>& hook) const
{
    return [owner, hook] {
        if (auto alive = owner.lock())
            hook();
    };
}

std::function<void()> PillDesktopNotices::delayed(std::weak_ptr<const void> owner, fdn::TaskSlot& slot,
                                                  fdn::Duration delay, const std::function<void()>& hook)
{
    fdn::Clock* clock = &m_clock;
    return [owner, &slot, clock, delay, hook] {
        if (!owner.lock())
            return;
        slot.replace(fdn::mainExecutor(), [owner, clock, delay, hook](std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleepContinuous(delay, token);
            if (token.stop_requested())
                co_return;
            if (auto alive = owner.lock())
                hook();
        });
    };
}

void PillDesktopNotices::start(std::weak_ptr<const void> owner)
{
    m_screens = m_desktop->onScreensChanged(whileAlive(owner, m_hooks.screensChanged));
    m_workArea = m_desktop->onDockPreferencesChanged(
        delayed(owner, m_workAreaTask, workAreaDelay, m_hooks.workAreaChanged));
    m_activeSpace = m_desktop->onActiveSpaceChanged(
        delayed(owner, m_activeSpaceTask, activeSpaceDelay, m_hooks.activeSpaceChanged));
    m_stacking = m_desktop->onStackingChanged(whileAlive(owner, m_hooks.stackingChanged));
    m_pointer = m_desktop->onPointerMoved(whileAlive(owner, m_hooks.pointerMoved));
}

void PillDesktopNotices::stop()
{
    m_workAreaTask.cancel();
    m_activeSpaceTask.cancel();
    m_screens = {};
    m_workArea = {};
    m_activeSpace = {};
    m_stacking = {};
    m_pointer = {};
}

} // namespace vorela
