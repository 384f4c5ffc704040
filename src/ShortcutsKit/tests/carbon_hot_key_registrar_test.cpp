#include "ShortcutsKit/carbon_hot_key_registrar.h"

#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/flags_changed_tap.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using Platform::Keyboard::Combination;

struct FakeLayer
{
    bool canInstall = true;
    int installs = 0;
    int removals = 0;
    std::vector<std::vector<Combination>> hotKeySets;

    HotKeyLayer layer()
    {
        return {[this] {
            ++installs;
            return canInstall;
                },
                [this] { ++removals; }, [this](const std::vector<Combination>& set) { hotKeySets.push_back(set); }};
    }
};

struct Fixture
{
    FakeLayer fake;
    CarbonHotKeyRegistrar registrar{fake.layer()};
    std::vector<std::string> calls;

    Fixture()
    {
        registrar.onPressed = [this](int k, int m) {
            calls.push_back("pressed " + std::to_string(k) + "/" + std::to_string(m));
        };
        registrar.onReleased = [this](int k, int m) {
            calls.push_back("released " + std::to_string(k) + "/" + std::to_string(m));
        };
        registrar.onRegistrationFailed = [this](int k, int m, std::int32_t status) {
            calls.push_back("failed " + std::to_string(k) + "/" + std::to_string(m) + " " + std::to_string(status));
        };
        registrar.onHandlerUnavailable = [this] { calls.push_back("handler unavailable"); };
        registrar.log = [this](const QString& message) { calls.push_back("log " + message.toStdString()); };
    }
};

const std::vector<KeyComboPtr> kTwo = {KeyCombo::make(40, 0x100), KeyCombo::make(49, 0x1000)};

TEST(CarbonHotKeyRegistrar, AnEmptyListUnregistersAndInstallsNothing)
{
    Fixture f;
    f.registrar.registerHotKeys({});
    EXPECT_EQ(f.fake.installs, 0);
    EXPECT_FALSE(f.registrar.isHandlerInstalled());
    f.registrar.registerHotKeys(kTwo);
    f.registrar.registerHotKeys({});
    EXPECT_EQ(f.registrar.registeredCount(), 0);
    EXPECT_TRUE(f.registrar.requestedKeys().isEmpty());
    EXPECT_TRUE(f.fake.hotKeySets.back().empty());
}

TEST(CarbonHotKeyRegistrar, EachPassReplacesTheSetWithFreshIDs)
{
    Fixture f;
    f.registrar.registerHotKeys(kTwo);
    const auto first = f.registrar.registeredIDs();
    f.registrar.registerHotKeys(kTwo);
    const auto second = f.registrar.registeredIDs();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], first[0] + 2);
    EXPECT_EQ(second[1], first[1] + 2);
    EXPECT_EQ(f.registrar.registeredCount(), 2);
    EXPECT_EQ(f.fake.installs, 1);
    EXPECT_EQ(f.fake.hotKeySets.back(), (std::vector<Combination>{{40, 0x100}, {49, 0x1000}}));
    EXPECT_EQ(f.registrar.requestedKeys(), (QSet<CarbonHotKeyRegistrationKey>{{40, 0x100}, {49, 0x1000}}));
}

TEST(CarbonHotKeyRegistrar, AFailedKeyIsReportedAndStaysRequested)
{
    Fixture f;
    f.registrar.registerHotKeys({KeyCombo::make(40, 0x100), KeyCombo::make(52, 0x100)});
    // Key code 52 has no physical key.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"failed 52/256 -9879"}));
    EXPECT_EQ(f.registrar.registeredCount(), 1);
    EXPECT_TRUE(f.registrar.requestedKeys().contains({52, 0x100}));
    EXPECT_EQ(f.fake.hotKeySets.back(), (std::vector<Combination>{{40, 0x100}}));
}

TEST(CarbonHotKeyRegistrar, WithoutAHandlerNothingIsRegisteredAndEachPassReports)
{
    Fixture f;
    f.fake.canInstall = false;
    f.registrar.registerHotKeys(kTwo);
    f.registrar.registerHotKeys(kTwo);
    const std::string skipped = "log Grabbed hot keys skipped \u2014 event handler unavailable";
    EXPECT_EQ(f.calls, (std::vector<std::string>{skipped, "handler unavailable", skipped, "handler unavailable"}));
    EXPECT_EQ(f.registrar.registeredCount(), 0);
    EXPECT_TRUE(f.registrar.requestedKeys().isEmpty());
    EXPECT_TRUE(f.fake.hotKeySets.empty());
}

TEST(CarbonHotKeyRegistrar, HotKeyEventsMapBackToTheirCombination)
{
    Fixture f;
    f.registrar.registerHotKeys(kTwo);
    EXPECT_EQ(f.registrar.handleHotKey({40, 0x100}, true), CarbonHotKeyRegistrar::kNoErr);
    EXPECT_EQ(f.registrar.handleHotKey({40, 0x100}, false), CarbonHotKeyRegistrar::kNoErr);
    EXPECT_EQ(f.registrar.handleHotKey({40, 0x900}, true), CarbonHotKeyRegistrar::kEventNotHandledErr);
    const std::uint32_t id = f.registrar.registeredIDs().front();
    EXPECT_EQ(f.registrar.hotKeyEventHandler({0x41424344, id}, CarbonHotKeyRegistrar::kEventHotKeyPressed),
              CarbonHotKeyRegistrar::kEventNotHandledErr);
    EXPECT_FALSE(f.registrar.handleHotKeyEvent(id, 7));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"pressed 40/256", "released 40/256"}));

    f.registrar.unregisterAll();
    EXPECT_EQ(f.registrar.handleHotKey({40, 0x100}, false), CarbonHotKeyRegistrar::kEventNotHandledErr);
    EXPECT_EQ(f.registrar.hotKeyEventHandler({CarbonHotKeyRegistrar::kSignature, id},
                                             CarbonHotKeyRegistrar::kEventHotKeyReleased),
              CarbonHotKeyRegistrar::kEventNotHandledErr);
    EXPECT_TRUE(f.registrar.isHandlerInstalled());
}

TEST(CarbonHotKeyRegistrar, TearDownRemovesTheHandlerAndANewPassInstallsItAgain)
{
    Fixture f;
    f.registrar.registerHotKeys(kTwo);
    f.registrar.tearDown();
    EXPECT_FALSE(f.registrar.isHandlerInstalled());
    EXPECT_EQ(f.fake.removals, 1);
    EXPECT_TRUE(f.fake.hotKeySets.back().empty());
    f.registrar.registerHotKeys(kTwo);
    EXPECT_EQ(f.fake.installs, 2);
    EXPECT_EQ(f.registrar.registeredCount(), 2);
}

TEST(CarbonHotKeyRegistrar, RegisteredCombinationsReachTheKeyboardLayersHotKeySet)
{
    Platform::Keyboard::FakeKeyboardLayer keyboard;
    std::vector<std::pair<Combination, bool>> delivered;
    Platform::Keyboard::TapHandlers handlers;
    handlers.onHotKey = [&](const Combination& c, bool pressed) { delivered.push_back({c, pressed}); };
    std::unique_ptr<Platform::Keyboard::EventTap> tap = keyboard.startEventTap("ShortcutsKit.MainEventTap", handlers);
    ASSERT_TRUE(tap);

    CarbonHotKeyRegistrar registrar(HotKeyLayer::forEventTap([&] { return tap.get(); }));
    registrar.registerHotKeys({KeyCombo::make(40, 0x100)});
    keyboard.beginForeignGrab(4242);
    const std::uint64_t commandLeft = Platform::Keyboard::EventFlag::command
        | Platform::Keyboard::EventFlag::leftCommand;
    keyboard.deliver({Platform::Keyboard::EventType::keyDown, 40, commandLeft, false, 1, 0});
    keyboard.deliver({Platform::Keyboard::EventType::keyDown, 41, commandLeft, false, 2, 0});
    keyboard.endForeignGrab();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, (Combination{40, 0x100}));
    EXPECT_TRUE(delivered[0].second);

    // Without a tap the handler cannot be installed.
    tap.reset();
    CarbonHotKeyRegistrar orphan(HotKeyLayer::forEventTap([&] { return tap.get(); }));
    orphan.registerHotKeys({KeyCombo::make(40, 0x100)});
    EXPECT_FALSE(orphan.isHandlerInstalled());
}

TEST(CarbonHotKeyRegistrar, TheTapManagersHotKeySetCarriesRegisteredCombinations)
{
    Platform::Keyboard::FakeKeyboardLayer keyboard;
    EventTapManager manager(nullptr, std::make_shared<FlagsChangedTapContext>(nullptr), keyboard);
    std::vector<std::string> delivered;
    manager.onHotKey = [&](int keyCode, int modifiers, bool pressed) {
        delivered.push_back(std::to_string(keyCode) + "/" + std::to_string(modifiers) + (pressed ? " down" : " up"));
    };
    CarbonHotKeyRegistrar registrar(HotKeyLayer::forTapManager([&] { return &manager; }));

    // No main tap yet: nothing can carry hot keys.
    registrar.registerHotKeys({KeyCombo::make(40, 0x100)});
    EXPECT_FALSE(registrar.isHandlerInstalled());

    manager.startMainTap();
    registrar.registerHotKeys({KeyCombo::make(40, 0x100)});
    EXPECT_TRUE(registrar.isHandlerInstalled());
    keyboard.beginForeignGrab(4242);
    const std::uint64_t commandLeft = Platform::Keyboard::EventFlag::command
        | Platform::Keyboard::EventFlag::leftCommand;
    keyboard.deliver({Platform::Keyboard::EventType::keyDown, 40, commandLeft, false, 1, 0});
    keyboard.deliver({Platform::Keyboard::EventType::keyUp, 40, commandLeft, false, 2, 0});
    registrar.unregisterAll();
    keyboard.deliver({Platform::Keyboard::EventType::keyDown, 40, commandLeft, false, 3, 0});
    keyboard.endForeignGrab();
    manager.stopMainTap();
    EXPECT_EQ(delivered, (std::vector<std::string>{"40/256 down", "40/256 up"}));
}

} // namespace
} // namespace ShortcutsKit
