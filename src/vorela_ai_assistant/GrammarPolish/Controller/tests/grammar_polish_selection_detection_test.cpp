// The selection's detection, through the controller: the settle of an anchor that reads badly,
// the refresh after mouse-ups, and the safety poll that gives way to the application's events
// and slows down while nothing changes.
#include "GrammarPolish/Controller/tests/grammar_polish_controller_fixture.h"

#include "Foundation/testing/log_capture.h"

namespace vorela::grammarpolish {
namespace {

using namespace controller_testing;

TEST_F(GrammarPolishControllerTest, aSelectionWhoseAnchorPuntsTwiceShowsTheChevronOnTheThirdTry)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const int before = resolver->reads;
    const QString text = QStringLiteral("Their is a mistak.");
    resolver->script = {selection(text, SelectionReadOutcome::punt), selection(text, SelectionReadOutcome::punt),
                        selection(text)};
    controller->scheduleRefresh();
    advance(200ms);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    advance(30ms);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    advance(60ms);
    settle();
    EXPECT_EQ(resolver->reads - before, 3);
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    EXPECT_EQ(controller->viewModel().presentation(), GrammarPolishPresentation::chevron);
}

TEST_F(GrammarPolishControllerTest, twoBadReadsKeepTheChevronAndTheThirdHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const QString text = QStringLiteral("Their is a mistak.");
    showChevronFor(selection(text));
    ASSERT_TRUE(controller->chevronPanel().isVisible());
    resolver->standing = selection(text, SelectionReadOutcome::punt);
    for (int i = 0; i < 2; ++i) {
        controller->resolveAndApply(3, false);
        settle();
        EXPECT_TRUE(controller->chevronPanel().isVisible()) << "bad read " << i + 1;
    }
    controller->resolveAndApply(3, false);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->currentTarget());
}

// A busy application's field can answer nothing for a read (it timed out) while its selection
// stands: with no focus change told, the chevron stays through two such reads and comes back to
// the selection read next; a third in a row hides it.
TEST_F(GrammarPolishControllerTest, aFieldThatAnswersNothingTwiceKeepsItsChevronAndTheThirdMissHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const QString text = QStringLiteral("Their is a mistak.");
    showChevronFor(selection(text));
    ASSERT_TRUE(controller->chevronPanel().isVisible());
    resolver->script = {std::nullopt, std::nullopt, selection(text)};
    controller->scheduleRefresh();
    for (int i = 0; i < 5; ++i) {
        advance(100ms);
        EXPECT_TRUE(controller->chevronPanel().isVisible()) << "after " << (i + 1) * 100 << " ms";
    }
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, text);
    resolver->standing = std::nullopt;
    controller->scheduleRefresh();
    advance(200ms);
    advance(1s);
    EXPECT_FALSE(controller->chevronPanel().isVisible()) << "three misses in a row";
    EXPECT_FALSE(controller->currentTarget());
}

// Told that the focus moved, a read that finds no field is the user's leaving it: the chevron goes.
TEST_F(GrammarPolishControllerTest, aFocusChangeToNoFieldHidesTheChevronAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    ASSERT_TRUE(controller->chevronPanel().isVisible());
    resolver->standing = std::nullopt;
    observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
    advance(200ms);
    EXPECT_FALSE(controller->chevronPanel().isVisible());
}

// The permission's state lags the desktop's switch: at a start its first answer can come a moment
// late, and a switch turned on is noticed after a debounce and a probe. Access granted within that
// time is never reported missing (the warning came right after the grant); access that stays
// missing is said once.
TEST_F(GrammarPolishControllerTest, missingAccessIsSaidOnlyWhenItStaysMissing)
{
    const std::shared_ptr<fdn::testing::CapturedLogLines> log = fdn::testing::processLogLines();
    const QString missing = QStringLiteral("Grammar polish disabled until Accessibility permission is granted");
    struct Case
    {
        const char* name;
        bool grantedSoon;
        qsizetype warnings;
    };
    for (const Case c : {Case{"granted a moment later", true, 0}, Case{"still missing", false, 1}}) {
        SCOPED_TRACE(c.name);
        restart();
        {
            std::lock_guard lock(log->mutex);
            log->texts.clear();
            log->levels.clear();
        }
        granted = false;
        trust.value = false;
        resolver->standing = selection(QStringLiteral("Their is a mistak."));
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        controller->scheduleRefresh();
        advance(200ms);
        EXPECT_FALSE(controller->chevronPanel().isVisible());
        if (c.grantedSoon) {
            advance(800ms);
            granted = true;
            trust.publish(true);
            settle();
        }
        for (int poll = 0; poll < 4; ++poll)
            advance(1500ms);
        EXPECT_EQ(log->linesFrom(fdn::LogLevel::warning).filter(missing).size(), c.warnings)
            << log->lines().join(u'\n').toStdString();
        EXPECT_EQ(controller->chevronPanel().isVisible(), c.grantedSoon);
    }
}

TEST_F(GrammarPolishControllerTest, aWhiteSpaceSelectionCountsAsNoTarget)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral(" \n\t ")));
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->chevronPanel().isVisible());
}

TEST_F(GrammarPolishControllerTest, tenMouseUpsWithinTheRefreshDelayLeadToOneResolution)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    const int before = resolver->reads;
    for (int i = 0; i < 10; ++i) {
        pointer.press(Platform::Pointer::PointerButton::primary);
        pointer.release(Platform::Pointer::PointerButton::primary);
        settle();
        advance(10ms);
    }
    advance(200ms);
    settle();
    EXPECT_EQ(resolver->reads - before, 1);
}

// The 1.5 s poll read the selection again and again while it stood, in the application and here:
// once the application's notifications are subscribed they tell of every change.
TEST_F(GrammarPolishControllerTest, theSafetyPollGivesWayOnceTheApplicationsNotificationsAreSubscribed)
{
    observation->holdsDeclarations = true;
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_NO_FATAL_FAILURE(showChevronFor(selection(QStringLiteral("Their is a mistak."))));
    int reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads) << "not subscribed yet: polled";
    observation->answerDeclarations();
    advance(1500ms);
    reads = resolver->reads;
    for (int i = 0; i < 8; ++i)
        advance(1500ms);
    EXPECT_EQ(resolver->reads, reads) << "subscribed: not polled";
    EXPECT_FALSE(controller->detection().isSafetyPollTicking());
    EXPECT_TRUE(controller->isDetectionArmed());
    // Its stream ended: attached again, and polled until the new subscription stands.
    observation->holdsDeclarations = true;
    observation->streams.at(4242).finish();
    advance(200ms);
    reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads) << "polled again";
    EXPECT_TRUE(controller->detection().isSafetyPollTicking());
}

// On a busy machine the application in front answers no read for a while after its focus moved
// (a word processor's document taking the keys): the focused field it was told of could not be
// read, so its selection events were never registered, and the keyboard selection made next never
// showed the chevron. The poll asks again, a bounded number of times, and has the focus read again.
TEST_F(GrammarPolishControllerTest, aFocusChangeWhoseFieldCouldNotBeReadIsAskedAgainUntilItsSelectionShows)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_TRUE(controller->follower().tellsOfChanges());
    advance(1500ms);
    ASSERT_FALSE(controller->detection().isSafetyPollTicking());
    observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
    advance(200ms);
    ASSERT_FALSE(controller->chevronPanel().isVisible());
    // The selection made while nothing could be read brings no event.
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    for (int i = 0; i < 6 && !controller->chevronPanel().isVisible(); ++i)
        advance(500ms);
    EXPECT_TRUE(controller->chevronPanel().isVisible()) << "the selection was not asked for again";
    EXPECT_FALSE(observation->focusRereads.empty()) << "the focus was not read again";
    for (int i = 0; i < 10; ++i)
        advance(1500ms);
    EXPECT_FALSE(controller->detection().isSafetyPollTicking()) << "found: the poll keeps going";
}

// A browser started on a loaded machine answered its focus only 8 to 12 s after the focus moved,
// and its field later still: the poll had stopped asking by then, and its selection never showed
// the chevron. It asks for as long as half a minute.
TEST_F(GrammarPolishControllerTest, aFieldThatAnswersOnlyLateAfterAFocusChangeStillShowsItsChevron)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    for (const std::chrono::milliseconds late : {12000ms, 25000ms}) {
        SCOPED_TRACE(late.count());
        resolver->standing.reset();
        observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
        advance(200ms);
        ASSERT_FALSE(controller->chevronPanel().isVisible());
        expectUntoldSelectionShownAfter(late);
    }
}

// A browser on a loaded machine showed a drag's selection only after the release's read had found
// none, and told of it by no event: the poll had stopped for the browser's events, and the chevron
// never came. A read after a release that finds no selection asks again for a while, not for ever.
TEST_F(GrammarPolishControllerTest, aDragsSelectionShownOnlyAfterItsReleaseWasReadStillShowsItsChevron)
{
    for (const std::chrono::milliseconds late : {1000ms, 9000ms}) {
        SCOPED_TRACE(late.count());
        restart();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        ASSERT_TRUE(controller->follower().tellsOfChanges());
        advance(1500ms);
        ASSERT_FALSE(controller->detection().isSafetyPollTicking());
        pointer.press(Platform::Pointer::PointerButton::primary);
        pointer.release(Platform::Pointer::PointerButton::primary);
        advance(200ms);
        ASSERT_FALSE(controller->chevronPanel().isVisible());
        expectUntoldSelectionShownAfter(late);
    }
    restart();
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    pointer.press(Platform::Pointer::PointerButton::primary);
    pointer.release(Platform::Pointer::PointerButton::primary);
    advance(200ms);
    const int reads = resolver->reads;
    for (int i = 0; i < 40; ++i)
        advance(1500ms);
    EXPECT_LE(resolver->reads - reads, 10) << "a click with nothing selected was asked about for a minute";
    EXPECT_FALSE(controller->detection().isSafetyPollTicking());
}

// Focus on something that is no field (a tool bar's button) is asked about for half a minute, not
// for ever.
TEST_F(GrammarPolishControllerTest, aFocusChangeToNoFieldIsAskedAboutABoundedNumberOfTimes)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
    advance(200ms);
    const int reads = resolver->reads;
    for (int i = 0; i < 80; ++i)
        advance(1500ms);
    EXPECT_GT(resolver->reads, reads) << "never asked again";
    EXPECT_LE(resolver->reads - reads, 22) << "asked for two minutes";
    EXPECT_FALSE(controller->detection().isSafetyPollTicking());
    EXPECT_FALSE(controller->chevronPanel().isVisible());
}

// A browser on two loaded cores named its focused field only after the twenty polls had run out,
// some 40 s after its focus moved: no read came after them, and the selection made there never
// showed its chevron. While the application leaves its focus unanswered (a read that timed out, a
// search that came back with the page), the poll keeps asking, slowed down.
TEST_F(GrammarPolishControllerTest, aFocusLeftUnansweredPastTheTwentyPollsStillShowsItsChevronOnceAnswered)
{
    for (const std::chrono::seconds late : {45s, 60s, 150s}) {
        SCOPED_TRACE(late.count());
        restart();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        ASSERT_TRUE(controller->follower().tellsOfChanges());
        resolver->unansweredBy = 4242;
        observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
        advance(200ms);
        for (std::chrono::milliseconds waited{0}; waited < late; waited += 500ms)
            advance(500ms);
        ASSERT_FALSE(controller->chevronPanel().isVisible());
        const size_t rereads = observation->focusRereads.size();
        resolver->unansweredBy.reset();
        resolver->standing = selection(QStringLiteral("Their is a mistak."));
        for (int i = 0; i < 26 && !controller->chevronPanel().isVisible(); ++i)
            advance(500ms);
        EXPECT_TRUE(controller->chevronPanel().isVisible()) << "no longer asked when the field answered";
        EXPECT_GT(observation->focusRereads.size(), rereads) << "the focus was not read again";
        for (int i = 0; i < 10; ++i)
            advance(1500ms);
        EXPECT_FALSE(controller->detection().isSafetyPollTicking()) << "answered: the poll keeps going";
    }
}

// A focus left unanswered is asked about no more once its application leaves the front, nor for
// ever while it stays there.
TEST_F(GrammarPolishControllerTest, anUnansweredFocusIsAskedAboutNoMoreOnceItsApplicationLeavesTheFrontOrAfterMinutes)
{
    struct Case
    {
        const char* name;
        bool leavesTheFront;
    };
    for (const Case c : {Case{"leaves the front", true}, Case{"stays in front", false}}) {
        SCOPED_TRACE(c.name);
        restart();
        frontmostPid = 4242;
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        resolver->unansweredBy = 4242;
        observation->send(4242, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
        advance(200ms);
        for (int i = 0; i < 80; ++i)
            advance(500ms);
        const size_t pastTheTwenty = observation->focusRereads.size();
        advance(15s);
        EXPECT_GT(observation->focusRereads.size(), pastTheTwenty) << "not asked past the twenty polls";
        if (c.leavesTheFront) {
            // The one come in front is busy too: it was told of no focus change of its own.
            frontmostPid = 5151;
            resolver->unansweredBy = 5151;
            ASSERT_TRUE(activation);
            activation(5151);
            advance(200ms);
        } else {
            advance(150s);
        }
        const size_t asked = observation->focusRereads.size();
        for (int i = 0; i < 120; ++i)
            advance(1s);
        EXPECT_EQ(observation->focusRereads.size(), asked) << "still asked";
    }
}

// Chromium started beside a busy Firefox on two loaded cores left its focus unanswered for up to
// 30 s after it came to the front, and named its field only then. Its reads counted as a focus
// left unanswered only where they were the first after a focus change of its own: it told of none
// (the twenty polls still running were Firefox's), or answered that first read as no field (its
// page, the field not on the bus yet) and the drag's release too. The chevron then hung on the
// polls left, not on Chromium's answer. Any of its reads left unanswered while the poll still asks
// keeps it asking, for minutes at most.
TEST_F(GrammarPolishControllerTest, aFocusLeftUnansweredAfterItsFirstReadIsAskedAboutUntilAnswered)
{
    enum class Before { anotherApplicationsFocus, aFirstReadAnsweredAsNoField };
    const struct
    {
        const char* name;
        Before before;
    } cases[] = {
        {"come to the front with no focus change of its own", Before::anotherApplicationsFocus},
        {"its first read and its release's answered as no field", Before::aFirstReadAnsweredAsNoField},
    };
    const qint32 firefox = 5151;
    const qint32 chromium = 4242;
    // Until Chromium comes to the front: Firefox's focus moved, or Chromium's own, read as no field.
    const auto comeToTheFront = [&](Before before) {
        frontmostPid = chromium;
        ASSERT_TRUE(activation);
        if (before == Before::anotherApplicationsFocus) {
            frontmostPid = firefox;
            activation(firefox);
            advance(200ms);
            resolver->unansweredBy = firefox;
            observation->send(firefox, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
            for (int i = 0; i < 16; ++i)
                advance(500ms);
            frontmostPid = chromium;
            resolver->unansweredBy = chromium;
            activation(chromium);
            advance(200ms);
            return;
        }
        observation->send(chromium, AccessibilityKit::AXNotificationKind::focusedUIElementChanged);
        advance(200ms);
        resolver->unansweredBy = chromium;
        for (int i = 0; i < 10; ++i)
            advance(500ms);
        resolver->unansweredBy.reset();
        pointer.press(Platform::Pointer::PointerButton::primary);
        pointer.release(Platform::Pointer::PointerButton::primary);
        advance(200ms);
        resolver->unansweredBy = chromium;
    };
    for (const auto& c : cases) {
        for (const std::chrono::seconds late : {45s, 90s}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", answered " << late.count() << " s later");
            restart();
            ASSERT_NO_FATAL_FAILURE(startEnabled());
            ASSERT_NO_FATAL_FAILURE(comeToTheFront(c.before));
            for (std::chrono::milliseconds waited{0}; waited < late; waited += 500ms)
                advance(500ms);
            ASSERT_FALSE(controller->chevronPanel().isVisible());
            resolver->unansweredBy.reset();
            resolver->standing = selection(QStringLiteral("Their is a mistak."));
            // The slowed poll asks every 12 s at most.
            for (int i = 0; i < 26 && !controller->chevronPanel().isVisible(); ++i)
                advance(500ms);
            EXPECT_TRUE(controller->chevronPanel().isVisible()) << "no longer asked when the field answered";
        }
        SCOPED_TRACE(::testing::Message() << c.name << ", never answered");
        restart();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        ASSERT_NO_FATAL_FAILURE(comeToTheFront(c.before));
        for (int i = 0; i < 400; ++i)
            advance(500ms);
        const size_t asked = observation->focusRereads.size();
        for (int i = 0; i < 120; ++i)
            advance(1s);
        EXPECT_EQ(observation->focusRereads.size(), asked) << "still asked after minutes";
    }
}

// A restarted browser's window can come to the front before the browser joins the accessibility
// bus: no observer could be made for it, and none of its events come. The poll went quiet all the
// same, and a keyboard selection there never showed the chevron. It keeps finding them, and the
// application is asked for again until it can be followed.
TEST_F(GrammarPolishControllerTest, anApplicationInFrontBeforeItJoinsTheBusIsPolledUntilItsNotificationsAreFollowed)
{
    observation->observable = false;
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    EXPECT_FALSE(controller->follower().tellsOfChanges());
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    advance(1500ms);
    EXPECT_TRUE(controller->chevronPanel().isVisible()) << "the poll did not find the keyboard selection";
    const size_t asked = observation->observed.size();
    EXPECT_GE(asked, 3u) << "not asked for again";
    for (int i = 0; i < 40; ++i)
        advance(500ms);
    EXPECT_TRUE(controller->detection().isSafetyPollTicking());
    EXPECT_LE(observation->observed.size() - asked, 8u) << "asked for again at its first pace";

    // It joined the bus: asked for again, its notifications are followed and the poll gives way.
    observation->observable = true;
    for (int i = 0; i < 10 && !controller->follower().tellsOfChanges(); ++i)
        advance(500ms);
    ASSERT_TRUE(controller->follower().tellsOfChanges());
    advance(12s);
    EXPECT_FALSE(controller->detection().isSafetyPollTicking());
    expectToldSelection(QStringLiteral("Another mistak."));
}

// Told of any listener, a KDE editor's toolkit holds every key for the registry and its keyboard
// selections never reach PRIMARY: it is followed by the poll alone, which still finds them.
TEST_F(GrammarPolishControllerTest, aKdeEditorInFrontIsFollowedByThePollWithoutRegisteringForItsEvents)
{
    frontmostBundle = QStringLiteral("org.kde.kwrite");
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    EXPECT_EQ(controller->follower().observedPid(), 4242);
    EXPECT_FALSE(controller->follower().tellsOfChanges());
    EXPECT_TRUE(observation->declared.empty());
    EXPECT_EQ(observation->streamsOpened, 0);
    ASSERT_TRUE(controller->detection().isSafetyPollTicking());
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    for (int i = 0; i < 6 && !controller->chevronPanel().isVisible(); ++i)
        advance(500ms);
    EXPECT_TRUE(controller->chevronPanel().isVisible()) << "the poll did not find the selection";
    EXPECT_EQ(observation->subscriptions, 0);
}

// With no event of it followed, the poll is all that finds a KDE editor's keyboard selection: it
// keeps its pace however long nothing changed, so a selection made a minute later still shows its
// chevron within a poll's period (slowed down to every 12 s, none came within 10 s).
TEST_F(GrammarPolishControllerTest, aKdeEditorsSelectionIsFoundWithinAPollsPeriodAfterAQuietMinute)
{
    frontmostBundle = QStringLiteral("org.kde.kwrite");
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    for (int i = 0; i < 120; ++i)
        advance(500ms);
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    advance(1500ms);
    EXPECT_TRUE(controller->chevronPanel().isVisible()) << "the selection was not found within 1.5 s";
}

// A selection already standing as its application is followed (it came to the front with it)
// brings no event: the poll woke that application some fifty times a minute waiting for one.
TEST_F(GrammarPolishControllerTest, aSelectionStandingAtAttachIsNotPolledAndItsApplicationsEventsStillBringChanges)
{
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_TRUE(controller->chevronPanel().isVisible()) << "the standing selection was not found as detection armed";
    const int reads = resolver->reads;
    for (int i = 0; i < 120; ++i)
        advance(500ms);
    EXPECT_EQ(resolver->reads, reads) << "asked again in a minute where nothing changed";
    EXPECT_FALSE(controller->detection().isSafetyPollTicking());
    expectToldSelection(QStringLiteral("Another mistak."));
}

// A selection standing in an application whose notifications are not subscribed (its observer is
// still being made): each poll wakes that application, which asked every 1.5 s spun it some 960
// times a minute. While nothing changes the poll slows down; a change is still found.
TEST_F(GrammarPolishControllerTest, aStandingSelectionIsPolledLessAndLessOftenAndAChangeIsStillFound)
{
    observation->holdsDeclarations = true;
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_NO_FATAL_FAILURE(showChevronFor(selection(QStringLiteral("Their is a mistak."))));
    ASSERT_TRUE(controller->detection().isSafetyPollTicking());
    int reads = resolver->reads;
    for (int i = 0; i < 120; ++i)
        advance(500ms);
    EXPECT_LE(resolver->reads - reads, 9) << "asked at the first pace for a minute";
    EXPECT_GE(resolver->reads - reads, 5) << "the poll stopped";

    resolver->standing = selection(QStringLiteral("Another mistak."));
    ASSERT_TRUE(controller->currentTarget());
    for (int i = 0; i < 24 && controller->currentTarget()->text != QStringLiteral("Another mistak."); ++i)
        advance(500ms);
    EXPECT_EQ(controller->currentTarget()->text, QStringLiteral("Another mistak.")) << "not found within 12 s";
    // Found changed, it asks at its first pace again.
    reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads);
}

} // namespace
} // namespace vorela::grammarpolish
