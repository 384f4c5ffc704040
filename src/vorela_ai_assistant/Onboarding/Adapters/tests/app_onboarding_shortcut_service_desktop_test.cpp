// The shortcut steps' service on the real desktop (scripts/headless-desktop): its private shortcut
// service over the X11 keyboard layer hears keys another process types through XTest, and drives
// the dictation demo's screen: Right Ctrl held starts the demo dictation and released stops it, a
// shortcut the user recorded takes its place, and after invalidate() no key reaches the demo.
#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"

#include "Onboarding/Adapters/tests/onboarding_shortcut_dependencies.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/testing/keyboard_test_client.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Platform::Keyboard::testing::KeyboardTestClient;
using Platform::Keyboard::testing::typing;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

// X key codes of the server's evdev key map.
constexpr int xControlR = 105;
constexpr int xSuperL = 133;
constexpr int xAltL = 64;
constexpr int xJ = 44;

// XTest presses (true) and releases (false), from another process.
void type(std::initializer_list<std::pair<int, bool>> keys)
{
    KeyboardTestClient typist(typing(keys));
    ASSERT_TRUE(typist.ready());
    typist.finish();
}

// The real clock runs; this thread's work runs meanwhile.
void settle(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        fdn::testing::runUntilIdle();
        std::this_thread::sleep_for(2ms);
    }
}

// Every event of `stream` into `heard` until it ends, then `ended`.
QCoro::Task<void> collect(std::shared_ptr<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>> stream,
                          std::shared_ptr<std::vector<ShortcutsKit::ShortcutEvent>> heard, std::shared_ptr<bool> ended,
                          std::stop_token token)
{
    while (auto event = co_await stream->next(token))
        heard->push_back(*event);
    *ended = true;
}

class AppOnboardingShortcutServiceDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fdn::testing::hasXDisplay()) << "needs an X display: run under scripts/headless-desktop";
        keyboard = Platform::Keyboard::createX11KeyboardLayer();
        ASSERT_TRUE(keyboard);
        // As the application makes it: taps need the server's RECORD and XTEST.
        auto make = [this]() -> std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> {
            std::weak_ptr<Platform::Keyboard::KeyboardLayer> weak = keyboard;
            auto service = ShortcutsKit::ShortcutsService::create(
                keyboard, nullptr,
                [weak] {
                const auto layer = weak.lock();
                return layer && layer->canCreateTaps();
                },
                ShortcutsKit::GestureThresholds{0.4, 0.4}, *defaults);
            made = service;
            return service;
        };
        adapter = std::make_shared<AppOnboardingShortcutService>(
            onboardingShortcutDependencies(services.currentUser(), telemetry, std::move(make)));
    }
    void TearDown() override
    {
        if (demo)
            demo->onDisappear();
        demo.reset();
        if (adapter)
            adapter->invalidate();
        settle(50ms);
    }

    // The demo on screen in its chat window with the field clicked, listening.
    void showDemo()
    {
        demo = std::make_unique<OnboardingFlow::OnboardingDictationDemoNodeViewModel>(
            [](OnboardingFlow::NodeFinishResult) {},
            OnboardingFlow::OnboardingAnalyticsContext{analytics, QStringLiteral("dictation_demo"),
                                                       QStringLiteral("dictation_demo"),
                                                       [] { return std::optional<QString>(); }},
            false, dictation, adapter);
        demo->onAppear();
        settle(100ms);
        demo->advance();
        demo->focusField();
        ASSERT_TRUE(demo->isFieldFocused());
        ASSERT_TRUE(made.lock() && made.lock()->isActive()) << "the private service listens";
        settle(300ms);
    }

    settings_testing::ObserverContainer services;
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    // Before the adapter, which holds the services made over it.
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::weak_ptr<ShortcutsKit::ShortcutsService> made;
    std::shared_ptr<AppOnboardingShortcutService> adapter;
    std::shared_ptr<OnboardingFlow::testing::RecordingAnalyticsService> analytics =
        std::make_shared<OnboardingFlow::testing::RecordingAnalyticsService>();
    std::shared_ptr<OnboardingFlow::testing::ScriptedDictationService> dictation =
        std::make_shared<OnboardingFlow::testing::ScriptedDictationService>();
    std::unique_ptr<OnboardingFlow::OnboardingDictationDemoNodeViewModel> demo;
};

TEST_F(AppOnboardingShortcutServiceDesktopTest, HoldingRightCtrlStartsTheDemoAndReleasingStopsIt)
{
    showDemo();
    type({{xControlR, true}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return !dictation->startedApplications.empty(); }, 3s))
        << "the hold began the demo's dictation";
    EXPECT_TRUE(demo->isRecording());
    settle(1200ms); // past the demo's shortest hold
    EXPECT_EQ(dictation->stops, 0);
    type({{xControlR, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return dictation->stops == 1; }, 3s)) << "the release stopped it";
    EXPECT_FALSE(demo->isRecording());
    EXPECT_EQ(dictation->startedApplications.size(), 1u);
    EXPECT_EQ(dictation->cancels, 0);
}

TEST_F(AppOnboardingShortcutServiceDesktopTest, TheShortcutTheUserRecordedTakesRightCtrlsPlace)
{
    // Super+Alt+J: the J key position (38) with command and option.
    const ShortcutSetting recorded{
        ShortcutActivationType::hold, KeyCombo::make(38, 0x900), false, {ShortcutActivationType::hold}};
    EXPECT_FALSE(fdn::testing::runTask(adapter->applyDictationShortcut(recorded)));
    showDemo();

    type({{xControlR, true}});
    settle(1200ms);
    type({{xControlR, false}});
    settle(300ms);
    EXPECT_TRUE(dictation->startedApplications.empty()) << "Right Ctrl is no longer the demo's key";

    type({{xSuperL, true}, {xAltL, true}, {xJ, true}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return !dictation->startedApplications.empty(); }, 3s));
    settle(1200ms);
    type({{xJ, false}, {xAltL, false}, {xSuperL, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return dictation->stops == 1; }, 3s));
}

TEST_F(AppOnboardingShortcutServiceDesktopTest, AfterInvalidateNoKeyReachesTheDemo)
{
    showDemo();
    // Heard before: a short press reaches a subscriber (the demo cancels the slip).
    auto heard = std::make_shared<std::vector<ShortcutsKit::ShortcutEvent>>();
    auto ended = std::make_shared<bool>(false);
    auto stream = std::make_shared<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>>(adapter->events());
    const fdn::TaskHandle<void> collector = fdn::spawn(fdn::mainExecutor(),
                                                       [stream, heard, ended](std::stop_token token) {
        return collect(stream, heard, ended, token);
    });
    type({{xControlR, true}, {xControlR, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return !heard->empty(); }, 3s));
    settle(500ms);
    const std::size_t started = dictation->startedApplications.size();

    adapter->invalidate();
    settle(100ms);
    EXPECT_TRUE(*ended) << "every subscriber's stream ended";
    EXPECT_FALSE(adapter->service());
    EXPECT_TRUE(made.expired()) << "the private service went with its taps";

    type({{xControlR, true}});
    settle(1200ms);
    type({{xControlR, false}});
    settle(300ms);
    EXPECT_EQ(dictation->startedApplications.size(), started);
    EXPECT_EQ(dictation->stops, 0);

    // A step still on screen cannot bring the keyboard back.
    demo->handleWindowFocusChange(true);
    settle(100ms);
    EXPECT_TRUE(made.expired());
    type({{xControlR, true}});
    settle(1200ms);
    type({{xControlR, false}});
    settle(300ms);
    EXPECT_EQ(dictation->startedApplications.size(), started);
    collector.cancel();
}

} // namespace
} // namespace vorela
