// The secure-input state of an X11 session, read from focus events of the active window
// (_NET_ACTIVE_WINDOW) on a connection and thread of its own.
#pragma once

#include "Platform/SecureInput/secure_input_state.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Platform::SecureInput {

class X11SecureInputMonitor final : public SecureInputState
{
public:
    // Connects to `display` (the session's display when empty) on the monitor's own thread.
    explicit X11SecureInputMonitor(const char* display = nullptr);
    ~X11SecureInputMonitor() override;
    X11SecureInputMonitor(const X11SecureInputMonitor&) = delete;
    X11SecureInputMonitor& operator=(const X11SecureInputMonitor&) = delete;

    bool isActive() const override { return m_active.load(); }
    // False when no display could be reached (the state then stays off).
    bool isConnected() const { return m_connected.load(); }
    // The active window the monitor watches (0 for none); lets tests wait until it is in place.
    std::uint32_t watchedWindow() const { return m_watched.load(); }

private:
    void run(std::stop_token token, std::string display);

    std::atomic<bool> m_active{false};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint32_t> m_watched{0};
    int m_wake[2] = {-1, -1};
    std::jthread m_thread;
};

} // namespace Platform::SecureInput
