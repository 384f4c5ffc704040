#include "Platform/Workspace/linux_workspace_notifications.h"

#include "Foundation/actor.h"

#include <QDBusConnection>

namespace Platform {

LinuxWorkspaceNotifications::LinuxWorkspaceNotifications()
{
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // Desktops announce their screen saver under the shared name, GNOME under its own.
    QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    QDBusConnection::sessionBus().connect(QStringLiteral("org.gnome.ScreenSaver"),
                                          QStringLiteral("/org/gnome/ScreenSaver"),
                                          QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                          this, SLOT(screenSaverActiveChanged(bool)));
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    }
}

void LinuxWorkspaceNotifications::prepareForSleep(bool sleeping)
{
    post(sleeping ? WorkspaceNotification::willSleep : WorkspaceNotification::didWake);
}

void LinuxWorkspaceNotifications::screenSaverActiveChanged(bool active)
{
    post(active ? WorkspaceNotification::screensDidSleep : WorkspaceNotification::screensDidWake);
}

void LinuxWorkspaceNotifications::applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    post(active ? WorkspaceNotification::applicationDidBecomeActive
                : WorkspaceNotification::applicationDidResignActive);
}

std::shared_ptr<WorkspaceNotifications> systemWorkspaceNotifications()
{
    fdn::MainActor::assertIsolated();
    // Never destroyed: its bus connections must not be torn down after the application object.
    static const auto* const notifications = new std::shared_ptr<WorkspaceNotifications>(
        std::make_shared<LinuxWorkspaceNotifications>());
    return *notifications;
}

} // namespace Platform
