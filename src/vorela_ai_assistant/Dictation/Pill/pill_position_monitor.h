#pragma once
// Follows the pill's place while it is up: a check every 0.1 s while the dock hides itself or a
// full-screen window is up (the dock's reveal held meanwhile), every 0.25 s while a new place waits
// for its second look, otherwise only on the desktop's notices, the pointer reaching another
// screen among them. A new place on the same screen counts once two looks agree. Main thread.

#include "Dictation/Pill/dictation_pill_platform.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class PillPositionMonitor
{
public:
    static constexpr fdn::Duration fastPeriod = std::chrono::milliseconds(100);
    static constexpr fdn::Duration period = std::chrono::milliseconds(250);

    struct Hooks
    {
        // Whether the dock or a full-screen window needs the fast check.
        std::function<bool()> needsFastChecks;
        std::function<void()> check;
        // Whether the place can change with nothing announcing it.
        std::function<bool()> needsPolling;
    };

    // The hooks are called only while the owner given to start() lives.
    PillPositionMonitor(std::shared_ptr<PillDesktop> desktop, fdn::Clock& clock, Hooks hooks);

    bool isRunning() const { return m_isOn; }
    // A target waiting for its second look.
    bool isWaiting() const { return m_pendingTarget.has_value(); }

    void start(std::weak_ptr<const void> owner);
    void stop();
    // A desktop change while the pill follows its place: checks it now, polling on if needed.
    void nudge(std::weak_ptr<const void> owner);
    // The pointer moved: with more than one screen and no place of the user's, reaching another
    // screen is a notice.
    void notePointerMoved(std::weak_ptr<const void> owner, bool hasCustomOrigin);
    // Observation ended: the pointer's screen is forgotten.
    void forgetPointer() { m_pointerScreen.reset(); }

    // The pill was placed at `target`.
    void notePlaced(QPointF target) { m_lastTarget = target; }
    // Whether the pill moves to `target` now, from `current`; a first look at a new place on the
    // same screen only notes it.
    bool shouldMove(QPointF target, QPointF current, bool sameScreen);

private:
    std::shared_ptr<PillDesktop> m_desktop;
    fdn::Clock& m_clock;
    Hooks m_hooks;
    bool m_isOn = false;
    fdn::TaskSlot m_task;
    // The screen the pointer was last seen on, by its geometry.
    std::optional<QRectF> m_pointerScreen;
    std::optional<QPointF> m_lastTarget;
    std::optional<QPointF> m_pendingTarget;
};

} // namespace vorela
