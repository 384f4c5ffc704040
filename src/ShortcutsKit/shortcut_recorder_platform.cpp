// The production platforms of the recorder and the contextual key monitor, kept apart so that
// programs which never use the session's keyboard do not link its X11 implementation.

#include "ShortcutsKit/contextual_key_monitor.h"
#include "ShortcutsKit/shortcut_recorder.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace ShortcutsKit {

namespace {

// One connection for every recorder and monitor of the process; made on first use.
std::shared_ptr<Platform::Keyboard::KeyboardLayer> sessionKeyboardLayer()
{
    static const std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard =
        Platform::Keyboard::createSessionKeyboardLayer();
    return keyboard;
}

} // namespace

ShortcutRecorderPlatform ShortcutRecorderPlatform::system(std::shared_ptr<fdn::NotificationCenter> notices)
{
    return {applicationLocalKeyMonitors(), sessionKeyboardLayer(), nullptr, nullptr, std::move(notices)};
}

ContextualKeyMonitorPlatform ContextualKeyMonitorPlatform::system()
{
    // Until the desktop names an active application, Qt's own state tells whether one of our
    // windows has the focus.
    static const auto watch = std::make_shared<FrontmostApplicationWatch>(
        Platform::systemWorkspaceApplicationNotifications(), QCoreApplication::applicationPid(),
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    return {applicationLocalKeyMonitors(), sessionKeyboardLayer(), [] { return watch->isOwnApplicationFrontmost(); }};
}

} // namespace ShortcutsKit
