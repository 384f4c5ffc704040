#include "Dictation/Pill/pill_fade_transitions.h"

namespace vorela {

void PillFadeTransitions::beginShow()
{
    ++m_showCount;
    m_isFadeOutInFlight = false;
    ++m_transitionId;
}

void PillFadeTransitions::fadeIn(std::weak_ptr<const void> owner, Opacity opacity)
{
    m_motion.fade(std::move(owner), opacity.read(), 1.0, fadeInDuration, std::move(opacity.set), {});
}

void PillFadeTransitions::fadeOut(std::weak_ptr<const void> owner, Opacity opacity, std::function<void()> hidden)
{
    const int transition = ++m_transitionId;
    m_isFadeOutInFlight = true;
    // The motion calls back only while the owner, and so this part, lives.
    m_motion.fade(std::move(owner), opacity.read(), 0.0, fadeOutDuration, std::move(opacity.set),
                  [this, transition, hidden = std::move(hidden)] {
        if (m_transitionId != transition)
            return;
        m_isFadeOutInFlight = false;
        hidden();
    });
}

void PillFadeTransitions::cancel()
{
    ++m_transitionId;
    m_isFadeOutInFlight = false;
    m_motion.stopFade();
}

} // namespace vorela
