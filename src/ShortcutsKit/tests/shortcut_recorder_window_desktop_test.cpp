// A recording started from one of our own windows, on the X display under openbox: the keyboard
// grab the recording takes must not read as the window losing the focus (a page that ends the
// recording when its window goes inactive would end it at once), while a focus that really moves
// to another window still does. The same holds for the passive grab of a consumed combination
// while the user holds it (a shortcut step stops listening when its window goes inactive).

#include "ShortcutsKit/shortcut_recorder.h"
#include "ShortcutsKit/tests/desktop_window_manager.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::WindowManager;

// A shown window of ours, activated through the window manager.
class OwnWindow
{
public:
    explicit OwnWindow(const QString& title)
    {
        m_window.setTitle(title);
        m_window.resize(240, 120);
        m_window.show();
    }

    // Asked again while it has not come: on a busy machine the window may not be mapped yet when
    // the first request reaches the window manager, which then drops it.
    bool activate()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(m_window.winId())});
            if (fdn::testing::eventually([&] { return m_window.isActive(); }, 1s))
                return true;
        }
        return false;
    }

    bool isActive() const { return m_window.isActive(); }

private:
    QWindow m_window;
};

class ShortcutRecorderWindowTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        ASSERT_TRUE(fdn::testing::hasXDisplay()) << "needs the X display: run under scripts/headless-desktop";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(windowManager.start()) << "openbox did not start";
        recorder.setOnRecordingActiveChanged(
            [this](bool active) { calls.push_back(active ? "active:true" : "active:false"); });
        recorder.setOnCancelled([this] { calls.push_back("cancelled"); });
    }

    void TearDown() override
    {
        recorder.stopRecording();
        fdn::testing::runUntilIdle(clock);
    }

    WindowManager windowManager;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = Platform::Keyboard::createX11KeyboardLayer();
    ShortcutRecorder<QString> recorder{
        ShortcutRecorderPlatform{applicationLocalKeyMonitors(), keyboard, nullptr, nullptr, nullptr}};
    std::vector<std::string> calls;
};

TEST_F(ShortcutRecorderWindowTest, TheRecordingsOwnGrabLeavesTheWindowActive)
{
    OwnWindow page(QStringLiteral("Recording page"));
    ASSERT_TRUE(page.activate());

    recorder.startRecording(QStringLiteral("play"), false);
    ASSERT_TRUE(recorder.hasRecordingTap());
    // Qt deactivates a window 100 ms after its focus-out: well past that, it is still active.
    EXPECT_FALSE(fdn::testing::eventually([&] { return !page.isActive(); }, 600ms));
    EXPECT_TRUE(recorder.isRecording());

    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(fdn::testing::eventually([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"active:true", "active:false", "cancelled"}));
    // The keyboard given back, the window is still the active one.
    EXPECT_FALSE(fdn::testing::eventually([&] { return !page.isActive(); }, 300ms));
}

TEST_F(ShortcutRecorderWindowTest, AFocusMovedToAnotherWindowDuringTheRecordingStillDeactivatesIt)
{
    OwnWindow page(QStringLiteral("Recording page"));
    OwnWindow other(QStringLiteral("Other window"));
    ASSERT_TRUE(page.activate());

    recorder.startRecording(QStringLiteral("play"), false);
    ASSERT_TRUE(recorder.hasRecordingTap());
    ASSERT_TRUE(other.activate());
    EXPECT_TRUE(fdn::testing::eventually([&] { return !page.isActive(); }, 2s));
}

// Left Alt+X held for well past Qt's 100 ms, as a user holds the screenshot shortcut to try it:
// the tap's passive grab swallows it the whole time, and the window stays the active one.
TEST_F(ShortcutRecorderWindowTest, AHeldConsumedCombinationLeavesTheWindowActive)
{
    OwnWindow page(QStringLiteral("Shortcut step"));
    ASSERT_TRUE(page.activate());
    constexpr int keyX = 7;
    std::atomic<int> swallowed{0};
    Platform::Keyboard::TapHandlers handlers;
    handlers.shouldConsume = [&swallowed](const Platform::Keyboard::KeyEvent&) {
        ++swallowed;
        return true;
    };
    auto tap = keyboard->startEventTap("ShortcutsKit.MainEventTap", std::move(handlers));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{keyX, Platform::Keyboard::CarbonMask::option}});

    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt+x")}));
    const bool grabbed = fdn::testing::eventually([&] { return swallowed.load() > 0; }, 2s);
    const bool leftActive = !fdn::testing::eventually([&] { return !page.isActive(); }, 600ms);
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt+x")}));
    EXPECT_TRUE(grabbed);
    EXPECT_TRUE(leftActive);
    EXPECT_FALSE(fdn::testing::eventually([&] { return !page.isActive(); }, 300ms));
    tap->stop();
}

} // namespace
} // namespace ShortcutsKit
