// The portal keyboard layer against the desktop's own GlobalShortcuts portal in a Wayland
// session: keys typed through the RemoteDesktop portal fire the tap's shortcut, press and release.
#include "Platform/Keyboard/portal_keyboard_layer.h"

#include "Platform/Keyboard/testing/desktop_shortcut_names.h"
#include "Platform/Keyboard/testing/remote_desktop_keyboard.h"
#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QStringList>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// One shortcut of a session an earlier version made, as the portal takes it (sa{sv}).
struct FormerShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FormerShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FormerShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(FormerShortcut)
using namespace Platform::Keyboard;

namespace {

using Keys = Platform::Keyboard::testing::RemoteDesktopKeyboard;

constexpr int evSpace = 57;

// The shortcuts of the layer's session, as the desktop lists them to their owner (this process).
int shortcutCount(QDBusConnection bus)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender
        + QStringLiteral("/Vorela");
    try {
        const auto listed = fdn::testing::runTask(Platform::Portal::request(
            bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("ListShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariantMap{}}, 1, 5s));
        const QDBusArgument shortcuts = listed.results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
        int count = 0;
        shortcuts.beginArray();
        while (!shortcuts.atEnd()) {
            shortcuts.beginStructure();
            QString id;
            QVariantMap properties;
            shortcuts >> id >> properties;
            shortcuts.endStructure();
            ++count;
        }
        shortcuts.endArray();
        return count;
    } catch (const Platform::Portal::PortalError&) {
        // Between two sessions there is none to list.
        return 0;
    }
}

TEST(PortalKeyboardLayerOnWayland, TheDesktopsSettingsListEachShortcutByWhatItDoes)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const auto layer = createPortalKeyboardLayer(bus);
    ASSERT_TRUE(layer->canCreateTaps()) << layer->unavailableReason();
    auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", {});
    ASSERT_TRUE(tap);
    const Combination read{0, CarbonMask::control | CarbonMask::option};
    const Combination dictate{49, CarbonMask::control | CarbonMask::option};
    tap->setCombinationDescriptions({{read, "Read the selection aloud"}, {dictate, "Dictate while the keys are held"}});
    tap->setConsumedCombinations({read, dictate});
    const std::map<QString, QString> expected{
        {QStringLiteral("CTRL+ALT+A"), QStringLiteral("Read the selection aloud")},
        {QStringLiteral("CTRL+ALT+SPACE"), QStringLiteral("Dictate while the keys are held")}};
    std::map<QString, QString> names;
    if (!fdn::testing::waitUntil(
            [&] {
        return (names = Platform::Keyboard::testing::desktopShortcutNames(QStringLiteral("Vorela"))) == expected;
            },
            10s)) {
        ADD_FAILURE() << "the desktop's shortcut settings list another set";
        for (const auto& [id, name] : names)
            std::fprintf(stderr, "  %s: \"%s\"\n", qPrintable(id), qPrintable(name));
    }
    // And the keys that set each off are the ones the desktop bound: their own.
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return layer->sessionTrigger(read) == SessionTrigger{}; }, 5s));
    EXPECT_EQ(layer->sessionTrigger(Combination{63, 0}).kind, SessionTrigger::Kind::none);
}

// The desktop's entry of an earlier version, named after its session's token, still holds the
// keys once its session is gone: without it being cleared, the second start of the program gets
// no trigger for its read shortcut.
TEST(PortalKeyboardLayerOnWayland, AnEarlierVersionsEntryGivesUpItsKeysAndEveryStartHasItsTriggers)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QVariantMap read;
    read.insert(QStringLiteral("description"), QStringLiteral("Read the selection aloud"));
    read.insert(QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+A"));
    qDBusRegisterMetaType<FormerShortcut>();
    qDBusRegisterMetaType<QList<FormerShortcut>>();
    const QList<FormerShortcut> former{FormerShortcut{QStringLiteral("CTRL+ALT+A"), read}};
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("vorela_shortcuts1"));
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(former));
    const auto created = fdn::testing::runTask(
        Platform::Portal::request(bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                  QStringLiteral("CreateSession"), {options}, 0, 5s));
    ASSERT_TRUE(created.succeeded());
    Platform::Portal::closeSession(bus, created.results.value(QStringLiteral("session_handle")).toString());
    // As a user has it: that version is gone. The close is not awaited, and under load the desktop
    // still held the entry's keys as the program's first start cleaned it up, which then removed
    // nothing.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [] { return !Platform::Keyboard::testing::desktopComponentActive(QStringLiteral("vorela_shortcuts1")); }, 10s));
    ASSERT_FALSE(Platform::Keyboard::testing::desktopShortcutNames(QStringLiteral("vorela_shortcuts1")).empty());

    const Combination combination{0, CarbonMask::control | CarbonMask::option};
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const auto layer = createPortalKeyboardLayer(bus);
        ASSERT_TRUE(layer->canCreateTaps()) << layer->unavailableReason();
        auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", {});
        ASSERT_TRUE(tap);
        tap->setCombinationDescriptions({{combination, "Read the selection aloud"}});
        tap->setConsumedCombinations({combination});
        ASSERT_TRUE(fdn::testing::waitUntil(
            [] { return !Platform::Keyboard::testing::desktopShortcutNames(QStringLiteral("Vorela")).empty(); }, 10s));
        // Until the session's triggers are listed its own keys are assumed: a trigger taken
        // away shows once they are in.
        EXPECT_FALSE(
            fdn::testing::waitUntil([&] { return !(layer->sessionTrigger(combination) == SessionTrigger{}); }, 2s))
            << "the read shortcut has no trigger";
    }
    EXPECT_TRUE(Platform::Keyboard::testing::desktopShortcutNames(QStringLiteral("vorela_shortcuts1")).empty());
}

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
    ASSERT_TRUE(
        fdn::testing::waitUntil([&] { return Platform::Keyboard::testing::portalSessionCount(bus) == 1; }, 10s));

    Keys keyboard(bus);
    ASSERT_TRUE(keyboard.start()) << keyboard.failure().toStdString();
    keyboard.warmUp();
    // The desktop binds the chord a while after the session exists (seconds under load): press it
    // whole until it comes through, then start from nothing.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        keyboard.type({Keys::evLeftCtrl, Keys::evLeftAlt, Keys::evJ}, {Keys::evJ, Keys::evLeftAlt, Keys::evLeftCtrl});
        return fdn::testing::waitUntil([&] { return count() >= 6; }, 1s);
        },
        20s))
        << "the desktop never bound the chord";
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !layer->isKeyDown(38); }, 2s));
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    keyboard.type({Keys::evLeftCtrl, Keys::evLeftAlt, Keys::evJ}, {});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return count() >= 3; }, 5s)) << "no activation";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen.back().type, EventType::keyDown);
        EXPECT_EQ(seen.back().keyCode, 38);
        EXPECT_EQ(carbonModifiersOf(seen.back().flags), CarbonMask::control | CarbonMask::option);
    }
    // Still held: nothing more until the key comes up.
    EXPECT_TRUE(layer->isKeyDown(38));
    keyboard.type({}, {Keys::evJ, Keys::evLeftAlt, Keys::evLeftCtrl});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return count() >= 6; }, 5s)) << "no deactivation";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[3].type, EventType::keyUp);
        EXPECT_EQ(seen[3].keyCode, 38);
        EXPECT_EQ(seen.back().type, EventType::flagsChanged);
        EXPECT_EQ(seen.back().flags, 0u);
        EXPECT_EQ(seen.size(), 6u);
        seen.clear();
    }

    // A new set: the session is made again in the same place, and its new chord fires too.
    tap->setConsumedCombinations(
        {{38, CarbonMask::control | CarbonMask::option}, {49, CarbonMask::control | CarbonMask::option}});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return shortcutCount(bus) == 2; }, 10s));
    keyboard.type({Keys::evLeftCtrl, Keys::evLeftAlt, evSpace}, {evSpace, Keys::evLeftAlt, Keys::evLeftCtrl});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return count() >= 6; }, 5s)) << "no activation after the new set";
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[2].type, EventType::keyDown);
    EXPECT_EQ(seen[2].keyCode, 49);
}

} // namespace
