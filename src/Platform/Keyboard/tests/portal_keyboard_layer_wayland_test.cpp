// The portal keyboard layer against the desktop's own GlobalShortcuts portal in a Wayland
// session: keys typed through the RemoteDesktop portal fire the tap's shortcut, press and release.
#include "Platform/Keyboard/portal_keyboard_layer.h"

#include "Platform/Keyboard/testing/remote_desktop_keyboard.h"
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

using Keys = Platform::Keyboard::testing::RemoteDesktopKeyboard;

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
    ASSERT_TRUE(keyboard.start());
    keyboard.warmUp();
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
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[3].type, EventType::keyUp);
    EXPECT_EQ(seen[3].keyCode, 38);
    EXPECT_EQ(seen.back().type, EventType::flagsChanged);
    EXPECT_EQ(seen.back().flags, 0u);
    EXPECT_EQ(seen.size(), 6u);
}

} // namespace
