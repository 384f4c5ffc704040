#pragma once
// How an owner lets its windows go for good and gives back the memory they freed: a window's
// scene, its render thread and its code are much of what the program holds, and the allocator
// keeps what they free under blocks still in use until told. Main thread.

#include "Foundation/clock.h"
#include "Foundation/heap.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;
class QWindow;

namespace AppUI {

// A copy shares its original's return: a window let go through either is the same release.
class WindowRelease
{
public:
    struct Options
    {
        // None: the system's.
        fdn::Clock* clock = nullptr;
        // From the last let-go to the return: past the windows' deferred deletions and their
        // scenes'.
        fdn::Duration delay = std::chrono::seconds(1);
        // The engine the windows were built in and others share, which keeps a closed window's
        // script objects and compiled components until told: its garbage is collected and what
        // no window uses dropped first. None: left as it is.
        QPointer<QQmlEngine> engine{};
        // None: no heap is handed back.
        std::function<void()> returnFreedHeap = fdn::returnFreedHeapToSystem;
    };

    WindowRelease();
    explicit WindowRelease(Options options);

    // Hidden now and deleted on a later turn: it may be running a handler of its own.
    void letGo(QWindow* window);
    // Held by the owner alone and running nothing of its own: hidden and deleted now.
    void letGo(std::unique_ptr<QWindow> window);
    // `delay` from now (from the last let-go), the engine's garbage and the freed heap go back;
    // each let-go asks for it. For what the owner let go otherwise too.
    void returnFreedMemoryLater();
    // A window is built again (what the closed ones freed is in use soon), or the owner goes
    // while what it asked to be told of the return reads it: no return for what went before. A
    // return not cancelled still comes once the owner went.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace AppUI
