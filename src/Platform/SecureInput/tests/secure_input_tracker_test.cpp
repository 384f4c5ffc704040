#include "Platform/SecureInput/fake_secure_input_state.h"
#include "Platform/SecureInput/secure_input_state.h"

#include <gtest/gtest.h>

namespace Platform::SecureInput {
namespace {

using Mode = SecureInputTracker::FocusMode;
using Windows = std::vector<SecureInputTracker::Window>;

constexpr SecureInputTracker::Window editor = 0x100;
constexpr SecureInputTracker::Window browser = 0x200;

TEST(SecureInputTrackerTest, grabOnTheActiveWindowLastsUntilTheUngrab)
{
    SecureInputTracker tracker;
    EXPECT_EQ(tracker.activeWindowChanged(editor).watch, Windows{editor});
    tracker.focusOut(editor, Mode::normal);
    EXPECT_FALSE(tracker.isActive());
    tracker.focusOut(editor, Mode::grab);
    EXPECT_TRUE(tracker.isActive());
    tracker.focusIn(editor, Mode::whileGrabbed);
    tracker.focusOut(editor, Mode::whileGrabbed);
    EXPECT_TRUE(tracker.isActive());
    tracker.focusIn(editor, Mode::ungrab);
    EXPECT_FALSE(tracker.isActive());
}

TEST(SecureInputTrackerTest, grabSeenOnAnotherWindowIsNotSecureInput)
{
    SecureInputTracker tracker;
    tracker.activeWindowChanged(editor);
    tracker.focusOut(browser, Mode::grab);
    EXPECT_FALSE(tracker.isActive());
    tracker.focusOut(0, Mode::grab);
    EXPECT_FALSE(tracker.isActive());
}

TEST(SecureInputTrackerTest, switchingWindowsWithoutAGrabStopsWatchingTheOldOne)
{
    SecureInputTracker tracker;
    tracker.activeWindowChanged(editor);
    const SecureInputTracker::WatchChange change = tracker.activeWindowChanged(browser);
    EXPECT_EQ(change.watch, Windows{browser});
    EXPECT_EQ(change.unwatch, Windows{editor});
    EXPECT_EQ(tracker.activeWindow(), browser);
    EXPECT_TRUE(tracker.activeWindowChanged(browser).watch.empty());
}

// A window switch during the grab (a switcher holding the keyboard): the ungrab may arrive on
// either window, and only then is the old one let go.
TEST(SecureInputTrackerTest, activationDuringTheGrabKeepsItOnUntilTheUngrab)
{
    SecureInputTracker tracker;
    tracker.activeWindowChanged(editor);
    tracker.focusOut(editor, Mode::grab);
    const SecureInputTracker::WatchChange switched = tracker.activeWindowChanged(browser);
    EXPECT_EQ(switched.watch, Windows{browser});
    EXPECT_TRUE(switched.unwatch.empty());
    EXPECT_TRUE(tracker.isActive());

    const SecureInputTracker::WatchChange ended = tracker.focusIn(editor, Mode::ungrab);
    EXPECT_FALSE(tracker.isActive());
    EXPECT_EQ(ended.unwatch, Windows{editor});
}

TEST(SecureInputTrackerTest, windowsLeftBehindDuringALongGrabStayBounded)
{
    SecureInputTracker tracker;
    tracker.activeWindowChanged(1);
    tracker.focusOut(1, Mode::grab);
    std::size_t unwatched = 0;
    for (SecureInputTracker::Window window = 2; window < 100; ++window)
        unwatched += tracker.activeWindowChanged(window).unwatch.size();
    const SecureInputTracker::WatchChange ended = tracker.focusIn(99, Mode::ungrab);
    EXPECT_LE(ended.unwatch.size(), 16U);
    EXPECT_EQ(unwatched + ended.unwatch.size(), 98U);
}

TEST(FakeSecureInputStateTest, followsItsSwitch)
{
    FakeSecureInputState state;
    EXPECT_FALSE(state.isActive());
    state.setActive(true);
    EXPECT_TRUE(state.isActive());
}

} // namespace
} // namespace Platform::SecureInput
