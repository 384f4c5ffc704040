// The portal keyboard's session against a RemoteDesktop portal of our own on the test's session
// bus, on a connection and thread of its own as the desktop's would be.
#include "Platform/Input/keyboard_input.h"
#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;

namespace {

using Code = Platform::Portal::Response::Code;

class FakeRemoteDesktopPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeRemoteDesktopPortal(QDBusConnection bus) : m_bus(bus) {}
    // Restore tokens (version 2) would be kept in the user's files.
    uint version() const { return 1; }

    // The answers of CreateSession and Start from now on, counted afresh: the first
    // `endedCreates` (`endedStarts`) are "ended".
    void answer(int endedCreates, int endedStarts, Code laterStarts)
    {
        std::lock_guard lock(m_mutex);
        m_creates = m_starts = m_keys = 0;
        m_endedCreates = endedCreates;
        m_endedStarts = endedStarts;
        m_laterStarts = laterStarts;
    }
    int creates() const
    {
        std::lock_guard lock(m_mutex);
        return m_creates;
    }
    int keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        std::lock_guard lock(m_mutex);
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/s%1").arg(++m_creates);
        const Code code = m_creates <= m_endedCreates ? Code::ended : Code::success;
        return respond(options, code, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options)
    {
        return respond(options, Code::success, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options)
    {
        std::lock_guard lock(m_mutex);
        const Code code = ++m_starts <= m_endedStarts ? Code::ended : m_laterStarts;
        return respond(options, code, {{QStringLiteral("devices"), uint(1)}});
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath&, const QVariantMap&, int, uint) { countKey(); }
    void NotifyKeyboardKeysym(const QDBusObjectPath&, const QVariantMap&, int, uint) { countKey(); }

private:
    void countKey()
    {
        std::lock_guard lock(m_mutex);
        ++m_keys;
    }
    // Answered before the reply, as a fast backend does.
    QDBusObjectPath respond(const QVariantMap& options, Code code, const QVariantMap& results)
    {
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << uint(code) << results;
        m_bus.send(signal);
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    mutable std::mutex m_mutex;
    int m_endedCreates = 0;
    int m_endedStarts = 0;
    Code m_laterStarts = Code::success;
    int m_creates = 0;
    int m_starts = 0;
    int m_keys = 0;
};

class PortalKeyboardStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_portalBus.isConnected()) << "no session bus";
        portal.moveToThread(&m_portalThread);
        m_portalThread.start();
        ASSERT_TRUE(m_portalBus.registerService(QString::fromLatin1(Platform::Portal::desktopService)));
        ASSERT_TRUE(m_portalBus.registerObject(QString::fromLatin1(Platform::Portal::desktopPath), &portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }
    void TearDown() override
    {
        m_portalBus.unregisterObject(QString::fromLatin1(Platform::Portal::desktopPath));
        m_portalBus.unregisterService(QString::fromLatin1(Platform::Portal::desktopService));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        m_portalThread.quit();
        m_portalThread.wait();
    }

    bool type()
    {
        const std::unique_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeWaylandKeyboardInput();
        return fdn::testing::runTask(input->perform({Platform::Input::KeyAction::type(QStringLiteral("a"))}),
                                     {.realTime = 15s});
    }

    QThread m_portalThread;
    QDBusConnection m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("fake-portal"));
    FakeRemoteDesktopPortal portal{m_portalBus};
};

// A backend activated a moment before answers "ended" while it starts: the keyboard asks again
// with a fresh session, for a few seconds; "cancelled" is the user's refusal, asked once.
TEST_F(PortalKeyboardStartTest, aStartingBackendIsAskedAgainForAWhileAndARefusalIsNot)
{
    const struct
    {
        const char* name;
        int endedCreates;
        int endedStarts;
        Code laterStarts;
        bool typed;
        int minCreates;
        int maxCreates;
    } cases[] = {
        {"created after two ended answers", 2, 0, Code::success, true, 3, 3},
        {"started after two ended answers", 0, 2, Code::success, true, 3, 3},
        {"a cancelled start", 0, 0, Code::cancelled, false, 1, 1},
        {"a backend that never starts", 1000, 0, Code::success, false, 3, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal.answer(c.endedCreates, c.endedStarts, c.laterStarts);
        EXPECT_EQ(type(), c.typed);
        EXPECT_GE(portal.creates(), c.minCreates);
        EXPECT_LE(portal.creates(), c.maxCreates);
        EXPECT_EQ(portal.keys() > 0, c.typed);
    }
}

} // namespace

#include "portal_keyboard_start_test.moc"
