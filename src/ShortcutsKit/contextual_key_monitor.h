#pragma once

// Watches for one key while some piece of interface is on screen (Escape to dismiss a floating
// panel), without a global shortcut or an event tap: a listen-only view of the session's keys
// for other applications, and the application's own key monitor, which may swallow the key.
// Main thread only.

#include "ShortcutsKit/local_key_monitor.h"

#include "Foundation/value.h"

#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Workspace/workspace_applications.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace ShortcutsKit {

namespace ContextualKey {
inline constexpr int escape = 53;
inline constexpr int returnKey = 36;
inline constexpr int space = 49;
} // namespace ContextualKey

// Whether this process's application is the frontmost one, from the desktop's activation
// notices; `fallback` answers until the first notice.
class FrontmostApplicationWatch
{
public:
    FrontmostApplicationWatch(const std::shared_ptr<Platform::WorkspaceApplicationNotifications>& notifications,
                              qint64 ownPid, std::function<bool()> fallback);

    bool isOwnApplicationFrontmost() const;

private:
    std::function<bool()> m_fallback;
    std::shared_ptr<std::optional<bool>> m_own = std::make_shared<std::optional<bool>>();
    fdn::Subscription m_subscription;
};

struct ContextualKeyMonitorPlatform
{
    std::shared_ptr<LocalKeyMonitors> localMonitors;
    // Its listen-only view is the monitor of other applications' keys.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    // While true the listen-only view leaves the key to the application's own monitor.
    std::function<bool()> ownApplicationIsFrontmost;

    // The application's key events, the session's keyboard layer and the desktop's notices.
    static ContextualKeyMonitorPlatform system();
};

class ContextualKeyMonitor
{
public:
    ContextualKeyMonitor(int keyCode, bool consumesLocalEvent, std::function<void()> handler,
                         ContextualKeyMonitorPlatform platform = ContextualKeyMonitorPlatform::system());
    ~ContextualKeyMonitor();
    ContextualKeyMonitor(const ContextualKeyMonitor&) = delete;
    ContextualKeyMonitor& operator=(const ContextualKeyMonitor&) = delete;

    // Installs both monitors, once.
    void start();
    // Removes the installed monitors; a later start() installs fresh ones.
    void stop();
    bool isStarted() const { return m_isStarted; }

private:
    const int m_keyCode;
    const bool m_consumesLocalEvent;
    const std::function<void()> m_handler;
    const ContextualKeyMonitorPlatform m_platform;
    std::unique_ptr<Platform::Keyboard::KeyboardSubscription> m_globalMonitor;
    std::optional<fdn::Subscription> m_localMonitor;
    bool m_isStarted = false;
};

} // namespace ShortcutsKit
