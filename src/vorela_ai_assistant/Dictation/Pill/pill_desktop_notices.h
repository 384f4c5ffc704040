#pragma once
// The desktop's notices the pill follows while it is observed: screens changed (at once), the
// work area changed (after 0.3 s), the desktop or active window changed (after 0.1 s), the
// stacking changed and the pointer moved. A delayed notice that comes again waits anew. Main
// thread.

#include "Dictation/Pill/dictation_pill_platform.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <functional>
#include <memory>

namespace vorela {

class PillDesktopNotices
{
public:
    static constexpr fdn::Duration workAreaDelay = std::chrono::milliseconds(300);
    static constexpr fdn::Duration activeSpaceDelay = std::chrono::milliseconds(100);

    struct Hooks
    {
        std::function<void()> screensChanged;
        std::function<void()> workAreaChanged;
        std::function<void()> activeSpaceChanged;
        // Another window raised over the pill: a check raises it back.
        std::function<void()> stackingChanged;
        std::function<void()> pointerMoved;
    };

    // The hooks are called only while the owner given to start() lives.
    PillDesktopNotices(std::shared_ptr<PillDesktop> desktop, fdn::Clock& clock, Hooks hooks);

    void start(std::weak_ptr<const void> owner);
    // Ends the subscriptions and the delayed notices.
    void stop();

private:
    std::function<void()> whileAlive(std::weak_ptr<const void> owner, const std::function<void()>& hook) const;
    std::function<void()> delayed(std::weak_ptr<const void> owner, fdn::TaskSlot& slot, fdn::Duration delay,
                                  const std::function<void()>& hook);

    std::shared_ptr<PillDesktop> m_desktop;
    fdn::Clock& m_clock;
    Hooks m_hooks;
    fdn::Subscription m_screens;
    fdn::Subscription m_workArea;
    fdn::Subscription m_activeSpace;
    fdn::Subscription m_stacking;
    fdn::Subscription m_pointer;
    fdn::TaskSlot m_workAreaTask;
    fdn::TaskSlot m_activeSpaceTask;
};

} // namespace vorela
