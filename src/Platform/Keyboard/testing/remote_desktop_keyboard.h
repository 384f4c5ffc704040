// Keys typed into a Wayland session through the desktop's RemoteDesktop portal, for tests: a
// session of the test's own (keyboard only, or with a pointer), evdev key codes. A new virtual
// keyboard loses its first key: warmUp() types one that matters to nobody.
#pragma once

#include "Platform/Portal/portal_request.h"
#include "Platform/Portal/testing/remote_desktop_start.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPoint>

#include <chrono>
#include <initializer_list>

namespace Platform::Keyboard::testing {

// How many portal sessions the connection holds, as the portal's object tree shows them.
inline int portalSessionCount(QDBusConnection bus = QDBusConnection::sessionBus())
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QString::fromLatin1(Portal::desktopService),
        QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender,
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return int(reply.arguments().first().toString().count(QStringLiteral("<node name=")));
}

class RemoteDesktopKeyboard
{
public:
    static constexpr int evLeftCtrl = 29;
    static constexpr int evLeftShift = 42;
    static constexpr int evLeftAlt = 56;
    static constexpr int evJ = 36;

    explicit RemoteDesktopKeyboard(QDBusConnection bus = QDBusConnection::sessionBus()) : m_bus(bus) {}
    ~RemoteDesktopKeyboard() { Portal::closeSession(m_bus, m_session); }
    RemoteDesktopKeyboard(const RemoteDesktopKeyboard&) = delete;
    RemoteDesktopKeyboard& operator=(const RemoteDesktopKeyboard&) = delete;

    // False when the portal refuses or does not answer; `failure()` then says which step.
    bool start(bool withPointer = false)
    {
        using namespace std::chrono_literals;
        namespace PortalTesting = Portal::testing;
        const uint asked = PortalTesting::remoteDesktopKeyboard
            | (withPointer ? PortalTesting::remoteDesktopPointer : 0);
        const PortalTesting::RemoteDesktopStart started = fdn::testing::runTask(
            PortalTesting::startRemoteDesktop(m_bus, asked), {.realTime = 60s});
        m_session = started.session;
        m_failure = started.failure;
        if (m_session.isEmpty())
            return false;
        // The devices the desktop granted, which may be fewer than asked.
        if (withPointer && (started.grantedDevices & PortalTesting::remoteDesktopPointer) == 0) {
            m_failure = QStringLiteral("Start granted no pointer");
            return false;
        }
        return true;
    }

    const QString& failure() const { return m_failure; }

    void warmUp() { type({evLeftShift}, {evLeftShift}); }

    void key(int evdevCode, bool down)
    {
        using namespace std::chrono_literals;
        fdn::testing::runTask(Portal::call(
            m_bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("NotifyKeyboardKeycode"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, evdevCode, uint(down ? 1 : 0)}, 5s));
    }

    // The pointer at `at` (in the screen's logical pixels): moved far past the top left corner,
    // then on by `at`, as a relative pointer needs no screen stream. It passes the corner in a
    // moment, too short for the desktop's corner action.
    void movePointerTo(QPoint at)
    {
        pointerMotion(-10000.0, -10000.0);
        pointerMotion(at.x(), at.y());
    }
    void movePointerBy(QPoint by) { pointerMotion(by.x(), by.y()); }

    void pointerButton(bool down)
    {
        using namespace std::chrono_literals;
        constexpr int leftButton = 0x110;
        fdn::testing::runTask(Portal::call(
            m_bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("NotifyPointerButton"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, leftButton, uint(down ? 1 : 0)}, 5s));
    }

    // Presses `down` in order, then releases `up` in order.
    void type(std::initializer_list<int> down, std::initializer_list<int> up)
    {
        for (const int code : down)
            key(code, true);
        for (const int code : up)
            key(code, false);
    }

private:
    void pointerMotion(double dx, double dy)
    {
        using namespace std::chrono_literals;
        fdn::testing::runTask(Portal::call(
            m_bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("NotifyPointerMotion"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, dx, dy}, 5s));
    }

    QDBusConnection m_bus;
    QString m_session;
    QString m_failure;
};

} // namespace Platform::Keyboard::testing
