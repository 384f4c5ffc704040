// The shortcut service in a Wayland session: the desktop's GlobalShortcuts portal runs the
// registered chord, keys typed through the RemoteDesktop portal, and the gestures come out as on
// X11 (a hold starts and ends with the keys, a short press is a tap).

#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/portal_keyboard_layer.h"
#include "Platform/Keyboard/testing/remote_desktop_keyboard.h"

#include "Foundation/executor.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;
using Keys = Platform::Keyboard::testing::RemoteDesktopKeyboard;

constexpr int keyJ = 38;
constexpr int carbonControlOption = 0x1000 | 0x800;

void settle(std::chrono::milliseconds d)
{
    // Nothing sleeps on it: each round runs jobs and events only.
    fdn::FakeClock clock;
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        fdn::testing::runUntilIdle(clock);
        std::this_thread::sleep_for(2ms);
    }
}

TEST(ShortcutsServiceOnWayland, AHeldChordIsAHoldAndAShortPressATap)
{
    fdn::FakeClock clock;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = Platform::Keyboard::createPortalKeyboardLayer();
    ASSERT_TRUE(keyboard->canCreateTaps()) << keyboard->unavailableReason();
    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    auto service = ShortcutsService::create(
        keyboard, nullptr, [keyboard] { return keyboard->canCreateTaps(); }, GestureThresholds{0.3, 0.4}, *defaults);
    std::vector<ShortcutEvent> events;
    auto stream = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(service->events());
    auto body = [stream, sink = &events](std::stop_token token) -> QCoro::Task<void> {
        while (auto event = co_await stream->next(token))
            sink->push_back(*event);
    };
    fdn::TaskHandle<void> collector = fdn::spawn(fdn::mainExecutor(), std::move(body));

    service->updateConsumedShortcuts({KeyCombo::make(keyJ, carbonControlOption)});
    service->start();
    ASSERT_TRUE(service->isActive());
    ASSERT_TRUE(fdn::testing::waitUntil([] { return Platform::Keyboard::testing::portalSessionCount() == 1; }, 10s));
    Keys keys;
    ASSERT_TRUE(keys.start()) << keys.failure().toStdString();
    keys.warmUp();
    const QString id = ShortcutsService::keyIdentifier(keyJ, carbonControlOption).id;
    auto actions = [&] {
        std::vector<ShortcutAction::Kind> kinds;
        for (const auto& event : events)
            if (event.shortcut.id == id)
                kinds.push_back(event.action.kind());
        return kinds;
    };

    // The desktop binds the chord a while after the session exists (seconds under load): tap it
    // until the service answers, then start from nothing.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        keys.type({Keys::evLeftCtrl, Keys::evLeftAlt, Keys::evJ}, {Keys::evJ, Keys::evLeftAlt, Keys::evLeftCtrl});
        return fdn::testing::waitUntil([&] { return !actions().empty(); }, 1s);
        },
        20s))
        << "the desktop never bound the chord";
    settle(600ms);
    events.clear();

    keys.type({Keys::evLeftCtrl, Keys::evLeftAlt, Keys::evJ}, {});
    settle(600ms);
    keys.type({}, {Keys::evJ, Keys::evLeftAlt, Keys::evLeftCtrl});
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return actions().size() >= 2; }, 3s));
    EXPECT_EQ(actions(), (std::vector{ShortcutAction::Kind::holdStarted, ShortcutAction::Kind::holdEnded}));

    events.clear();
    keys.type({Keys::evLeftCtrl, Keys::evLeftAlt, Keys::evJ}, {Keys::evJ, Keys::evLeftAlt, Keys::evLeftCtrl});
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        const auto kinds = actions();
        return std::find(kinds.begin(), kinds.end(), ShortcutAction::Kind::tap) != kinds.end();
        },
        3s));

    collector.cancel();
    service->stop();
    service.reset();
    fdn::testing::runUntilIdle(clock);
}

} // namespace
} // namespace ShortcutsKit
