// Keys typed into a Wayland session through the desktop's RemoteDesktop portal, for tests: a
// keyboard-only session of the test's own, evdev key codes. A new virtual keyboard loses its
// first key: warmUp() types one that matters to nobody.
#pragma once

#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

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

    // False when the portal refuses or does not answer.
    bool start()
    {
        using namespace std::chrono_literals;
        const QString rd = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
        const auto created = fdn::testing::runTask(
            Portal::request(m_bus, rd, QStringLiteral("CreateSession"),
                            {QVariantMap{{QStringLiteral("session_handle_token"), Portal::newToken()}}}, 0, 10s));
        m_session = created.results.value(QStringLiteral("session_handle")).toString();
        if (!created.succeeded() || m_session.isEmpty())
            return false;
        const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
        const QVariantMap keyboardOnly{{QStringLiteral("types"), uint(1)}};
        return fdn::testing::runTask(
                   Portal::request(m_bus, rd, QStringLiteral("SelectDevices"), {session, keyboardOnly}, 1, 10s))
                   .succeeded()
            && fdn::testing::runTask(
                   Portal::request(m_bus, rd, QStringLiteral("Start"), {session, QString(), QVariantMap{}}, 2, 10s))
                   .succeeded();
    }

    void warmUp() { type({evLeftShift}, {evLeftShift}); }

    void key(int evdevCode, bool down)
    {
        using namespace std::chrono_literals;
        fdn::testing::runTask(Portal::call(
            m_bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("NotifyKeyboardKeycode"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, evdevCode, uint(down ? 1 : 0)}, 5s));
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
    QDBusConnection m_bus;
    QString m_session;
};

} // namespace Platform::Keyboard::testing
