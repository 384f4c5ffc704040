#pragma once
// Keys pressed and the pointer moved on GNOME's compositor from a test.

#include "Foundation/testing/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPoint>
#include <QProcess>

#include <cstring>
#include <initializer_list>

namespace Platform::Input::testing {

// Keys (evdev codes) and the pointer through mutter's own remote desktop service, the one way
// GNOME lets a test press keys. Mutter ends the session when this connection leaves the bus.
class MutterKeys
{
public:
    ~MutterKeys()
    {
        if (!m_session.isEmpty())
            call(m_session, QStringLiteral("Stop"));
    }

    bool start()
    {
        const QDBusMessage created = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                          QStringLiteral("CreateSession"), {},
                                          QStringLiteral("org.gnome.Mutter.RemoteDesktop"));
        if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty())
            return false;
        m_session = qvariant_cast<QDBusObjectPath>(created.arguments().first()).path();
        // movePointerTo finds the pointer by pushing it into the top-left corner, where GNOME
        // Shell's hot corner would open the overview: turned off, as a user may.
        QProcess::execute(QStringLiteral("gsettings"),
                          {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-hot-corners"), QStringLiteral("false")});
        if (call(m_session, QStringLiteral("Start")).type() != QDBusMessage::ReplyMessage)
            return false;
        // A new virtual keyboard loses its first key: a lone Shift takes that place.
        type({evLeftShift}, {evLeftShift});
        fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(200));
        return true;
    }

    // `press` pressed in order, then `release`.
    void type(std::initializer_list<int> press, std::initializer_list<int> release)
    {
        for (const int key : press)
            call(m_session, QStringLiteral("NotifyKeyboardKeycode"), {uint(key), true});
        for (const int key : release)
            call(m_session, QStringLiteral("NotifyKeyboardKeycode"), {uint(key), false});
    }

    // The pointer to `point` of the screen: pushed against its top-left corner first (the session
    // moves it only by steps, unaccelerated), then stepped there.
    void movePointerTo(QPoint point)
    {
        motion(-100000, -100000);
        motion(point.x(), point.y());
    }

    // A left click where the pointer is.
    void click()
    {
        constexpr int btnLeft = 0x110;
        call(m_session, QStringLiteral("NotifyPointerButton"), {btnLeft, true});
        call(m_session, QStringLiteral("NotifyPointerButton"), {btnLeft, false});
    }

    static constexpr int evEsc = 1;
    static constexpr int evTab = 15;
    static constexpr int evLeftCtrl = 29;
    static constexpr int evLeftShift = 42;
    static constexpr int evZ = 44;
    static constexpr int evLeftAlt = 56;
    static constexpr int evSpace = 57;
    static constexpr int evF4 = 62;
    static constexpr int evHome = 102;
    static constexpr int evEnd = 107;
    static constexpr int evK = 37;

    // The evdev code of a lower-case letter, as a PC keyboard's letter rows run; 0 for any other.
    static int letterCode(QChar letter)
    {
        static const struct
        {
            const char* letters;
            int first;
        } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
        for (const auto& row : rows)
            if (const char* at = std::strchr(row.letters, letter.toLatin1()); at && letter.unicode() != 0)
                return row.first + int(at - row.letters);
        return 0;
    }

private:
    void motion(double dx, double dy) { call(m_session, QStringLiteral("NotifyPointerMotionRelative"), {dx, dy}); }

    static QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments = {},
                             const QString& interface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"))
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path,
                                                              interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    }

    QString m_session;
};

} // namespace Platform::Input::testing
