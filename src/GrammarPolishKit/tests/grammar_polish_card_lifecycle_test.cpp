// Whether a change in the host application dismisses the open card, and the hover decision.
#include "GrammarPolishKit/grammar_polish_card_lifecycle.h"

#include "Foundation/raw_value.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;
using GrammarPolishCardLifecycle::Action;
using GrammarPolishCardLifecycle::Event;
using Reason = GrammarPolishDismissReason;

TEST(GrammarPolishCardLifecycleTest, OpenCardIsDismissedByChangesOutsideIt)
{
    struct Case
    {
        Event event;
        Action action;
        Reason reason;
        const char* printed;
    };
    const Case cases[] = {
        {Event::fieldValueChanged(true), Action::keep, Reason::fieldValueChanged,
         "fieldValueChanged(matchesSnapshot: true)"},
        {Event::fieldValueChanged(false), Action::dismiss, Reason::fieldValueChanged,
         "fieldValueChanged(matchesSnapshot: false)"},
        {Event::scrolled(true), Action::keep, Reason::scrolled, "scrolled(insideOverlay: true)"},
        {Event::scrolled(false), Action::dismiss, Reason::scrolled, "scrolled(insideOverlay: false)"},
        {Event::targetAppDeactivated(), Action::dismiss, Reason::targetAppDeactivated, "targetAppDeactivated"},
        {Event::focusedElementDestroyed(), Action::dismiss, Reason::focusedElementDestroyed, "focusedElementDestroyed"},
        {Event::windowChanged(), Action::dismiss, Reason::windowChanged, "windowChanged"},
        {Event::screenLayoutChanged(), Action::dismiss, Reason::screenLayoutChanged, "screenLayoutChanged"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrammarPolishCardLifecycle::action(c.event, true, false), c.action) << c.printed;
        // A closed card, or one whose replacement is being written, stays.
        EXPECT_EQ(GrammarPolishCardLifecycle::action(c.event, false, false), Action::keep) << c.printed;
        EXPECT_EQ(GrammarPolishCardLifecycle::action(c.event, true, true), Action::keep) << c.printed;
        EXPECT_EQ(GrammarPolishCardLifecycle::action(c.event, false, true), Action::keep) << c.printed;
        EXPECT_EQ(c.event.dismissReason(), c.reason) << c.printed;
        EXPECT_EQ(c.event.description(), c.printed);
    }
    EXPECT_EQ(fdn::rawValue(Event::scrolled(false).dismissReason()), "scrolled");
}

TEST(GrammarPolishCardLifecycleTest, EventsAreEqualByCaseAndPayload)
{
    EXPECT_EQ(Event::scrolled(true), Event::scrolled(true));
    EXPECT_NE(Event::scrolled(true), Event::scrolled(false));
    EXPECT_NE(Event::scrolled(false), Event::fieldValueChanged(false));
    EXPECT_EQ(Event::windowChanged(), Event::windowChanged());
    EXPECT_NE(Event::windowChanged(), Event::screenLayoutChanged());
}

TEST(GrammarPolishHoverIntentTest, HoverSchedulesOnlyWhenNothingBlocks)
{
    using GrammarPolishHoverIntent::Decision;
    struct Case
    {
        bool onTarget;
        bool allowed;
        bool shown;
        bool suppressed;
        Decision decision;
    };
    const Case cases[] = {
        {true, true, false, false, Decision::scheduleOpen},
        {true, false, false, false, Decision::ignore},
        {true, true, true, false, Decision::ignore},
        {true, true, false, true, Decision::ignore},
        {true, false, true, true, Decision::ignore},
        // Off the target a pending opening is always cancelled, even where hovering is not allowed.
        {false, true, false, false, Decision::cancelPending},
        {false, false, false, false, Decision::cancelPending},
        {false, true, true, true, Decision::cancelPending},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishHoverIntent::decide(c.onTarget, c.allowed, c.shown, c.suppressed), c.decision)
            << c.onTarget << c.allowed << c.shown << c.suppressed;
}

} // namespace
