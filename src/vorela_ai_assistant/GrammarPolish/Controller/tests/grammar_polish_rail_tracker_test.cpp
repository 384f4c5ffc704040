// The paragraph under the pointer, through the controller: the rail, its morph and impression,
// the answers of hover resolutions, the hand-off chevron, and the frontmost application's
// notifications that move the rail or take it away.
#include "GrammarPolish/Controller/tests/grammar_polish_controller_fixture.h"

#include "Foundation/testing/log_capture.h"

namespace vorela::grammarpolish {
namespace {

using namespace controller_testing;

TEST_F(GrammarPolishHoverTest, aRestingPointerShowsTheRailArmsItsMorphAndCountsItsImpressionOnce)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    // Moves within the throttle ask once, for the newest point.
    pointer.moveTo(QPoint(500, 405));
    advance(20ms);
    pointer.moveTo(QPoint(510, 410));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    EXPECT_EQ(resolver->ambientRequests.front().point, QPointF(510, 410));
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_EQ(controller->currentTargetSource(), GrammarPolishController::TargetSource::ambientParagraph);
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    EXPECT_EQ(controller->viewModel().chevronMorphProgress(), 0);
    EXPECT_FALSE(controller->rail().isMorphArmed()) << "a rail shown under a resting pointer does not morph at once";
    advance(50ms);
    EXPECT_TRUE(controller->rail().isMorphArmed());
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Grammar Polish Rail Shown")));
    advance(250ms);
    EXPECT_EQ(analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")), 1);

    // The same paragraph shown again after its impression qualified starts no dwell.
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(520, 410)));
    advance(300ms);
    EXPECT_EQ(analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")), 1);
}

TEST_F(GrammarPolishHoverTest, aRailDismissedWithinItsDwellCountsNoImpression)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    advance(100ms);
    pointer.moveTo(QPoint(500, 800));
    advance(300ms);
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Grammar Polish Rail Shown")));
}

TEST_F(GrammarPolishHoverTest, theLedgerForgetsItsOldestParagraphOnlyWhenThe257thComesIn)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const auto railsShown = [this] { return analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")); };
    bool left = false;
    const auto showParagraph = [&](int n) {
        controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
        // Alternating points: a pointer that does not move asks nothing.
        left = !left;
        ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("Paragraph %1.").arg(n), kFirstParagraph, n),
                                         left ? QPointF(500, 410) : QPointF(510, 410)));
        advance(300ms);
    };
    for (int n = 0; n < 256; ++n)
        ASSERT_NO_FATAL_FAILURE(showParagraph(n));
    ASSERT_EQ(railsShown(), 256);
    ASSERT_NO_FATAL_FAILURE(showParagraph(0));
    EXPECT_EQ(railsShown(), 256) << "256 paragraphs are all remembered";
    ASSERT_NO_FATAL_FAILURE(showParagraph(256));
    ASSERT_EQ(railsShown(), 257);
    ASSERT_NO_FATAL_FAILURE(showParagraph(0));
    EXPECT_EQ(railsShown(), 258) << "the oldest, shown again in between, was still the first to go";
    ASSERT_NO_FATAL_FAILURE(showParagraph(2));
    EXPECT_EQ(railsShown(), 258) << "only one went";
}

// Moves that ask nothing say once in the log, at debug level, what holds the rail back.
TEST_F(GrammarPolishHoverTest, pointerMovesAreIgnoredWhileTrackingIsBlocked)
{
    const std::shared_ptr<fdn::testing::CapturedLogLines> log = fdn::testing::processLogLines();
    struct Case
    {
        const char* name;
        std::function<void()> block;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"show on hover off", [this] { showOnHover.publish(false); }, "hover_user_disabled"},
        {"ambient flag off", [this] { controller->gates().handleAmbientRailGate(false); }, "ambient_remote_disabled"},
        {"no accessibility", [this] { granted = false; }, "accessibility_denied"},
        {"a selection shown", [this] { showChevronFor(selection(QStringLiteral("Words"))); }, "selection_source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        {
            std::lock_guard lock(log->mutex);
            log->texts.clear();
            log->levels.clear();
        }
        c.block();
        settle();
        EXPECT_EQ(controller->rail().ambientBlockReason(true), QString::fromLatin1(c.reason));
        pointer.moveTo(QPoint(500, 410));
        advance(200ms);
        pointer.moveTo(QPoint(520, 410));
        advance(200ms);
        EXPECT_TRUE(resolver->ambientRequests.empty());
        const QStringList said = log->lines().filter(QStringLiteral("Grammar polish rail held back reason="));
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said[0].endsWith(QStringLiteral(" reason=") + QString::fromLatin1(c.reason)))
            << said[0].toStdString();
        EXPECT_EQ(log->linesFrom(fdn::LogLevel::info).filter(QStringLiteral("held back")), QStringList())
            << "said at debug level only";
    }
}

TEST_F(GrammarPolishHoverTest, theMorphGrowsAsThePointerNearsTheChevron)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    // Not armed yet: however close, no morph.
    controller->rail().updateAmbientMorph(QPointF(chevronCentreX(), 410));
    EXPECT_EQ(controller->viewModel().chevronMorphProgress(), 0);
    advance(50ms);
    for (const auto& [distance, progress] : std::vector<std::pair<double, double>>{{96, 0}, {120, 0}, {60, 0.5}}) {
        controller->rail().updateAmbientMorph(QPointF(chevronCentreX() + distance, 410));
        EXPECT_DOUBLE_EQ(controller->viewModel().chevronMorphProgress(), progress) << distance;
    }
    EXPECT_FALSE(controller->rail().didPromote());
    controller->rail().updateAmbientMorph(QPointF(chevronCentreX() + 24, 410));
    EXPECT_DOUBLE_EQ(controller->viewModel().chevronMorphProgress(), 1);
    EXPECT_TRUE(controller->rail().didPromote()) << "fully morphed promotes the paragraph";
}

TEST_F(GrammarPolishHoverTest, theRailStaysWithinItsHoverBandAndGoesBeyondIt)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    // 40 points left of the field and 6 below the paragraph: still its band.
    pointer.moveTo(QPoint(240, 426));
    advance(120ms);
    EXPECT_TRUE(resolver->ambientRequests.empty());
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    pointer.moveTo(QPoint(240, 440));
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->currentTarget());
    advance(60ms);
    EXPECT_EQ(resolver->ambientRequests.size(), 1u) << "leaving the band looks again";
}

TEST_F(GrammarPolishHoverTest, aLateAnswerIsShownOnlyWhileThePointerIsStillOnItsParagraph)
{
    for (const bool stillInside : {false, true}) {
        SCOPED_TRACE(stillInside ? "still inside" : "moved away");
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        pointer.moveTo(QPoint(500, 410));
        advance(60ms);
        pointer.moveTo(stillInside ? QPoint(520, 412) : QPoint(900, 900));
        advance(60ms);
        ASSERT_EQ(resolver->ambientRequests.size(), 2u);
        const int before = controller->ambientTraceAttempt();
        resolver->answerAmbient(
            GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
        settle();
        EXPECT_EQ(controller->currentTarget().has_value(), stillInside);
        EXPECT_EQ(controller->ambientTraceAttempt(), stillInside ? before + 1 : before);
    }
}

TEST_F(GrammarPolishHoverTest, aSafetyPollWhileTheAnswerIsOnItsWayLeavesItFresh)
{
    // Polled: the application's notifications are not subscribed yet.
    observation->holdsDeclarations = true;
    ASSERT_NO_FATAL_FAILURE(startHovering());
    pointer.moveTo(QPoint(500, 410));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    // No selection and nothing shown: the poll has nothing to hide.
    const int reads = resolver->reads;
    advance(1500ms);
    ASSERT_GT(resolver->reads, reads) << "no safety poll ran";
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_EQ(controller->currentTargetSource(), GrammarPolishController::TargetSource::ambientParagraph);
    EXPECT_TRUE(controller->chevronPanel().isVisible());
}

// An answer that ran out of time, or found no paragraph, may be a busy application's: the resting
// pointer is asked about again, three times at most, and a move starts the count afresh; a miss
// is not asked again.
TEST_F(GrammarPolishHoverTest, anUnconfirmedAnswerIsAskedAgainForTheRestingPointerAFewTimes)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(restAt(QPointF(500, 410), GrammarPolishHoverResolution::inconclusive()));
    for (int retry = 0; retry < 3; ++retry) {
        advance(150ms);
        ASSERT_EQ(resolver->ambientRequests.size(), 1u) << retry;
        EXPECT_EQ(resolver->ambientRequests.front().point, QPointF(500, 410));
        resolver->answerAmbient(retry == 1 ? GrammarPolishHoverResolution::unresolved()
                                           : GrammarPolishHoverResolution::inconclusive());
        settle();
    }
    advance(2s);
    EXPECT_TRUE(resolver->ambientRequests.empty()) << "asked again without end";

    ASSERT_NO_FATAL_FAILURE(restAt(QPointF(510, 410), GrammarPolishHoverResolution::unresolved()));
    advance(150ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u) << "a move gives the pointer its tries again";
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_TRUE(controller->chevronPanel().isVisible());

    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    ASSERT_NO_FATAL_FAILURE(restAt(QPointF(500, 800), GrammarPolishHoverResolution::definitiveMiss()));
    advance(2s);
    EXPECT_TRUE(resolver->ambientRequests.empty()) << "a miss was asked again";
}

TEST_F(GrammarPolishHoverTest, anAnswerAfterAnApplicationSwitchIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    controller->rail().scheduleAmbientLayoutRefresh(false);
    advance(120ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    activation(77);
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::targetAppDeactivated);
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_FALSE(controller->currentTarget());
}

TEST_F(GrammarPolishHoverTest, aLayoutRefreshBearsOneInconclusiveAnswerButNoMiss)
{
    struct Case
    {
        const char* name;
        std::vector<GrammarPolishHoverResolution> answers;
        bool railStays;
    };
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    const std::vector<Case> cases{
        {"one inconclusive", {GrammarPolishHoverResolution::inconclusive()}, true},
        {"two inconclusive",
         {GrammarPolishHoverResolution::inconclusive(), GrammarPolishHoverResolution::inconclusive()},
         false},
        {"a confirmation between",
         {GrammarPolishHoverResolution::inconclusive(), GrammarPolishHoverResolution::found(shown),
          GrammarPolishHoverResolution::inconclusive()},
         true},
        {"a miss", {GrammarPolishHoverResolution::definitiveMiss()}, false},
        {"unresolved", {GrammarPolishHoverResolution::unresolved()}, false},
        {"another paragraph",
         {GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1))},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(500, 410)));
        for (const GrammarPolishHoverResolution& answer : c.answers) {
            controller->rail().scheduleAmbientLayoutRefresh(false);
            advance(120ms);
            ASSERT_EQ(resolver->ambientRequests.size(), 1u);
            EXPECT_EQ(resolver->ambientRequests.front().point, kFirstParagraph.center())
                << "looked for where it was found";
            resolver->answerAmbient(answer);
            settle();
        }
        EXPECT_EQ(controller->chevronPanel().isVisible(), c.railStays);
        EXPECT_EQ(controller->currentTarget().has_value(), c.railStays);
    }
}

TEST_F(GrammarPolishHoverTest, aChevronTapOpensTheCardOnlyWhenMorphedFarEnough)
{
    for (const auto& [progress, opens] : std::vector<std::pair<double, bool>>{{0.79, false}, {0.8, true}}) {
        SCOPED_TRACE(progress);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(
            showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
        controller->viewModel().setChevronMorphProgress(progress);
        controller->viewModel().chevronTapped();
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), opens);
        EXPECT_EQ(controller->rail().didPromote(), opens);
    }
}

TEST_F(GrammarPolishHoverTest, restingOnTheChevronOpensTheCardUnlessLeftOrDismissedBefore)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const GrammarPolishTarget words = selection(QStringLiteral("Their is a mistak."));
    showChevronFor(words);
    controller->viewModel().chevronHoverChanged(true);
    advance(150ms);
    controller->viewModel().chevronHoverChanged(false);
    advance(100ms);
    EXPECT_FALSE(controller->isPopoverOpen()) << "left within 0.2 s";

    controller->viewModel().chevronHoverChanged(true);
    advance(200ms);
    ASSERT_TRUE(controller->isPopoverOpen());
    bool hoverEntry = false;
    for (const auto& event : analytics->events)
        hoverEntry |= event.name == QStringLiteral("Grammar Polish Card Opened")
            && event.properties.value(QStringLiteral("entry_point")) == QStringLiteral("hover");
    EXPECT_TRUE(hoverEntry);

    controller->handleEscapeKey();
    settle();
    showChevronFor(words);
    controller->viewModel().chevronHoverChanged(true);
    EXPECT_FALSE(controller->rail().hasScheduledHoverOpen()) << "dismissed before";
    showChevronFor(selection(QStringLiteral("Their is a mistak."), SelectionReadOutcome::good, 9));
    controller->viewModel().chevronHoverChanged(true);
    EXPECT_TRUE(controller->rail().hasScheduledHoverOpen()) << "another range";
}

TEST_F(GrammarPolishHoverTest, withTheCardOpenTheHandOffChevronFollowsAnotherParagraphAndHandsOff)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget first = paragraph(QStringLiteral("First paragraph."), kFirstParagraph, 0);
    const GrammarPolishTarget second = paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1);
    ASSERT_NO_FATAL_FAILURE(showRail(first, QPointF(500, 410)));
    controller->viewModel().setChevronMorphProgress(1);
    controller->viewModel().chevronTapped();
    settle();
    ASSERT_TRUE(controller->isPopoverOpen());

    // Small moves keep a scheduled resolution; the card waits 0.12 s.
    pointer.moveTo(QPoint(500, 505));
    advance(60ms);
    pointer.moveTo(QPoint(501, 506));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    ASSERT_TRUE(controller->rail().handoffTarget());
    EXPECT_EQ(controller->rail().handoffTarget()->text, second.text);
    EXPECT_TRUE(controller->handoffChevronPanel().isVisible());

    // Back on the card's own paragraph: the hand-off goes.
    pointer.moveTo(QPoint(500, 410));
    settle();
    EXPECT_FALSE(controller->rail().handoffTarget()) << "outside the hand-off band it is cleared at once";
    EXPECT_FALSE(controller->handoffChevronPanel().isVisible());

    // Again onto the second paragraph, then its chevron tapped: the card moves there.
    pointer.moveTo(QPoint(500, 505));
    advance(120ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    ASSERT_TRUE(controller->rail().handoffTarget());
    controller->viewModel().reviseTapped();
    controller->viewModel().setCustomInstructionText(QStringLiteral("Make it formal"));
    controller->handoffChevronViewModel().setChevronMorphProgress(1);
    controller->handoffChevronViewModel().chevronTapped();
    settle();
    EXPECT_TRUE(controller->isPopoverOpen());
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, second.text);
    EXPECT_FALSE(controller->rail().handoffTarget());
    EXPECT_TRUE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_EQ(controller->viewModel().customInstructionText(), QStringLiteral("Make it formal"));
}

TEST_F(GrammarPolishHoverTest, aHandOffWhoseParagraphChangedLeavesTheCardWhereItIs)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget first = paragraph(QStringLiteral("First paragraph."), kFirstParagraph, 0);
    const GrammarPolishTarget second = paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1);
    ASSERT_NO_FATAL_FAILURE(showRail(first, QPointF(500, 410)));
    controller->viewModel().setChevronMorphProgress(1);
    controller->viewModel().chevronTapped();
    settle();
    pointer.moveTo(QPoint(500, 505));
    advance(120ms);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    resolver->elementValue = QStringLiteral("Edited meanwhile.");
    controller->handoffChevronViewModel().setChevronMorphProgress(1);
    controller->handoffChevronViewModel().chevronTapped();
    settle();
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(controller->currentTarget()->text, first.text);
    EXPECT_FALSE(controller->rail().handoffTarget());
}

TEST(GrammarPolishAmbientMatch, sameCompatibleOrDifferent)
{
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    GrammarPolishTarget bare = shown;
    bare.ambientParagraphIdentity.reset();
    GrammarPolishTarget bulleted = bare;
    bulleted.text = QStringLiteral("\u2022 A paragraph.");
    GrammarPolishTarget otherEditor = shown;
    otherEditor.ambientContext->editorIdentity.token = 8;
    GrammarPolishTarget rematerialize = bare;
    rematerialize.ambientContext->writeProof =
        grammar_polish::GrammarPolishAmbientWriteProof::requiresRematerialization;
    GrammarPolishTarget inlineObject = bare;
    inlineObject.containsNonTextContent = true;
    struct Case
    {
        const char* name;
        GrammarPolishTarget earlier;
        GrammarPolishTarget found;
        int outcome;
    };
    for (const Case& c : std::vector<Case>{{"same paragraph", shown, shown, 2},
                                           {"one identity only", shown, bare, 0},
                                           {"compatible", bare, bare, 1},
                                           {"compatible after a list marker", bare, bulleted, 1},
                                           {"another editor", shown, otherEditor, 0},
                                           {"needs rematerializing", bare, rematerialize, 0},
                                           {"inline object appeared", bare, inlineObject, 0}}) {
        EXPECT_EQ(GrammarPolishRailTracker::ambientMatch(c.earlier, c.found), c.outcome) << c.name;
    }
}

TEST_F(GrammarPolishHoverTest, aScrollHidesTheRailAndTellsAnOpenCardWhereItHappened)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    pointer.press(Platform::Pointer::PointerButton::wheel);
    settle();
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->chevronPanel().isVisible());

    struct Case
    {
        const char* name;
        bool overCard;
        bool staysOpen;
    };
    for (const Case& c : {Case{"over the card", true, true}, Case{"elsewhere", false, false}}) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        ASSERT_TRUE(controller->panel().isVisible());
        const int generation = controller->rail().resolutionGeneration();
        pointer.moveTo(c.overCard ? controller->panel().geometry().center() : QPoint(5, 1000));
        pointer.press(Platform::Pointer::PointerButton::wheel);
        pointer.release(Platform::Pointer::PointerButton::wheel);
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
        EXPECT_GT(controller->rail().resolutionGeneration(), generation);
    }
    bool scrolledDismissal = false;
    for (const auto& event : analytics->events)
        scrolledDismissal |= event.name == QStringLiteral("Grammar Polish Dismissed")
            && event.properties.value(QStringLiteral("dismiss_reason")) == QStringLiteral("scrolled");
    EXPECT_TRUE(scrolledDismissal);
}

TEST_F(GrammarPolishHoverTest, aParagraphHoveredAgainContinuesItsSuggestionSession)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    const auto suggestionsShown = [this] {
        return analytics->names().count(QStringLiteral("Grammar Polish Suggestion Shown"));
    };
    ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(500, 410)));
    controller->rail().promoteAmbientTarget();
    advance(400ms);
    ASSERT_EQ(suggestionsShown(), 1);
    const QUuid session = controller->funnel().sessionId();

    // Another paragraph begins its own session...
    ASSERT_NO_FATAL_FAILURE(
        showRail(paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1), QPointF(500, 505)));
    controller->rail().promoteAmbientTarget();
    advance(400ms);
    ASSERT_EQ(suggestionsShown(), 2);
    EXPECT_NE(controller->funnel().sessionId(), session);
    // ...and the first one, hovered again, takes up its own.
    ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(510, 410)));
    controller->rail().promoteAmbientTarget();
    advance(400ms);
    EXPECT_EQ(suggestionsShown(), 2) << "no second impression for the same paragraph";
    EXPECT_EQ(controller->funnel().sessionId(), session);
    bool reused = false;
    for (const auto& entry : observability->logs)
        reused |= entry.name == QStringLiteral("grammar_polish.funnel_context_activated")
            && entry.attributes.at("reused_session") == TelemetryValue(true);
    EXPECT_TRUE(reused);
}

TEST_F(GrammarPolishHoverTest, switchingHoverOffClosesOnlyAnAmbientCard)
{
    struct Case
    {
        const char* name;
        bool ambient;
        bool staysOpen;
    };
    for (const Case& c : {Case{"ambient card", true, false}, Case{"selection card", false, true}}) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        if (c.ambient) {
            ASSERT_NO_FATAL_FAILURE(
                showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
            controller->viewModel().setChevronMorphProgress(1);
            controller->viewModel().chevronTapped();
        } else {
            showChevronFor(selection(QStringLiteral("Their is a mistak.")));
            controller->viewModel().chevronTapped();
        }
        settle();
        ASSERT_TRUE(controller->isPopoverOpen());
        showOnHover.publish(false);
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
        EXPECT_FALSE(controller->hasPointerMoveMonitor());
        bool hoverDisabled = false;
        for (const auto& event : analytics->events)
            hoverDisabled |= event.properties.value(QStringLiteral("dismiss_reason"))
                == QStringLiteral("hover_disabled");
        EXPECT_EQ(hoverDisabled, !c.staysOpen);
    }
    // Both switches on again: the monitor is back.
    showOnHover.publish(true);
    settle();
    controller->gates().handleAmbientRailGate(true);
    EXPECT_TRUE(controller->hasPointerMoveMonitor());
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    pointer.moveTo(QPoint(500, 410));
    advance(60ms);
    EXPECT_EQ(resolver->ambientRequests.size(), 1u) << "tracking again";
}

TEST_F(GrammarPolishHoverTest, noPointerMonitorWhileGrammarPolishIsInactive)
{
    remote->ambientRail = true;
    polishEnabled.value = false;
    controller->start();
    settle();
    ASSERT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->hasPointerMoveMonitor());
    polishEnabled.value = true;
}

// At a start the ambient flag may come with a later refresh of the remote flags, once the safety
// poll has stopped for an application that tells of its changes: detection is still armed, and
// the pointer is followed from then on.
TEST_F(GrammarPolishHoverTest, theAmbientFlagComingAfterThePollStoppedStillBringsThePointerMonitor)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    observation->send(4242, AccessibilityKit::AXNotificationKind::selectedTextChanged);
    advance(3s);
    ASSERT_FALSE(controller->detection().isSafetyPollTicking());
    ASSERT_FALSE(controller->hasPointerMoveMonitor());
    remote->ambientRail = true;
    remote->refresh();
    settle();
    EXPECT_TRUE(controller->hasPointerMoveMonitor());
    pointer.moveTo(QPoint(500, 410));
    advance(60ms);
    EXPECT_EQ(resolver->ambientRequests.size(), 1u);
}

// The frontmost application's accessibility notifications.

TEST_F(GrammarPolishHoverTest, theFrontmostApplicationIsObservedAndADroppedStreamReattachedThreeTimes)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    EXPECT_EQ(controller->follower().observedPid(), 4242);
    EXPECT_EQ(observation->declared, (std::vector<qint32>{4242}));
    for (int drop = 1; drop <= 4; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_EQ(observation->streamsOpened, drop);
        observation->streams.at(4242).finish();
        advance(200ms);
    }
    EXPECT_EQ(observation->streamsOpened, 4) << "three re-attachments, then no more";
    EXPECT_FALSE(controller->follower().observedPid());
    const std::pair<qint32, std::optional<QString>> wake{4242, QStringLiteral("org.gnome.gedit")};
    EXPECT_EQ(wakes, (std::vector{wake, wake, wake, wake})) << "each attachment asks for the tree";
}

TEST_F(GrammarPolishHoverTest, windowAndLayoutNotificationsMoveTheRailOrTakeItAway)
{
    struct Case
    {
        const char* name;
        AccessibilityKit::AXNotificationKind kind;
        bool railStays;
        bool refreshes;
    };
    const std::vector<Case> cases{
        {"layout changed", AccessibilityKit::AXNotificationKind::layoutChanged, true, true},
        {"window moved", AccessibilityKit::AXNotificationKind::windowMoved, false, false},
        {"main window changed", AccessibilityKit::AXNotificationKind::mainWindowChanged, false, false},
        {"focused element changed", AccessibilityKit::AXNotificationKind::focusedUIElementChanged, true, true},
        {"target destroyed", AccessibilityKit::AXNotificationKind::uiElementDestroyed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(
            showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
        const int generation = controller->rail().resolutionGeneration();
        observation->send(4242, c.kind);
        settle();
        EXPECT_EQ(controller->currentTarget().has_value(), c.railStays);
        EXPECT_GE(controller->rail().resolutionGeneration(), generation);
        advance(120ms);
        EXPECT_EQ(resolver->ambientRequests.size(), c.refreshes ? 1u : 0u) << "the shown paragraph re-proved";
    }
}

TEST_F(GrammarPolishHoverTest, aValueChangeOfTheTargetIsCheckedAgainstTheCardsText)
{
    struct Case
    {
        const char* name;
        AccessibilityKit::AXValueSnapshotOutcome outcome;
        bool otherEmitter;
        bool staysOpen;
    };
    const std::vector<Case> cases{
        {"unchanged", AccessibilityKit::AXValueSnapshotOutcome::unchanged, false, true},
        {"changed", AccessibilityKit::AXValueSnapshotOutcome::changed, false, false},
        {"superseded", AccessibilityKit::AXValueSnapshotOutcome::superseded, false, true},
        {"another element", AccessibilityKit::AXValueSnapshotOutcome::changed, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        ASSERT_TRUE(controller->isPopoverOpen());
        std::optional<AccessibilityKit::AXEmitterIdentity> emitter;
        if (c.otherEmitter)
            emitter = AccessibilityKit::AXEmitterIdentity{
                4242, Platform::Accessibility::ElementHandle{QStringLiteral(":1.9"), QStringLiteral("/other")}};
        observation->send(4242, AccessibilityKit::AXNotificationKind::valueChanged, emitter);
        settle();
        if (c.otherEmitter) {
            EXPECT_TRUE(observation->validations.empty()) << "another element's change is not checked";
        } else {
            ASSERT_EQ(observation->validations.size(), 1u);
            EXPECT_EQ(observation->validations.front().first, QStringLiteral("Hey Their is a mistak. bye"));
            observation->validations.front().second(c.outcome);
            settle();
        }
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
    }
}

TEST_F(GrammarPolishHoverTest, theRailIsReprovedBySafetyPollsAtMostEveryThirtySeconds)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    resolver->standing.reset();
    advance(1500ms);
    EXPECT_TRUE(resolver->ambientRequests.empty()) << "shown less than 30 s ago";
    for (int i = 0; i < 20; ++i)
        advance(1500ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    EXPECT_EQ(resolver->ambientRequests.front().point, kFirstParagraph.center());
    // A different paragraph is borne once, then the rail goes.
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1)));
    settle();
    EXPECT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->rail().unconfirmedReproofCount(), 1);
    advance(1500ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u) << "an unconfirmed re-proof is due at once";
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1)));
    settle();
    EXPECT_FALSE(controller->currentTarget());
}

TEST_F(GrammarPolishHoverTest, onlyAnotherElementOrTextCountsAsAChangedTarget)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const GrammarPolishTarget words = selection(QStringLiteral("Their is a mistak."));
    showChevronFor(words);
    const quint64 generation = controller->follower().valueCheckGeneration();
    GrammarPolishTarget narrower = words;
    narrower.text = QStringLiteral("Their");
    narrower.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{4, 5};
    showChevronFor(narrower);
    EXPECT_EQ(controller->follower().valueCheckGeneration(), generation) << "same element and value";
    const int cancelled = observation->cancelledValidations;
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    resolver->standing.reset();
    controller->scheduleRefresh();
    advance(200ms);
    EXPECT_EQ(controller->follower().valueCheckGeneration(), generation + 1) << "no target after a target";
    EXPECT_EQ(observation->cancelledValidations, cancelled + 1);
}

} // namespace
} // namespace vorela::grammarpolish
