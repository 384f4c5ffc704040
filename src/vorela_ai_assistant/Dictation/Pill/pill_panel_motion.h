#pragma once
// The pill panel's animations, frame by frame on the clock: the glide to a new place on the same
// screen (eased, given up when the user takes the pill) and the opacity fades of showing and
// hiding. A new glide or fade replaces the running one. Main thread.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QPointF>

#include <functional>
#include <memory>

namespace vorela {

class PillPanelMotion
{
public:
    static constexpr fdn::Duration frame = std::chrono::milliseconds(16);
    // A move within one screen glides there over this time.
    static constexpr fdn::Duration moveDuration = std::chrono::milliseconds(200);

    struct Glide
    {
        // The user holds the pill: the glide ends where it is.
        std::function<bool()> isHeld;
        std::function<void(QPointF)> moveTo;
        // The last frame: the panel goes to the target itself.
        std::function<void(QPointF)> arrive;
    };

    explicit PillPanelMotion(fdn::Clock& clock) : m_clock(clock) {}

    bool isGliding() const { return m_isGliding; }
    // The callbacks run only while `owner` lives.
    void glide(std::weak_ptr<const void> owner, QPointF start, QPointF target, Glide glide);
    void stopGlide();
    // Opacity from `start` to `target` over `duration`; `completion` after the last frame.
    void fade(std::weak_ptr<const void> owner, double start, double target, fdn::Duration duration,
              std::function<void(double)> setOpacity, std::function<void()> completion);
    void stopFade() { m_fadeTask.cancel(); }

private:
    // Calls `step` every frame with the elapsed share of `duration` (last with 1) until it answers
    // false, the slot is cancelled or the owner is gone.
    void animateFrames(fdn::TaskSlot& slot, std::weak_ptr<const void> owner, fdn::Duration duration,
                       std::function<bool(double share)> step);

    fdn::Clock& m_clock;
    fdn::TaskSlot m_fadeTask;
    fdn::TaskSlot m_glideTask;
    bool m_isGliding = false;
};

} // namespace vorela
