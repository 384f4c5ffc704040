// Where the pill takes the pointer and what a pointer move does to click-through and hover.
// Points are in the 400 × 94 panel, y down; the body sits bottom-centred.

#include "DictationFlow/pill_hit_test.h"

#include <gtest/gtest.h>

namespace DictationFlow {
namespace {

using Case = DictationState::Case;

PillHitInputs idle(PillVisualState look = PillVisualState::inactive, std::optional<DictationTooltip> tooltip = {},
                   bool canReport = false)
{
    return {look, false, Case::idle, tooltip, canReport};
}

struct HitCase
{
    const char* name;
    PillHitInputs inputs;
    QPointF point;
    bool interactive;
};

// A point in the tooltip band, far from the body.
constexpr QPointF inBand{20, 40};

TEST(PillHitTest, answersForBodyAndTooltipBand)
{
    const HitCase cases[] = {
        {"inactive body centre", idle(), {200, 89}, true},
        {"just above the inactive body's grown rect", idle(), {200, 81}, false},
        {"inactive body's grown right edge", idle(), {228, 89}, true},
        {"beside the inactive body", idle(), {229.5, 89}, false},
        // The 56 × 14 rect has 7-point round corners: its square corner is off the capsule.
        {"square corner of the inactive rect", idle(), {172.5, 82.5}, false},
        {"hands-free talking, 50 right of centre",
         {PillVisualState::talking, true, Case::recording, {}, false},
         {250, 80},
         true},
        {"hold talking, 50 right of centre",
         {PillVisualState::talking, false, Case::recording, {}, false},
         {250, 80},
         false},
        {"band while noSpeech shows", idle(PillVisualState::inactive, DictationTooltip::noSpeech()), inBand, true},
        {"band while silence shows", idle(PillVisualState::inactive, DictationTooltip::silence()), inBand, false},
        {"band with the idle instruction", idle(PillVisualState::hoveredTooltip, DictationTooltip::instruction()),
         inBand, true},
        {"band with the instruction during a dictation",
         {PillVisualState::talking, false, Case::recording, DictationTooltip::instruction(), false},
         inBand,
         false},
        {"band of a cancelled pill", {PillVisualState::cancelled, false, Case::cancelled, {}, false}, inBand, true},
        {"band with a reportable error",
         idle(PillVisualState::inactive, DictationTooltip::error(DictationError::startFailed), true), inBand, true},
        {"band with an error while reports are off",
         idle(PillVisualState::inactive, DictationTooltip::error(DictationError::startFailed), false), inBand, false},
        {"band with the no-signal error",
         idle(PillVisualState::inactive, DictationTooltip::error(DictationError::noMicSignal), true), inBand, false},
        {"band with secure input blocked",
         idle(PillVisualState::inactive, DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous)), inBand,
         false},
        {"above the band", idle(PillVisualState::inactive, DictationTooltip::noSpeech()), {20, 10}, false},
        {"retry band", idle(PillVisualState::inactive, DictationTooltip::retryTranscription()), {399, 18}, true},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(PillHitTest::isInteractivePoint(c.point, c.inputs), c.interactive) << c.name;
}

TEST(PillHitTest, followsTheLookNotWhatEducationDraws)
{
    // Education mode draws a larger idle body; the hit test still follows the inactive look.
    EXPECT_EQ(PillHitTest::bodyHitRect(PillLayout::size(PillVisualState::inactive, false)), QRectF(172, 82, 56, 14));
    EXPECT_FALSE(PillHitTest::isInteractivePoint({200 + 40, 80}, idle()));
}

struct PassthroughCase
{
    const char* name;
    PillPassthroughInputs inputs;
    PillPassthrough expected;
};

TEST(PillPassthrough, decidesPerPointerMove)
{
    // visible, dragging, inside, ignoresPointer, idle, hovering
    const PassthroughCase cases[] = {
        {"hidden panel", {false, false, true, true, true, false}, PillPassthrough::unchanged},
        {"dragging", {true, true, false, false, true, true}, PillPassthrough::unchanged},
        {"enters an idle pill", {true, false, true, true, true, false}, PillPassthrough::captureAndHover},
        {"enters while recording", {true, false, true, true, false, false}, PillPassthrough::capture},
        {"enters while still hovering", {true, false, true, true, true, true}, PillPassthrough::capture},
        {"stays inside", {true, false, true, false, true, true}, PillPassthrough::unchanged},
        {"leaves", {true, false, false, false, true, true}, PillPassthrough::release},
        {"stays outside", {true, false, false, true, true, false}, PillPassthrough::unchanged},
    };
    for (const PassthroughCase& c : cases)
        EXPECT_EQ(decidePassthrough(c.inputs), c.expected) << c.name;
}

TEST(PillPassthrough, lostMouseUpOnlyWhileDraggingWithThePrimaryUp)
{
    EXPECT_TRUE(lostMouseUp(true, 0));
    EXPECT_TRUE(lostMouseUp(true, 4));
    EXPECT_FALSE(lostMouseUp(true, 1));
    EXPECT_FALSE(lostMouseUp(false, 0));
}

} // namespace
} // namespace DictationFlow
