// The portal keyboard layer against a GlobalShortcuts portal of our own on the test's private
// session bus, on a connection of its own as the desktop's would be.
#include "Platform/Keyboard/portal_keyboard_layer.h"
#include "Platform/Keyboard/tap_thread_name.h"

#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/wait_until.h"

#include "fake_global_shortcuts_portal.h"

#include <QDBusMetaType>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

using namespace std::chrono_literals;
// Each wait ends as soon as the fake portal's answer arrives; the bound only has to outlast a
// loaded machine.
constexpr auto busAnswer = 15s;
using namespace Platform::Keyboard;

namespace {

using namespace testing_portal;

// What a tap's handlers saw, from its thread.
struct Seen
{
    std::mutex mutex;
    std::vector<KeyEvent> events;
    std::vector<Combination> unavailable;
    std::vector<std::string> threads;

    // The events as typed; their stamps are checked apart: set and strictly increasing, so that the
    // order a chord's keys went down in survives the threads they take later.
    std::vector<KeyEvent> take()
    {
        std::lock_guard lock(mutex);
        std::vector<KeyEvent> taken = std::exchange(events, {});
        for (KeyEvent& e : taken) {
            EXPECT_GT(e.timestampNs, lastStamp) << "a stamp out of order";
            lastStamp = e.timestampNs;
            e.timestampNs = 0;
        }
        return taken;
    }
    std::uint64_t lastStamp = 0;
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

constexpr int ctrlAlt = CarbonMask::control | CarbonMask::option;
const std::uint64_t ctrlFlags = EventFlag::control | EventFlag::leftControl;
const std::uint64_t altFlags = EventFlag::option | EventFlag::leftOption;

KeyEvent event(EventType type, int keyCode, std::uint64_t flags)
{
    return KeyEvent{type, keyCode, flags, false, 0, 0};
}

class PortalKeyboardLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<FakeShortcut>();
        qDBusRegisterMetaType<QList<FakeShortcut>>();
        ASSERT_TRUE(m_portalBus.isConnected()) << "no session bus";
        portal.moveToThread(&m_portalThread);
        m_portalThread.start();
        ASSERT_TRUE(m_portalBus.registerService(QString::fromLatin1(desktopService)));
        ASSERT_TRUE(m_portalBus.registerObject(QString::fromLatin1(desktopPath), &portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }
    void TearDown() override
    {
        m_portalBus.unregisterObject(QString::fromLatin1(desktopPath));
        m_portalBus.unregisterService(QString::fromLatin1(desktopService));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        m_portalThread.quit();
        m_portalThread.wait();
    }

    std::unique_ptr<EventTap> startTap(KeyboardLayer& layer)
    {
        TapHandlers handlers;
        handlers.onEvent = [seen = &seen](const KeyEvent& e) {
            std::lock_guard lock(seen->mutex);
            seen->events.push_back(e);
            seen->threads.push_back(currentTapThreadName());
        };
        handlers.onGrabUnavailable = [seen = &seen](const Combination& c) { seen->unavailable.push_back(c); };
        return layer.startEventTap("ShortcutsKit.MainEventTap", handlers);
    }

    bool waitForSessions(std::size_t count)
    {
        return fdn::testing::waitUntil([&] { return portal.created().size() >= count; }, busAnswer);
    }

    QThread m_portalThread;
    QDBusConnection m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("fake-portal"));
    FakeGlobalShortcutsPortal portal{m_portalBus};
    Seen seen;
};

// Out of processes the tap's thread cannot start: no tap comes, and at once (the start waited for
// that thread for good); one starts once threads can start again.
TEST_F(PortalKeyboardLayerTest, OutOfProcessesNoTapComesAndOneStartsOnceThreadsCan)
{
    const auto layer = createPortalKeyboardLayer();
    ASSERT_TRUE(layer->canCreateTaps());
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        EXPECT_EQ(startTap(*layer), nullptr);
        EXPECT_GE(budget.refused(), 1);
    }
    EXPECT_NE(startTap(*layer), nullptr);
}

TEST_F(PortalKeyboardLayerTest, ACombinationIsRegisteredAndItsActivationTypedAsModifiersThenKey)
{
    const auto layer = createPortalKeyboardLayer();
    ASSERT_TRUE(layer->canCreateTaps());
    EXPECT_EQ(layer->unavailableReason(), "");
    auto tap = startTap(*layer);
    ASSERT_TRUE(tap);
    const Combination j{38, ctrlAlt};
    tap->setConsumedCombinations({j});
    ASSERT_TRUE(waitForSessions(1));
    ASSERT_EQ(portal.created()[0].shortcuts.size(), 1);
    EXPECT_EQ(portal.created()[0].shortcuts[0].id, QStringLiteral("CTRL+ALT+J"));
    EXPECT_EQ(portal.created()[0].shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+ALT+J"));
    // Signals of a session that is not the tap's, or of a shortcut it has not, are not its keys.
    portal.signal("Activated", QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"),
                  QStringLiteral("CTRL+ALT+J"));
    portal.signal("Activated", portal.created()[0].handle, QStringLiteral("CTRL+ALT+K"));
    portal.signal("Activated", portal.created()[0].handle, QStringLiteral("CTRL+ALT+J"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return seen.count() >= 3; }, busAnswer));
    EXPECT_EQ(seen.take(),
              (std::vector<KeyEvent>{event(EventType::flagsChanged, KeyCode::leftControl, ctrlFlags),
                                     event(EventType::flagsChanged, KeyCode::leftOption, ctrlFlags | altFlags),
                                     event(EventType::keyDown, 38, ctrlFlags | altFlags)}));
    // Held: the key state says so, which keeps stale-key checks quiet during a hold.
    EXPECT_TRUE(layer->isKeyDown(38));
    EXPECT_EQ(layer->currentFlags(), ctrlFlags | altFlags);

    portal.signal("Deactivated", portal.created()[0].handle, QStringLiteral("CTRL+ALT+J"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return seen.count() >= 3; }, busAnswer));
    EXPECT_EQ(seen.take(),
              (std::vector<KeyEvent>{event(EventType::keyUp, 38, ctrlFlags | altFlags),
                                     event(EventType::flagsChanged, KeyCode::leftOption, ctrlFlags),
                                     event(EventType::flagsChanged, KeyCode::leftControl, 0)}));
    EXPECT_FALSE(layer->isKeyDown(38));
    EXPECT_EQ(layer->currentFlags(), 0u);
    EXPECT_LT(layer->secondsSinceLastKeyboardEvent(), 3.0);
    {
        std::lock_guard lock(seen.mutex);
        for (const std::string& thread : seen.threads)
            EXPECT_EQ(thread, "ShortcutsKit.MainEventTap");
    }
}

TEST_F(PortalKeyboardLayerTest, ANewSetReplacesTheSessionAndLetsGoOfWhatTheOldOneHeld)
{
    const auto layer = createPortalKeyboardLayer();
    auto tap = startTap(*layer);
    ASSERT_TRUE(tap);
    const Combination j{38, ctrlAlt};
    const Combination space{49, ctrlAlt};
    const Combination fnSpace{49, CarbonMask::fn};
    tap->setConsumedCombinations({j});
    ASSERT_TRUE(waitForSessions(1));
    portal.signal("Activated", portal.created()[0].handle, QStringLiteral("CTRL+ALT+J"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return seen.count() >= 3; }, busAnswer));
    seen.take();

    // The hot keys join the consumed ones; what the portal cannot express is reported, once.
    tap->setConsumedCombinations({space, fnSpace});
    tap->setHotKeyCombinations({j});
    tap->setHotKeyCombinations({j});
    // One session after the other holds what was asked for last; each one before it is closed.
    auto idsOfLast = [&] {
        std::set<QString> ids;
        const auto created = portal.created();
        for (const FakeShortcut& shortcut : created.back().shortcuts)
            ids.insert(shortcut.id);
        return ids;
    };
    const std::set<QString> wanted{QStringLiteral("CTRL+ALT+J"), QStringLiteral("CTRL+ALT+SPACE")};
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return idsOfLast() == wanted; }, busAnswer));
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        const auto created = portal.created();
        return std::all_of(created.begin(), created.end() - 1, [](const auto& c) { return c.session->closed.load(); });
        },
        busAnswer));
    EXPECT_FALSE(portal.created().back().session->closed);
    EXPECT_EQ(seen.unavailable, std::vector<Combination>{fnSpace});
    // The held J was let go when its session went.
    EXPECT_EQ(seen.take(),
              (std::vector<KeyEvent>{event(EventType::keyUp, 38, ctrlFlags | altFlags),
                                     event(EventType::flagsChanged, KeyCode::leftOption, ctrlFlags),
                                     event(EventType::flagsChanged, KeyCode::leftControl, 0)}));

    // The desktop keeps the user's triggers by the session's token: each session has the same.
    for (const auto& created : portal.created())
        EXPECT_TRUE(created.handle.endsWith(QStringLiteral("/Vorela"))) << created.handle.toStdString();

    // A disabled tap delivers nothing.
    const QString current = portal.created().back().handle;
    tap->setEnabled(false);
    EXPECT_FALSE(tap->isEnabled());
    portal.signal("Activated", current, QStringLiteral("CTRL+ALT+SPACE"));
    portal.signal("Deactivated", current, QStringLiteral("CTRL+ALT+SPACE"));
    EXPECT_FALSE(fdn::testing::waitUntil([&] { return seen.count() > 0; }, 300ms));
    tap->setEnabled(true);
    EXPECT_TRUE(tap->isEnabled());
    portal.signal("Activated", current, QStringLiteral("CTRL+ALT+J"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return seen.count() >= 3; }, busAnswer));
    EXPECT_EQ(seen.take().back(), event(EventType::keyDown, 38, ctrlFlags | altFlags));

    tap->stop();
    tap->stop();
    EXPECT_FALSE(tap->isEnabled());
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return portal.created().back().session->closed.load(); }, busAnswer));
}

TEST_F(PortalKeyboardLayerTest, TheRecorderRecordsTheTriggerChosenInTheDesktopsSettings)
{
    const auto layer = createPortalKeyboardLayer();
    // What the recording shortcut was given before counts only once chosen again.
    portal.setTrigger(QStringLiteral("record-shortcut"), QStringLiteral("Ctrl+Alt+J"));
    std::vector<KeyEvent> recorded;
    // As typed; the stamps are the taps' test's.
    auto grab = layer->grabKeyboard([&](KeyEvent e) {
        e.timestampNs = 0;
        recorded.push_back(e);
    });
    ASSERT_TRUE(grab);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !portal.boundSessions().empty(); }, busAnswer));
    EXPECT_EQ(portal.boundSessions()[0], portal.created()[0].handle);
    EXPECT_TRUE(recorded.empty());

    portal.shortcutsChanged(portal.created()[0].handle,
                            {{QStringLiteral("record-shortcut"),
                              {{QStringLiteral("trigger_description"), QStringLiteral("Meta+Shift+A")}}}});
    const std::uint64_t shiftFlags = EventFlag::shift | EventFlag::leftShift;
    const std::uint64_t metaFlags = EventFlag::command | EventFlag::leftCommand;
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return recorded.size() >= 6; }, busAnswer));
    EXPECT_EQ(recorded,
              (std::vector<KeyEvent>{
                  event(EventType::flagsChanged, KeyCode::leftShift, shiftFlags),
                  event(EventType::flagsChanged, KeyCode::leftCommand, shiftFlags | metaFlags),
                  event(EventType::keyDown, 0, shiftFlags | metaFlags),
                  event(EventType::keyUp, 0, shiftFlags | metaFlags),
                  event(EventType::flagsChanged, KeyCode::leftCommand, shiftFlags),
                  event(EventType::flagsChanged, KeyCode::leftShift, 0),
              }));
    grab.reset();
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return portal.created()[0].session->closed.load(); }, busAnswer));
}

TEST_F(PortalKeyboardLayerTest, TheDesktopListsEachShortcutByWhatItDoesAndItsTriggerIsTheOneTheDesktopGave)
{
    const auto layer = createPortalKeyboardLayer();
    auto tap = startTap(*layer);
    ASSERT_TRUE(tap);
    const Combination a{0, ctrlAlt};
    const Combination space{49, ctrlAlt};
    const Combination x{7, ctrlAlt};
    const Combination fn{63, 0};
    // The desktop gave A its own keys, Space none (another program has them), X others.
    portal.setTrigger(QStringLiteral("CTRL+ALT+A"), QStringLiteral("Ctrl+Alt+A"));
    portal.setTrigger(QStringLiteral("CTRL+ALT+SPACE"), QString());
    portal.setTrigger(QStringLiteral("CTRL+ALT+X"), QStringLiteral("Meta+Shift+X"));
    EXPECT_EQ(layer->sessionTrigger(a).kind, SessionTrigger::Kind::ownKeys) << "assumed before the desktop answers";
    tap->setCombinationDescriptions({{a, "Read the selection aloud"}, {space, "Dictate while the keys are held"}});
    tap->setConsumedCombinations({a, space, x, fn});
    ASSERT_TRUE(waitForSessions(1));
    std::map<QString, QString> descriptions;
    for (const FakeShortcut& shortcut : portal.created()[0].shortcuts)
        descriptions[shortcut.id] = shortcut.properties.value(QStringLiteral("description")).toString();
    EXPECT_EQ(descriptions,
              (std::map<QString, QString>{
                  {QStringLiteral("CTRL+ALT+A"), QStringLiteral("Read the selection aloud")},
                  {QStringLiteral("CTRL+ALT+SPACE"), QStringLiteral("Dictate while the keys are held")},
                  {QStringLiteral("CTRL+ALT+X"), QStringLiteral("Vorela: CTRL+ALT+X")},
              }));

    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] { return layer->sessionTrigger(x).kind == SessionTrigger::Kind::desktopKeys; }, busAnswer));
    EXPECT_EQ(layer->sessionTrigger(x),
              (SessionTrigger{SessionTrigger::Kind::desktopKeys,
                              Combination{7, CarbonMask::command | CarbonMask::shift}, "Meta+Shift+X"}));
    EXPECT_EQ(layer->sessionTrigger(a), SessionTrigger{});
    EXPECT_EQ(layer->sessionTrigger(space).kind, SessionTrigger::Kind::none);
    // The desktop runs no shortcut of a lone key it has no trigger for.
    EXPECT_EQ(layer->sessionTrigger(fn).kind, SessionTrigger::Kind::none);

    // The user gives Space keys in the desktop's settings.
    portal.shortcutsChanged(
        portal.created()[0].handle,
        {{QStringLiteral("CTRL+ALT+SPACE"), {{QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+D")}}}});
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] { return layer->sessionTrigger(space).kind == SessionTrigger::Kind::desktopKeys; }, busAnswer));
    EXPECT_EQ(layer->sessionTrigger(space).keys, (Combination{2, ctrlAlt}));

    // A new description alone makes the session again, with it.
    tap->setCombinationDescriptions({{a, "Read the selection aloud"}, {space, "Start or stop hands-free dictation"}});
    ASSERT_TRUE(waitForSessions(2));
    for (const FakeShortcut& shortcut : portal.created()[1].shortcuts) {
        if (shortcut.id == QStringLiteral("CTRL+ALT+SPACE")) {
            EXPECT_EQ(shortcut.properties.value(QStringLiteral("description")).toString(),
                      QStringLiteral("Start or stop hands-free dictation"));
        }
    }
}

TEST_F(PortalKeyboardLayerTest, WithoutTheShortcutsPortalItSaysWhyNoTapCanBeMade)
{
    // The desktop's portal answers, but offers no global shortcuts.
    m_portalBus.unregisterObject(QString::fromLatin1(desktopPath));
    const auto layer = createPortalKeyboardLayer();
    EXPECT_FALSE(layer->canCreateTaps());
    for (const char* command : {"vorela --action read", "vorela --action screenshot", "vorela --action dictate-toggle",
                                "vorela --action pause-toggle"})
        EXPECT_NE(layer->unavailableReason().find(command), std::string::npos) << command;
    // Where the desktop binds them: its settings, or sway's configuration.
    struct Case
    {
        const char* desktop;
        const char* where;
    };
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    for (const Case& c : {Case{"GNOME", "the desktop's keyboard settings"}, Case{"sway", "bindsym Ctrl+Alt+a exec"}}) {
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_NE(layer->unavailableReason().find(c.where), std::string::npos) << c.desktop;
    }
    qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
    EXPECT_EQ(layer->sessionTrigger({0, ctrlAlt}).kind, SessionTrigger::Kind::none);
    EXPECT_EQ(layer->startEventTap("ShortcutsKit.MainEventTap", {}), nullptr);
    EXPECT_EQ(layer->grabKeyboard([](const KeyEvent&) {}), nullptr);
}

} // namespace
