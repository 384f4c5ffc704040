#include "AppUI/window_release.h"

#include <QQmlEngine>
#include <QWindow>

namespace AppUI {

struct WindowRelease::State
{
    Options options;
    fdn::TaskHandle<void> pending;
};

WindowRelease::WindowRelease() : WindowRelease(Options{}) {}

WindowRelease::WindowRelease(Options options) : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

void WindowRelease::letGo(QWindow* window)
{
    if (window) {
        window->hide();
        window->deleteLater();
    }
    returnFreedMemoryLater();
}

void WindowRelease::letGo(std::unique_ptr<QWindow> window)
{
    if (window) {
        window->hide();
        window.reset();
    }
    returnFreedMemoryLater();
}

void WindowRelease::returnFreedMemoryLater()
{
    m_state->pending.cancel();
    fdn::Clock& clock = m_state->options.clock ? *m_state->options.clock : fdn::defaultClock();
    // The return holds the state, not the owner: it comes after the owner went too.
    m_state->pending = clock.after(m_state->options.delay, [state = m_state] {
        state->pending = {};
        if (QQmlEngine* engine = state->options.engine) {
            engine->collectGarbage();
            engine->trimComponentCache();
        }
        if (const std::function<void()>& returnFreedHeap = state->options.returnFreedHeap)
            returnFreedHeap();
    });
}

void WindowRelease::cancel()
{
    m_state->pending.cancel();
    m_state->pending = {};
}

} // namespace AppUI
