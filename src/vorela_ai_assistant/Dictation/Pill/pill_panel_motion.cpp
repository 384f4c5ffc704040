#include "Dictation/Pill/pill_panel_motion.h"

#include "Foundation/executor.h"

#include <algorithm>

namespace vorela {

void PillPanelMotion::animateFrames(fdn::TaskSlot& slot, std::weak_ptr<const void> owner, fdn::Duration duration,
                                    std::function<bool(double share)> step)
{
    fdn::Clock* clock = &m_clock;
    slot.replace(fdn::mainExecutor(),
                 [owner, clock, duration, step = std::move(step)](std::stop_token token) -> QCoro::Task<void> {
                     const auto began = clock->continuousNow();
                     double share = 0;
                     while (share < 1.0) {
                         co_await clock->sleepContinuous(frame, token);
                         auto alive = owner.lock();
                         if (!alive || token.stop_requested())
                             co_return;
                         share = std::min(1.0,
                                          std::chrono::duration<double>(clock->continuousNow() - began) / duration);
                         if (!step(share))
                             co_return;
                     }
                 });
}

void PillPanelMotion::glide(std::weak_ptr<const void> owner, QPointF start, QPointF target, Glide glide)
{
    m_isGliding = true;
    animateFrames(m_glideTask, std::move(owner), moveDuration,
                  [this, start, target, glide = std::move(glide)](double share) {
        if (glide.isHeld()) {
            m_isGliding = false;
            return false;
        }
        if (share >= 1.0) {
            m_isGliding = false;
            glide.arrive(target);
            return false;
        }
        const double eased = share * share * (3 - 2 * share);
        glide.moveTo(start + (target - start) * eased);
        return true;
    });
}

void PillPanelMotion::stopGlide()
{
    m_glideTask.cancel();
    m_isGliding = false;
}

void PillPanelMotion::fade(std::weak_ptr<const void> owner, double start, double target, fdn::Duration duration,
                           std::function<void(double)> setOpacity, std::function<void()> completion)
{
    animateFrames(
        m_fadeTask, std::move(owner), duration,
        [start, target, setOpacity = std::move(setOpacity), completion = std::move(completion)](double share) {
        setOpacity(start + (target - start) * share);
        if (share >= 1.0 && completion)
            completion();
        return true;
        });
}

} // namespace vorela
