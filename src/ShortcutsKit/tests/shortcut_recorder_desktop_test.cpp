// The recorder against a real X server with a window manager that binds Alt+Tab: while a
// recording runs, its tap holds the keyboard, so a combination typed by another process reaches
// the recorder ahead of the window manager's own binding.

#include "ShortcutsKit/contextual_key_monitor.h"
#include "ShortcutsKit/shortcut_recorder.h"
#include "ShortcutsKit/tests/desktop_window_manager.h"

#include "Foundation/testing/desktop.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::WindowManager;

constexpr int tabKey = 48;

// Nobody else can bind a combination the window manager holds. The probe binds it when nobody
// does, for a moment.
bool windowManagerHoldsAltTab(Platform::Keyboard::KeyboardLayer& keyboard)
{
    bool refused = false;
    Platform::Keyboard::TapHandlers handlers;
    handlers.onGrabUnavailable = [&refused](const Platform::Keyboard::Combination&) { refused = true; };
    auto probe = keyboard.startEventTap("RecorderProbe", std::move(handlers));
    if (!probe)
        return false;
    probe->setConsumedCombinations({{tabKey, CarbonModifier::option}});
    probe->stop();
    return refused;
}

// Another process types through XTest.
bool typeInHelper(const QStringList& xdotoolArguments)
{
    return run(QStringLiteral("xdotool"), xdotoolArguments);
}

TEST(ShortcutRecorderDesktop, TheRecordingTapTakesACombinationTheWindowManagerBinds)
{
    fdn::FakeClock clock;
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.start()) << "openbox did not start";

    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = Platform::Keyboard::createX11KeyboardLayer();
    ASSERT_TRUE(keyboard);
    ShortcutRecorder<QString> recorder(
        ShortcutRecorderPlatform{applicationLocalKeyMonitors(), keyboard, nullptr, nullptr, nullptr});
    std::vector<std::string> calls;
    recorder.setOnRecordingActiveChanged(
        [&](bool active) { calls.push_back(active ? "active:true" : "active:false"); });
    recorder.setOnCancelled([&] { calls.push_back("cancelled"); });
    auto combos = recorder.combos();
    std::vector<ShortcutRecorder<QString>::Pair> committed;
    auto collect = [&committed, stream = std::move(combos)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto pair = co_await stream.next(token))
            committed.push_back(*pair);
    };
    auto collector = fdn::spawn(fdn::mainExecutor(), std::move(collect));

    recorder.startRecording(QStringLiteral("dictation"), false);
    ASSERT_TRUE(recorder.hasRecordingTap());
    ASSERT_TRUE(typeInHelper({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("key"),
                              QStringLiteral("Tab"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}))
        << "xdotool failed or took over 5 s";

    ASSERT_TRUE(fdn::testing::eventually([&] { return !committed.empty(); })) << "Alt+Tab was never recorded";
    EXPECT_EQ(committed[0].first, QStringLiteral("dictation"));
    EXPECT_EQ(committed[0].second->keyCode(), tabKey);
    EXPECT_EQ(committed[0].second->modifiers(), CarbonModifier::option);
    EXPECT_EQ(committed[0].second->modifierSpecs(),
              (std::vector<ModifierSpec>{ModifierSpec(Modifier::option, KeySide::left)}));

    // The keyboard was given back: the next recording takes it again, and Escape cancels it.
    fdn::testing::runUntilIdle(clock);
    recorder.startRecording(QStringLiteral("dictation"), false);
    ASSERT_TRUE(recorder.hasRecordingTap());
    ASSERT_TRUE(typeInHelper({QStringLiteral("key"), QStringLiteral("Escape")})) << "xdotool failed or took over 5 s";
    ASSERT_TRUE(fdn::testing::eventually([&] { return !recorder.isRecording(); }))
        << "Escape did not end the recording";

    EXPECT_EQ(calls,
              (std::vector<std::string>{"active:true", "active:false", "active:true", "active:false", "cancelled"}));
    EXPECT_EQ(committed.size(), 1u);
    // Checked last: a probe that won the race with the window manager's start would keep it from
    // binding the combination at all.
    EXPECT_TRUE(fdn::testing::eventually([&] { return windowManagerHoldsAltTab(*keyboard); }, std::chrono::seconds(15)))
        << "the window manager does not bind Alt+Tab";
    collector.cancel();
    fdn::testing::runUntilIdle(clock);
}

TEST(ContextualKeyMonitorDesktop, TheWatchedKeyTypedForAnotherApplicationCallsTheHandlerOnce)
{
    fdn::FakeClock clock;
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = Platform::Keyboard::createX11KeyboardLayer();
    ASSERT_TRUE(keyboard);
    int calls = 0;
    ContextualKeyMonitor monitor(
        ContextualKey::escape, true, [&calls] { ++calls; },
        ContextualKeyMonitorPlatform{applicationLocalKeyMonitors(), keyboard, [] { return false; }});
    monitor.start();

    ASSERT_TRUE(typeInHelper({QStringLiteral("key"), QStringLiteral("k"), QStringLiteral("Escape")}));
    ASSERT_TRUE(fdn::testing::eventually([&] { return calls > 0; }));
    // Another key afterwards calls nothing more.
    ASSERT_TRUE(typeInHelper({QStringLiteral("key"), QStringLiteral("k")}));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(calls, 1);
    monitor.stop();
}

} // namespace
} // namespace ShortcutsKit
