// What the controller's parts share: scheduled work reaches its owner only while the owner
// holds its lifeline, and the instruction field's settle window.
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/Controller/grammar_polish_instruction_field.h"
#include "GrammarPolish/Controller/grammar_polish_lifeline.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;

void advance(fdn::FakeClock& clock, std::chrono::milliseconds d)
{
    fdn::testing::runUntilIdle();
    clock.advance(d);
    fdn::testing::runUntilIdle();
}

struct Owner
{
};

TEST(GrammarPolishLifeline, workRunsAfterItsDelayOnlyWhileTheOwnerHoldsItsLifeline)
{
    fdn::FakeClock clock;
    Owner owner;
    GrammarPolishLifeline<Owner> lifeline(&owner, &clock);
    int runs = 0;
    std::optional<fdn::TaskHandle<void>> first = lifeline.after(50ms, [&runs] { ++runs; });
    advance(clock, 49ms);
    EXPECT_EQ(runs, 0);
    advance(clock, 1ms);
    EXPECT_EQ(runs, 1);

    std::optional<fdn::TaskHandle<void>> cancelled = lifeline.after(50ms, [&runs] { ++runs; });
    cancelTask(cancelled);
    EXPECT_FALSE(cancelled);
    const std::weak_ptr<Owner*> weak = lifeline.weak();
    const fdn::TaskHandle<void> late = lifeline.after(50ms, [&runs] { ++runs; });
    lifeline.release();
    EXPECT_TRUE(weak.expired());
    advance(clock, 100ms);
    EXPECT_EQ(runs, 1) << "neither the cancelled nor the released work ran";
}

TEST(GrammarPolishInstructionField, windowChangesAreTheFieldsOwnFor400MsAfterItIsArmed)
{
    fdn::FakeClock clock;
    GrammarPolishOverlayPanels panels(std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms()),
                                      {}, {});
    GrammarPolishInstructionField field(panels, &clock);
    EXPECT_FALSE(field.isSettling()) << "never armed";
    EXPECT_FALSE(field.settleAge());
    field.armSettle();
    advance(clock, 399ms);
    EXPECT_TRUE(field.isSettling());
    EXPECT_EQ(field.settleAge(), 399ms);
    advance(clock, 1ms);
    EXPECT_FALSE(field.isSettling());
    field.armSettle();
    EXPECT_TRUE(field.isSettling());
    field.disarmSettle();
    EXPECT_FALSE(field.isSettling());
    // Hidden, the field is not refocused.
    field.refocus(0);
    EXPECT_FALSE(field.hasScheduledRefocus());
}

} // namespace
} // namespace vorela::grammarpolish
