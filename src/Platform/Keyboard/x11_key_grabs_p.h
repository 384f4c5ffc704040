#pragma once

// An X11 tap's grab thread: its loop over the grab connection, and each activation of our
// passive grabs decided there, a combination's press or another key pressed during the hold a
// swallowed one starts (swallowed, or given back to its window). The flush thread is its
// watchdog: it gives back an activation left undecided for 50 ms, as the grab thread may be the
// one that is late.

#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/x11_grab_connection_p.h"
#include "Platform/Keyboard/x11_tap_signals_p.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Platform::Keyboard::X11 {

class KeyGrabs
{
public:
    // `handlers` (the tap's: shouldConsume, onDisabledByTimeout) outlive this.
    KeyGrabs(TapSignals& signals, std::string threadName, const TapHandlers& handlers);
    KeyGrabs(const KeyGrabs&) = delete;
    KeyGrabs& operator=(const KeyGrabs&) = delete;

    // Before the grab thread starts.
    bool open(const std::string& displayName) { return m_connection.open(displayName); }
    void setUp(int xiOpcode) { m_connection.setUp(xiOpcode); }

    // Grabs `combinations` in place of the last ones and returns those another client holds that
    // were not reported yet; `grabbed` hears the X keycodes held then, under the grab lock.
    std::vector<Combination> setConsumedCombinations(const std::vector<Combination>& combinations,
                                                     const std::function<void(std::set<int>)>& grabbed);
    Window grabWindow() const;
    int grabConnectionErrors() const;
    std::optional<std::chrono::nanoseconds> lastAnswerLatency() const;

    // The grab thread's body, until the tap stops.
    void grabLoop();
    // The flush thread's: `timeout` (ms, -1 for none) cut to the pending activation's deadline,
    // if one is sooner.
    int untilActivationDeadline(int timeout) const;
    // The flush thread's: gives back an activation the grab thread has not decided within 50 ms
    // (its consume decision is late; the keys typed meanwhile wait for it) and reports it.
    void answerOverdueActivation();
    // Once the threads ended: an undecided press is the window's; a hold ends with the tap.
    void release();

private:
    void handleGrabEvent(XEvent& event, std::unique_lock<std::mutex>& lock);

    TapSignals& m_signals;
    const std::string m_threadName;
    const TapHandlers& m_handlers;

    // Grab connection state, under m_grabMutex.
    mutable std::mutex m_grabMutex;
    GrabConnection m_connection;
    std::set<Combination> m_reportedUnavailable;
    std::uint64_t m_activationCount = 0;
    std::uint64_t m_activation = 0;
    XKeyEvent m_activationPress{};
    std::chrono::steady_clock::time_point m_activationStarted;
    // The pending activation's deadline (steady clock ticks), 0 without one; read unlocked by
    // the flush thread to time its poll.
    std::atomic<std::int64_t> m_activationDeadline{0};
    std::chrono::steady_clock::duration m_lastAnswerLatency{};
};

} // namespace Platform::Keyboard::X11
