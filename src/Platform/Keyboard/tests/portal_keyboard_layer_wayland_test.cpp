// The portal keyboard layer against the desktop's own GlobalShortcuts portal in a Wayland
// session: keys typed through the RemoteDesktop portal fire the tap's shortcut, press and release.
#include "Platform/Keyboard/portal_keyboard_layer.h"

#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;
using namespace Platform::Keyboard;

namespace {

constexpr char remoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
// evdev key codes.
constexpr int evLeftCtrl = 29;
constexpr int evLeftAlt = 56;
constexpr int evLeftShift = 42;
constexpr int evJ = 36;

QString ourSessionsPath(const QDBusConnection& bus)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender;
}

// How many portal sessions this connection holds, as the portal's object tree shows them.
int sessionCount(QDBusConnection bus)
{
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QString::fromLatin1(Platform::Portal::desktopService), ourSessionsPath(bus),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return int(reply.arguments().first().toString().count(QStringLiteral("<node name=")));
}

// A keyboard-only RemoteDesktop session of the test's own.
class VirtualKeyboard
{
public:
    explicit VirtualKeyboard(QDBusConnection bus) : m_bus(bus) {}
    ~VirtualKeyboard() { Platform::Portal::closeSession(m_bus, m_session); }

    void start()
    {
        const QString rd = QString::fromLatin1(remoteDesktop);
        const auto created = fdn::testing::runTask(Platform::Portal::request(
            m_bus, rd, QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("session_handle_token"), Platform::Portal::newToken()}}}, 0, 10s));
        ASSERT_TRUE(created.succeeded());
        m_session = created.results.value(QStringLiteral("session_handle")).toString();
        const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
        ASSERT_TRUE(fdn::testing::runTask(
                        Platform::Portal::request(m_bus, rd, QStringLiteral("SelectDevices"),
                                                  {session, QVariantMap{{QStringLiteral("types"), uint(1)}}}, 1, 10s))
                        .succeeded());
        ASSERT_TRUE(fdn::testing::runTask(Platform::Portal::request(m_bus, rd, QStringLiteral("Start"),
                                                                    {session, QString(), QVariantMap{}}, 2, 10s))
                        .succeeded());
    }

    void key(int evdevCode, bool down)
    {
        fdn::testing::runTask(Platform::Portal::call(
            m_bus, QString::fromLatin1(remoteDesktop), QStringLiteral("NotifyKeyboardKeycode"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, evdevCode, uint(down ? 1 : 0)}, 5s));
    }

private:
    QDBusConnection m_bus;
    QString m_session;
};

TEST(PortalKeyboardLayerOnWayland, TheDesktopsShortcutFiresOnPressAndRelease)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    const auto layer = createPortalKeyboardLayer(bus);
    ASSERT_TRUE(layer->canCreateTaps()) << layer->unavailableReason();

    std::mutex mutex;
    std::vector<KeyEvent> seen;
    auto count = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    TapHandlers handlers;
    handlers.onEvent = [&](const KeyEvent& event) {
        std::lock_guard lock(mutex);
        seen.push_back(event);
    };
    auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", handlers);
    ASSERT_TRUE(tap);
    tap->setConsumedCombinations({{38, CarbonMask::control | CarbonMask::option}});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return sessionCount(bus) == 1; }, 10s));

    VirtualKeyboard keyboard(bus);
    keyboard.start();
    if (::testing::Test::HasFatalFailure())
        return;
    // A new virtual keyboard loses its first key.
    keyboard.key(evLeftShift, true);
    keyboard.key(evLeftShift, false);

    keyboard.key(evLeftCtrl, true);
    keyboard.key(evLeftAlt, true);
    keyboard.key(evJ, true);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return count() >= 3; }, 5s)) << "no activation";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen.back().type, EventType::keyDown);
        EXPECT_EQ(seen.back().keyCode, 38);
        EXPECT_EQ(carbonModifiersOf(seen.back().flags), CarbonMask::control | CarbonMask::option);
    }
    // Still held: nothing more until the key comes up.
    EXPECT_TRUE(layer->isKeyDown(38));
    keyboard.key(evJ, false);
    keyboard.key(evLeftAlt, false);
    keyboard.key(evLeftCtrl, false);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return count() >= 6; }, 5s)) << "no deactivation";
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[3].type, EventType::keyUp);
    EXPECT_EQ(seen[3].keyCode, 38);
    EXPECT_EQ(seen.back().type, EventType::flagsChanged);
    EXPECT_EQ(seen.back().flags, 0u);
    EXPECT_EQ(seen.size(), 6u);
}

} // namespace
