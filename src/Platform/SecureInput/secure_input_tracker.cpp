#include "Platform/SecureInput/secure_input_state.h"

#include <algorithm>

namespace Platform::SecureInput {

namespace {
// Windows a grab can leave behind stay watched at most this many at once.
constexpr std::size_t maxLingering = 16;
} // namespace

SecureInputTracker::WatchChange SecureInputTracker::activeWindowChanged(Window window)
{
    WatchChange change;
    if (window == m_activeWindow)
        return change;
    const Window previous = m_activeWindow;
    m_activeWindow = window;
    if (window != 0 && std::find(m_lingering.begin(), m_lingering.end(), window) == m_lingering.end())
        change.watch.push_back(window);
    else
        std::erase(m_lingering, window);
    if (previous == 0)
        return change;
    if (m_active) {
        m_lingering.push_back(previous);
        if (m_lingering.size() > maxLingering) {
            change.unwatch.push_back(m_lingering.front());
            m_lingering.erase(m_lingering.begin());
        }
    } else {
        change.unwatch.push_back(previous);
    }
    return change;
}

SecureInputTracker::WatchChange SecureInputTracker::focusOut(Window window, FocusMode mode)
{
    if (mode == FocusMode::ungrab)
        return ungrabbed();
    if (mode == FocusMode::grab && window != 0 && window == m_activeWindow)
        m_active = true;
    return {};
}

SecureInputTracker::WatchChange SecureInputTracker::focusIn(Window, FocusMode mode)
{
    if (mode == FocusMode::ungrab)
        return ungrabbed();
    return {};
}

SecureInputTracker::WatchChange SecureInputTracker::ungrabbed()
{
    m_active = false;
    WatchChange change;
    change.unwatch = std::exchange(m_lingering, {});
    return change;
}

} // namespace Platform::SecureInput
