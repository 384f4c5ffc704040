#include "ShortcutsKit/contextual_key_monitor.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"
#include "Platform/Workspace/fake_workspace_applications.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ShortcutsKit {
namespace {

using Platform::Keyboard::EventType;
using Platform::Keyboard::FakeKeyboardLayer;
using Platform::Keyboard::KeyEvent;

constexpr int kKey = 40;

struct PressCase
{
    std::string name;
    bool ownApplicationFrontmost;
    bool consumesLocalEvent;
    int keyCode;
    int expectedHandlerCalls;
    bool expectedReachesWindow;
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContextualKeyMonitorTest : public ::testing::Test
{
protected:
    std::unique_ptr<ContextualKeyMonitor> make(int keyCode, bool consumes)
    {
        return std::make_unique<ContextualKeyMonitor>(
            keyCode, consumes, [this] { ++handlerCalls; },
            ContextualKeyMonitorPlatform{monitors, keyboard, [this] { return ownFrontmost; }});
    }

    // A key-down as the session sees it: the keyboard layer reports every key; when our window
    // has the focus it also passes the application's monitors. True when the window got it.
    bool press(int keyCode)
    {
        KeyEvent event;
        event.type = EventType::keyDown;
        event.keyCode = keyCode;
        const bool keptByLayer = keyboard->deliver(event);
        if (!ownFrontmost)
            return !keptByLayer;
        return !keptByLayer && monitors->deliver({LocalKeyEventType::keyDown, keyCode, 0});
    }

    std::shared_ptr<FakeLocalKeyMonitors> monitors = std::make_shared<FakeLocalKeyMonitors>();
    std::shared_ptr<FakeKeyboardLayer> keyboard = std::make_shared<FakeKeyboardLayer>();
    bool ownFrontmost = false;
    int handlerCalls = 0;
};

class ContextualKeyMonitorPressTest : public ContextualKeyMonitorTest, public ::testing::WithParamInterface<PressCase>
{
};

TEST_P(ContextualKeyMonitorPressTest, CallsTheHandlerOnceForTheWatchedKey)
{
    const PressCase& c = GetParam();
    ownFrontmost = c.ownApplicationFrontmost;
    auto monitor = make(ContextualKey::escape, c.consumesLocalEvent);
    monitor->start();

    EXPECT_EQ(press(c.keyCode), c.expectedReachesWindow);
    EXPECT_EQ(handlerCalls, c.expectedHandlerCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, ContextualKeyMonitorPressTest,
    ::testing::Values(PressCase{"OtherApplicationKeepsTheKey", false, true, ContextualKey::escape, 1, true},
                      PressCase{"OwnApplicationSwallowed", true, true, ContextualKey::escape, 1, false},
                      PressCase{"OwnApplicationPassedOn", true, false, ContextualKey::escape, 1, true},
                      PressCase{"OtherKeyInOwnApplication", true, true, kKey, 0, true},
                      PressCase{"OtherKeyElsewhere", false, true, kKey, 0, true}),
    [](const ::testing::TestParamInfo<PressCase>& param) { return param.param.name; });

TEST_F(ContextualKeyMonitorTest, StartingTwiceInstallsOnceAndStopAllowsAFreshStart)
{
    auto monitor = make(ContextualKey::returnKey, true);
    monitor->start();
    monitor->start();
    EXPECT_EQ(monitors->monitorCount(), 1u);
    EXPECT_EQ(keyboard->listenerCount(), 1);

    monitor->stop();
    EXPECT_FALSE(monitor->isStarted());
    EXPECT_EQ(monitors->monitorCount(), 0u);
    EXPECT_EQ(keyboard->listenerCount(), 0);
    press(ContextualKey::returnKey);
    EXPECT_EQ(handlerCalls, 0);

    monitor->start();
    press(ContextualKey::returnKey);
    EXPECT_EQ(handlerCalls, 1);
}

TEST_F(ContextualKeyMonitorTest, ReleasingAStartedMonitorLeavesNoneInstalled)
{
    auto monitor = make(ContextualKey::space, true);
    monitor->start();
    monitor.reset();

    EXPECT_EQ(monitors->monitorCount(), 0u);
    EXPECT_EQ(keyboard->listenerCount(), 0);
}

TEST(FrontmostApplicationWatch, FollowsTheActivationNoticesAfterTheFallback)
{
    auto notifications = std::make_shared<Platform::FakeWorkspaceApplicationNotifications>();
    bool fallback = true;
    FrontmostApplicationWatch watch(notifications, 100, [&] { return fallback; });
    EXPECT_TRUE(watch.isOwnApplicationFrontmost());

    notifications->post(Platform::WorkspaceApplicationNotification::didActivateApplication,
                        Platform::RunningApplication{200, std::nullopt});
    EXPECT_FALSE(watch.isOwnApplicationFrontmost());
    notifications->post(Platform::WorkspaceApplicationNotification::didActivateApplication,
                        Platform::RunningApplication{100, std::nullopt});
    fallback = false;
    EXPECT_TRUE(watch.isOwnApplicationFrontmost());
    // A window of no process we can name is not ours.
    notifications->post(Platform::WorkspaceApplicationNotification::didActivateApplication, std::nullopt);
    EXPECT_FALSE(watch.isOwnApplicationFrontmost());
}

} // namespace
} // namespace ShortcutsKit
