#pragma once
// Launch builds no window before it has said ready and armed the shortcuts: a window costs a third
// of a second on a software renderer (the GL stack's loading, the root view). The first window,
// onboarding's or (on X11) the signed-in main one, waits for its turn, which comes once the
// delayed starts are done and the event loop has then first waited for events.

#include <functional>
#include <memory>
#include <vector>

namespace vorela {

// Runs the window's building it is given now or later, once.
using WindowSchedule = std::function<void(std::function<void()> build)>;

class FirstWindowTurn : public std::enable_shared_from_this<FirstWindowTurn>
{
public:
    // Runs `build` when the turn comes, in the order asked; at once once it has come.
    void whenDue(std::function<void()> build);
    // The turn comes the next time the event loop waits (at once without an event loop).
    void comeWhenIdle();
    bool hasCome() const { return m_come; }

    // `whenDue` as the function the window owners are given.
    WindowSchedule schedule();

private:
    void come();

    bool m_come = false;
    bool m_coming = false;
    std::vector<std::function<void()>> m_waiting;
};

// Runs `start` once a shown window's pending first frame is drawn (a window with
// "firstFramePending" set), at once without one, and after 2 s at the latest.
void afterPendingFirstFrame(const std::function<void()>& start);

} // namespace vorela
