#pragma once
// The pill panel's show and hide over time: a show fades the panel in and overrides a running
// fade-out; a hide fades it out and hides it after the last frame unless a newer transition came
// meanwhile. The shows of one dictation session are counted. Main thread.

#include "Dictation/Pill/pill_panel_motion.h"

#include "Foundation/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vorela {

class PillFadeTransitions
{
public:
    static constexpr fdn::Duration fadeInDuration = std::chrono::milliseconds(50);
    static constexpr fdn::Duration fadeOutDuration = std::chrono::milliseconds(120);

    // The panel's opacity, read and set.
    struct Opacity
    {
        std::function<double()> read;
        std::function<void(double)> set;
    };

    explicit PillFadeTransitions(PillPanelMotion& motion) : m_motion(motion) {}

    // A show would change nothing for the visible panel at `opacity`: it is opaque and not
    // fading out.
    bool isShown(double opacity) const { return opacity >= 1.0 && !m_isFadeOutInFlight; }
    // A show begins (counted); a running fade-out no longer hides the panel.
    void beginShow();
    // The callbacks run only while `owner` lives.
    void fadeIn(std::weak_ptr<const void> owner, Opacity opacity);
    // `hidden` runs after the fade's last frame unless a newer transition came meanwhile.
    void fadeOut(std::weak_ptr<const void> owner, Opacity opacity, std::function<void()> hidden);
    // The running transition is dropped.
    void cancel();

    // A new dictation session: its shows are counted from zero.
    void startSession() { m_showCount = 0; }
    int showCount() const { return m_showCount; }
    int transitionId() const { return m_transitionId; }
    bool isFadeOutInFlight() const { return m_isFadeOutInFlight; }

private:
    PillPanelMotion& m_motion;
    int m_transitionId = 0;
    bool m_isFadeOutInFlight = false;
    int m_showCount = 0;
};

} // namespace vorela
