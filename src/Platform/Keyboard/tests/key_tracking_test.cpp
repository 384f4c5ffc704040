// The pure halves of the X11 layer: raw key codes to design events, and who holds the keyboard.

#include "Platform/Keyboard/foreign_grab_tracker.h"
#include "Platform/Keyboard/key_state_tracker.h"

#include <gtest/gtest.h>

namespace Platform::Keyboard {
namespace {

// X key codes (evdev + 8) of a PC keyboard.
constexpr int xLeftControl = 37;
constexpr int xRightControl = 105;
constexpr int xRightAlt = 108;
constexpr int xSpace = 65;
constexpr int xCapsLock = 66;
constexpr int xA = 38;
constexpr int xUnmapped = 255;

TEST(KeyStateTrackerTest, TranslatesKeyCodesBothWaysWithRightControlAsFn)
{
    EXPECT_EQ(designKeyCodeOfXKeycode(xRightControl), KeyCode::fn);
    EXPECT_EQ(designKeyCodeOfXKeycode(xLeftControl), KeyCode::leftControl);
    EXPECT_EQ(designKeyCodeOfXKeycode(xRightAlt), KeyCode::rightOption);
    EXPECT_EQ(designKeyCodeOfXKeycode(xSpace), 49);
    EXPECT_EQ(designKeyCodeOfXKeycode(xUnmapped), std::nullopt);
    EXPECT_EQ(xKeycodeOfDesignKeyCode(49), xSpace);
    EXPECT_EQ(xKeycodeOfDesignKeyCode(KeyCode::fn), xRightControl);
    EXPECT_EQ(xKeycodeOfDesignKeyCode(200), std::nullopt);
}

TEST(KeyStateTrackerTest, ASequenceGivesTypesSidesAutorepeatAndTimes)
{
    KeyStateTracker tracker;
    struct Step
    {
        int xKeycode;
        bool down;
        std::optional<KeyEvent> expected;
    };
    const std::uint64_t fnHeld = EventFlag::function;
    const std::uint64_t bothHeld = fnHeld | EventFlag::control | EventFlag::leftControl;
    const Step steps[] = {
        {xRightControl, true, KeyEvent{EventType::flagsChanged, KeyCode::fn, fnHeld, false, 1'000'000, 7}},
        // Modifier repeats are not changes.
        {xRightControl, true, std::nullopt},
        {xLeftControl, true, KeyEvent{EventType::flagsChanged, KeyCode::leftControl, bothHeld, false, 1'000'000, 7}},
        {xSpace, true, KeyEvent{EventType::keyDown, 49, bothHeld, false, 1'000'000, 7}},
        {xSpace, true, KeyEvent{EventType::keyDown, 49, bothHeld, true, 1'000'000, 7}},
        {xUnmapped, true, std::nullopt},
        {xSpace, false, KeyEvent{EventType::keyUp, 49, bothHeld, false, 1'000'000, 7}},
        {xRightControl, false,
         KeyEvent{EventType::flagsChanged, KeyCode::fn, EventFlag::control | EventFlag::leftControl, false, 1'000'000,
                  7}},
        {xCapsLock, true,
         KeyEvent{EventType::flagsChanged, KeyCode::capsLock,
                  EventFlag::capsLock | EventFlag::control | EventFlag::leftControl, false, 1'000'000, 7}},
        {xCapsLock, false, std::nullopt},
    };
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(tracker.handle(step.xKeycode, step.down, 1, 7), step.expected) << "step " << index;
        ++index;
    }
    EXPECT_TRUE(tracker.isDown(xUnmapped));
}

TEST(KeyStateTrackerTest, ResetTakesTheServersHeldKeysAndLock)
{
    KeyStateTracker tracker;
    std::bitset<256> down;
    down.set(xRightAlt);
    tracker.reset(down, true);
    EXPECT_EQ(tracker.flags(), EventFlag::capsLock | EventFlag::option | EventFlag::rightOption);
    // A press of a key already down is a repeat.
    EXPECT_EQ(tracker.handle(xA, true, 0, 0)->autorepeat, false);
    EXPECT_EQ(tracker.handle(xA, true, 0, 0)->autorepeat, true);
}

// One step of what the record context saw, and the change it must make (if any).
struct GrabStep
{
    enum Kind { request, ungrab, gone, provedFree } kind;
    ForeignGrabTracker::Client client;
    std::int64_t pid;
    std::optional<ForeignGrab> change;
};

struct GrabCase
{
    const char* name;
    std::vector<GrabStep> steps;
};

constexpr std::int64_t ownPid = 100;
constexpr ForeignGrabTracker::Client prompt = 0x400000;
constexpr ForeignGrabTracker::Client menu = 0x600000;
constexpr ForeignGrabTracker::Client ours = 0x800000;
const ForeignGrab none{};
const ForeignGrab byPrompt{true, 200};

class ForeignGrabTrackerTest : public testing::TestWithParam<GrabCase>
{
};

TEST_P(ForeignGrabTrackerTest, FollowsTheEpisode)
{
    ForeignGrabTracker tracker(ownPid);
    int index = 0;
    for (const GrabStep& step : GetParam().steps) {
        std::optional<ForeignGrab> change;
        switch (step.kind) {
        case GrabStep::request:
            change = tracker.grabRequested(step.client, step.pid);
            break;
        case GrabStep::ungrab:
            change = tracker.ungrabRequested(step.client);
            break;
        case GrabStep::gone:
            change = tracker.clientGone(step.client);
            break;
        case GrabStep::provedFree:
            change = tracker.keyboardFree();
            break;
        }
        EXPECT_EQ(change, step.change) << "step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ForeignGrabTrackerTest,
                         testing::Values(GrabCase{"grabThenUngrab",
                                                  {{GrabStep::request, prompt, 200, byPrompt},
                                                   {GrabStep::request, prompt, 200, std::nullopt},
                                                   {GrabStep::ungrab, menu, 0, std::nullopt},
                                                   {GrabStep::ungrab, prompt, 0, none},
                                                   {GrabStep::ungrab, prompt, 0, std::nullopt}}},
                                         GrabCase{"grabberDies",
                                                  {{GrabStep::request, prompt, 200, byPrompt},
                                                   {GrabStep::gone, prompt, 0, none}}},
                                         GrabCase{"ownGrabsNeverCount",
                                                  {{GrabStep::request, ours, ownPid, std::nullopt},
                                                   {GrabStep::ungrab, ours, 0, std::nullopt}}},
                                         // Another client's attempt (it failed: the prompt holds the keyboard) and its
                                         // ungrab leave the prompt's episode alone.
                                         GrabCase{"attemptDuringAGrab",
                                                  {{GrabStep::request, prompt, 200, byPrompt},
                                                   {GrabStep::request, menu, 300, std::nullopt},
                                                   {GrabStep::ungrab, menu, 0, std::nullopt},
                                                   {GrabStep::ungrab, prompt, 0, none}}},
                                         GrabCase{"everyPossibleHolderMustLetGo",
                                                  {{GrabStep::request, prompt, 200, byPrompt},
                                                   {GrabStep::request, menu, 300, std::nullopt},
                                                   {GrabStep::gone, prompt, 0, ForeignGrab{true, 300}},
                                                   {GrabStep::ungrab, menu, 0, none}}},
                                         // A failed attempt whose client stays would hold the state until proof comes.
                                         GrabCase{"provedFree",
                                                  {{GrabStep::request, prompt, 200, byPrompt},
                                                   {GrabStep::provedFree, 0, 0, none},
                                                   {GrabStep::gone, prompt, 0, std::nullopt}}}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace Platform::Keyboard
