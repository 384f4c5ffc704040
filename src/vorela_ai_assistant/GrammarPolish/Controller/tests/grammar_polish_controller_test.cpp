// The controller over fakes on a fake clock: its gates, the card, its requests with their cache
// and cancellation, the checks and reports of an accept, Escape and outside clicks, the disable
// menu's pause; values and the wake of a dormant accessibility tree.
#include "GrammarPolish/Controller/tests/grammar_polish_controller_fixture.h"

#include <QTest>
#include <QWindow>

namespace vorela::grammarpolish {
namespace {

using namespace controller_testing;

TEST_F(GrammarPolishControllerTest, aSecondStartChangesNothingAndStartsNoSecondObserver)
{
    controller->start();
    settle();
    controller->start();
    settle();
    EXPECT_EQ(polishEnabled.subscriptions, 1);
    EXPECT_EQ(remote->streams.size(), 1u);
    EXPECT_TRUE(controller->isStarted());
}

struct GateCase
{
    const char* name;
    bool signedIn;
    bool remoteFlag;
    bool localSwitch;
    bool paused;
    bool enabled;
};

class GrammarPolishGateTest : public GrammarPolishControllerTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(GrammarPolishGateTest, theFeatureRunsOnlyWhileEveryGateIsOpen)
{
    const GateCase& c = GetParam();
    if (!c.signedIn)
        auth->id.reset();
    remote->enabled = c.remoteFlag;
    polishEnabled.value = c.localSwitch;
    if (c.paused)
        pausedUntil.value = clock.wallNow().addSecs(600);
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    controller->start();
    settle();
    EXPECT_EQ(controller->isEnabled(), c.enabled);
    EXPECT_EQ(controller->isDetectionArmed(), c.enabled);
    EXPECT_EQ(controller->hasGlobalInputMonitors(), c.enabled);
    // Arming ends with one resolution of the selection; a closed gate reads nothing.
    EXPECT_EQ(resolver->reads > 0, c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Gates, GrammarPolishGateTest,
                         ::testing::Values(GateCase{"all_open", true, true, true, false, true},
                                           GateCase{"signed_out", false, true, true, false, false},
                                           GateCase{"remote_off", true, false, true, false, false},
                                           GateCase{"switched_off", true, true, false, false, false},
                                           GateCase{"paused", true, true, true, true, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, signingOutWithTheCardOpenClosesItEmptiesTheCacheAndTheSameUserComesBack)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    ASSERT_TRUE(controller->isPopoverOpen());
    ASSERT_EQ(controller->requests().cacheSize(), 1);

    auth->publish(std::nullopt);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_EQ(controller->requests().cacheSize(), 0);

    auth->publish(QStringLiteral("user-1"));
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(controller->isDetectionArmed());
}

TEST_F(GrammarPolishControllerTest, aRepeatedRemoteValueChangesNothingAndTheFlagTurningOffDisables)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    remote->refresh();
    settle();
    EXPECT_TRUE(controller->isEnabled());
    remote->enabled = false;
    remote->refresh();
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->hasGlobalInputMonitors());
}

TEST_F(GrammarPolishControllerTest, onlyALaterSwitchOnWithTheRemoteFlagOnAsksForAccessibility)
{
    polishEnabled.value = false;
    controller->start();
    settle();
    EXPECT_EQ(accessRequests, 0) << "the first value never prompts";
    polishEnabled.publish(true);
    settle();
    EXPECT_EQ(accessRequests, 1);
    EXPECT_TRUE(controller->isEnabled());
}

TEST_F(GrammarPolishControllerTest, stopHidesTheThreeCardPanelsAndEndsDetection)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    controller->stop();
    settle();
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_FALSE(controller->hasGlobalInputMonitors());
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->handoffChevronPanel().isVisible());
}

// Making a first panel makes the overlay's QML engine, which can hang the program's end when no
// thread starts any more.
TEST_F(GrammarPolishControllerTest, stopMakesNoPanelThatNeverShowed)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    controller->stop();
    settle();
    for (const GrammarPolishSurface surface : {GrammarPolishSurface::card, GrammarPolishSurface::chevron,
                                               GrammarPolishSurface::handoffChevron, GrammarPolishSurface::disableMenu})
        EXPECT_FALSE(controller->hasMadePanel(surface)) << int(surface);
}

TEST_F(GrammarPolishControllerTest, theChevronOpensTheCardWhichShowsTheServicesRewriteWithItsReports)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].text, target.text);
    EXPECT_EQ(provider->requests[0].contextBefore, QStringLiteral("Hey "));
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_TRUE(controller->panel().isVisible());
    EXPECT_EQ(controller->viewModel().presentation(), GrammarPolishPresentation::popover);
    EXPECT_FALSE(controller->viewModel().isLoading());
    EXPECT_EQ(controller->viewModel().suggestionText(), target.text + QStringLiteral(" (polished)"));
    EXPECT_EQ(analytics->names(),
              (QStringList{"Grammar Polish Suggestion Shown", "Grammar Polish Card Opened", "Grammar Polish Requested",
                           "Grammar Polish Suggestion Generated"}));
    EXPECT_EQ(analytics->events[0].properties.value("is_first_polish"), "true");
    EXPECT_EQ(analytics->events[2].properties.value("attempt_kind"), "live");
    EXPECT_EQ(observability->names(), (QStringList{"polishing.started", "polishing.completed"}));
    EXPECT_EQ(observability->events[0].attributes.count("language"), 0u) << "no language outside translate";
    EXPECT_EQ(controller->requests().inFlightCount(), 0);
}

TEST_F(GrammarPolishControllerTest, theSameRequestAgainIsServedFromTheCacheAndANewTextEmptiesIt)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    controller->polishCurrentTarget(GrammarPolishMode::improve, false);
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Suggestion Generated");
    EXPECT_EQ(analytics->events[analytics->events.size() - 2].properties.value("attempt_kind"), "cache_hit");
    controller->polishCurrentTarget(GrammarPolishMode::improve, true);
    settle();
    EXPECT_EQ(provider->requests.size(), 2u) << "a forced refresh ignores the cache";
}

TEST_F(GrammarPolishControllerTest, aReplyAfterCancellationIsNeitherCachedNorShown)
{
    provider->holdReplies = true;
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    ASSERT_TRUE(controller->viewModel().isLoading());
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    provider->releaseAll();
    settle();
    EXPECT_EQ(controller->requests().cacheSize(), 0);
    EXPECT_NE(controller->viewModel().suggestionText(), target.text + QStringLiteral(" (polished)"));
    // The dismissal is reported at once, the cancelled request when its reply comes.
    EXPECT_EQ(analytics->events[analytics->events.size() - 2].name, "Grammar Polish Dismissed");
    const auto& cancelled = analytics->events.back();
    EXPECT_EQ(cancelled.name, "Grammar Polish Suggestion Cancelled");
    EXPECT_EQ(cancelled.properties.value("cancel_reason"), "x_button");
    EXPECT_EQ(cancelled.properties.value("had_response"), "true");
    EXPECT_EQ(controller->requests().inFlightCount(), 0);
}

TEST_F(GrammarPolishControllerTest, aFailedRequestShowsItsSentenceWithRetryAndReportsAnError)
{
    provider->nextFailure = GrammarPolishTransformError(GrammarPolishTransformError::Kind::rateLimited);
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    EXPECT_EQ(controller->viewModel().errorMessage(),
              QStringLiteral("One moment - too many requests. Please try again shortly."));
    EXPECT_TRUE(controller->viewModel().errorAllowsRetry());
    ASSERT_EQ(observability->names().last(), "polishing.failed");
    EXPECT_EQ(observability->events.back().severity, TelemetrySeverity::error);
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Suggestion Failed");
}

struct BlockCase
{
    const char* name;
    bool nonText;
    bool unverifiable;
    bool tooLong;
    const char* reason;
};

class GrammarPolishBlockTest : public GrammarPolishControllerTest, public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(GrammarPolishBlockTest, aBlockedSelectionOpensTheCardWithItsMessageAndSendsNoRequest)
{
    GrammarPolishTarget target = selection(QStringLiteral("A picture \uFFFC here."));
    target.containsNonTextContent = GetParam().nonText;
    target.exceedsLimit = GetParam().tooLong;
    if (GetParam().unverifiable)
        target.ambientContentProbeResult = grammar_polish::GrammarPolishAmbientContentProbeResult::unavailable(true);
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    EXPECT_TRUE(provider->requests.empty());
    EXPECT_TRUE(controller->viewModel().errorMessage().has_value());
    EXPECT_FALSE(controller->viewModel().errorAllowsRetry());
    ASSERT_GE(analytics->events.size(), 2u);
    const auto& requested = analytics->events[analytics->events.size() - 2];
    EXPECT_EQ(requested.properties.value("attempt_kind"), "blocked");
    EXPECT_EQ(analytics->events.back().properties.value("block_reason"), GetParam().reason);
    EXPECT_EQ(analytics->events.back().properties.value("inline_object_count"), "1");
}

INSTANTIATE_TEST_SUITE_P(Blocks, GrammarPolishBlockTest,
                         ::testing::Values(BlockCase{"inline_object_first", true, true, true, "inline_object"},
                                           BlockCase{"unverifiable", false, true, true,
                                                     "content_verification_unavailable"},
                                           BlockCase{"too_long", false, false, true, "selection_too_long"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, acceptingWritesTheSuggestionAfterHidingTheCardAndReportsTheOutcome)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    resolver->outcome = {GrammarPolishReplacePath::paste, GrammarPolishApplyVerdict::notApplied, true};
    controller->viewModel().acceptTapped();
    EXPECT_TRUE(controller->isApplyingReplacement());
    EXPECT_FALSE(controller->panel().isVisible()) << "the card goes before the write";
    // A second accept while writing is refused.
    controller->acceptSuggestion();
    EXPECT_EQ(observability->events.back().attributes.at("reason"), "accept_replacement_in_progress");
    EXPECT_TRUE(resolver->writes.empty()) << "nothing is written before the short delay";
    advance(160ms);
    settle();
    ASSERT_EQ(resolver->writes.size(), 1u);
    EXPECT_EQ(resolver->writes[0], std::make_pair(target.text, QString(target.text + QStringLiteral(" (polished)"))));
    EXPECT_FALSE(controller->isApplyingReplacement());
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->isPopoverOpen());
    QStringList tail = observability->names().mid(observability->names().size() - 3);
    EXPECT_EQ(tail, (QStringList{"polishing.apply_mismatch", "polishing.insertion_fallback", "polishing.accepted"}));
    EXPECT_EQ(observability->logs.back().name, "grammar_polish.replacement_completed");
    EXPECT_EQ(observability->logs.back().attributes.at("ax_verification"), "not_applied");
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Accepted");
    EXPECT_EQ(analytics->events.back().properties.value("insertion_path"), "paste");
    EXPECT_EQ(analytics->events.back().properties.value("is_fallback"), "true");
}

TEST_F(GrammarPolishControllerTest, everyFailedWriteBringsTheCardBackSayingWhyWithCopyAsItsAction)
{
    using Failure = grammar_polish::GrammarPolishWriteFailure;
    constexpr auto failed = GrammarPolishReplacePath::failed;
    const struct
    {
        GrammarPolishReplaceOutcome outcome;
        const char* header;
    } cases[] = {
        // Nothing on this desktop writes the field.
        {{failed, std::nullopt, false, true}, "Couldn't insert here. Copy the text instead."},
        // A rewrite that would lose a link or an emphasis it crosses.
        {{failed, std::nullopt, false, false, true}, "Inserting would lose a link or formatting. Copy it instead."},
        // The same where the write says whose words the rewrite changes.
        {{failed, std::nullopt, false, false, true, Failure::other, QStringLiteral("link link")},
         "Inserting would change \u201Clink link\u201D and lose its link or formatting. Copy it instead."},
        // A rewrite whose paste would not keep a web editor's blocks as they are (refused, or
        // read back otherwise and undone).
        {{failed, std::nullopt, false, false, false, Failure::changesFormatting},
         "Inserting would change how the paragraphs are formatted. Copy it instead."},
        // The same where the write says which block's formatting it cannot keep.
        {{failed, std::nullopt, false, false, false, Failure::changesFormatting, QStringLiteral("Teh second item.")},
         "Inserting would change how \u201CTeh second item.\u201D is formatted. Copy it instead."},
        {{failed, std::nullopt, false, false, false, Failure::textChanged},
         "The text changed since this rewrite. Copy it instead."},
        // A rewrite that would join or split a web editor's blocks.
        {{failed, std::nullopt, false, false, false, Failure::joinsOrSplitsBlocks},
         "Inserting would join or split paragraphs. Copy it instead."},
        // A write that went out and may have landed.
        {{failed, GrammarPolishApplyVerdict::indeterminate, true, false, false, Failure::unconfirmed},
         "Couldn't tell whether it was inserted. Check the text, or copy it."},
        // Refused before anything was written, for any other reason.
        {GrammarPolishReplaceOutcome{}, "Couldn't insert here. Copy the text instead."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.header);
        const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
        ASSERT_NO_FATAL_FAILURE(openCardFor(target));
        EXPECT_FALSE(controller->viewModel().isInsertRefused()) << "a new card offers Insert";
        const QString suggestion = controller->viewModel().suggestionText();
        resolver->outcome = testCase.outcome;
        controller->viewModel().acceptTapped();
        EXPECT_FALSE(controller->panel().isVisible());
        advance(160ms);
        settle();
        ASSERT_FALSE(resolver->writes.empty());
        EXPECT_FALSE(controller->isApplyingReplacement());
        EXPECT_TRUE(controller->panel().isVisible());
        EXPECT_TRUE(controller->isPopoverOpen());
        EXPECT_EQ(controller->viewModel().header(), QString::fromUtf8(testCase.header));
        EXPECT_EQ(controller->viewModel().suggestionText(), suggestion);
        EXPECT_FALSE(controller->viewModel().hasError()) << "the copy button stays";
        EXPECT_TRUE(controller->viewModel().isInsertRefused()) << "Copy is not the card's action";
        controller->viewModel().copyTapped();
        settle();
        ASSERT_FALSE(copied.empty());
        EXPECT_EQ(copied.back(), target.text + QStringLiteral(" (polished)"));
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Copied");
        controller->viewModel().dismissTapped();
        settle();
    }
}

// The program's end (or the polish plug-in's) releases the controller whatever is under way: the
// work ends later, on the services it holds, and nothing of the released parts is reached.
TEST_F(GrammarPolishControllerTest, aWriteUnderWayAsTheControllerGoesStillReportsItsOutcomeAndReachesNothingOfIt)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    // Refused once written: the card would come back to copy.
    resolver->outcome = {GrammarPolishReplacePath::failed,
                         GrammarPolishApplyVerdict::indeterminate,
                         true,
                         false,
                         false,
                         grammar_polish::GrammarPolishWriteFailure::unconfirmed};
    resolver->heldWrites.emplace();
    controller->viewModel().acceptTapped();
    advance(160ms);
    ASSERT_EQ(resolver->writes.size(), 1u) << "the write is under way";
    controller->stop();
    controller.reset();
    resolver->heldWrites->resolve(true);
    settle();
    ASSERT_FALSE(analytics->events.empty());
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Accepted");
    EXPECT_EQ(analytics->events.back().properties.value("is_success"), "false");
}

TEST_F(GrammarPolishControllerTest, aRequestUnderWayAsTheControllerGoesEndsWithoutReachingIt)
{
    provider->holdReplies = true;
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    ASSERT_EQ(provider->requests.size(), 1u) << "the request is under way";
    controller->stop();
    controller.reset();
    provider->releaseAll();
    settle();
    EXPECT_NE(analytics->events.back().name, "Grammar Polish Suggestion Generated")
        << "a reply after the end was shown";
}

TEST_F(GrammarPolishControllerTest, theWritesVerdictIsReportedAndAPasteWithoutAnAccessibilityWriteIsNotAttempted)
{
    const struct
    {
        GrammarPolishReplaceOutcome outcome;
        const char* verification;
        const char* path;
    } cases[] = {
        {{GrammarPolishReplacePath::paste, std::nullopt, false}, "not_attempted", "paste"},
        {{GrammarPolishReplacePath::accessibility, GrammarPolishApplyVerdict::applied, true},
         "applied",
         "accessibility"},
        {{GrammarPolishReplacePath::typing, GrammarPolishApplyVerdict::indeterminate, true}, "indeterminate", "typing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verification);
        TearDown();
        observability = std::make_shared<RecordingObservability>();
        analytics = std::make_shared<RecordingAnalytics>();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        resolver->outcome = c.outcome;
        controller->viewModel().acceptTapped();
        advance(160ms);
        ASSERT_FALSE(observability->logs.empty());
        EXPECT_EQ(observability->logs.back().name, "grammar_polish.replacement_completed");
        EXPECT_EQ(observability->logs.back().attributes.at("ax_verification"), TelemetryValue(c.verification));
        ASSERT_FALSE(analytics->events.empty());
        EXPECT_EQ(analytics->events.back().properties.value("insertion_path"), c.path);
    }
}

struct RefusalCase
{
    const char* name;
    bool attachment;
    bool unverifiable;
    const char* suggestion;
    const char* reason;
};

class GrammarPolishAcceptRefusalTest : public GrammarPolishControllerTest,
                                       public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(GrammarPolishAcceptRefusalTest, aRefusedAcceptLeavesTheCardOpenAndWritesNothing)
{
    GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    GrammarPolishTarget changed = *controller->currentTarget();
    // The block checks of the request are passed; the accept checks its own.
    changed.containsNonTextContent = GetParam().attachment;
    if (GetParam().unverifiable)
        changed.ambientContentProbeResult = grammar_polish::GrammarPolishAmbientContentProbeResult::unavailable(true);
    resolver->standing.reset();
    if (GetParam().attachment || GetParam().unverifiable) {
        // Re-show with the flags so the card holds that target.
        controller->hideCard(std::nullopt, false);
        showChevronFor(changed);
        controller->openCard(GrammarPolishKit::GrammarPolishEntryPoint::chevron);
        settle();
    }
    controller->viewModel().setSuggestionText(QString::fromUtf8(GetParam().suggestion));
    controller->acceptSuggestion();
    advance(200ms);
    settle();
    EXPECT_TRUE(resolver->writes.empty());
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(observability->events.back().name, "polishing.target_unresolved");
    EXPECT_EQ(observability->events.back().attributes.at("reason"), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, GrammarPolishAcceptRefusalTest,
    ::testing::Values(RefusalCase{"empty", false, false, " \n ", "accept_empty_suggestion"},
                      RefusalCase{"attachment", true, false, "Fine.", "accept_contains_attachment"},
                      RefusalCase{"unverifiable", false, true, "Fine.", "accept_content_verification_unavailable"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The selection grew after its chevron showed, and neither an event nor the poll told of it yet
// (a KDE editor taking the last of a run of Shift+Right): the press opens the card on the
// selection the field holds now. A read at the press that finds nothing, or a selection whose
// place reads badly, leaves the card to the one shown.
TEST_F(GrammarPolishControllerTest, aPressOnTheChevronOpensTheCardOnTheSelectionTheFieldHoldsThen)
{
    const QString shown = QStringLiteral("Their is a");
    const QString grown = QStringLiteral("Their is a mistak.");
    struct Case
    {
        const char* name;
        std::optional<GrammarPolishTarget> atThePress;
        QString opensOn;
    };
    const Case cases[] = {
        {"the selection grown", selection(grown), grown},
        {"the selection moved", selection(shown, SelectionReadOutcome::good, 9), shown},
        {"no field answering", std::nullopt, shown},
        {"the grown selection's place read badly", selection(grown, SelectionReadOutcome::punt), shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        showChevronFor(selection(shown));
        ASSERT_TRUE(controller->chevronPanel().isVisible());
        resolver->standing = c.atThePress;
        controller->viewModel().chevronTapped();
        settle();
        ASSERT_TRUE(controller->isPopoverOpen());
        ASSERT_TRUE(controller->currentTarget());
        EXPECT_EQ(controller->currentTarget()->text, c.opensOn);
        if (c.atThePress && c.opensOn == c.atThePress->text) {
            EXPECT_EQ(controller->currentTarget()->selectedRange, c.atThePress->selectedRange);
        }
        EXPECT_EQ(controller->viewModel().sourceText(), c.opensOn);
        ASSERT_FALSE(provider->requests.empty());
        EXPECT_EQ(provider->requests.back().text, c.opensOn);
        EXPECT_EQ(controller->viewModel().suggestionText(), c.opensOn + QStringLiteral(" (polished)"));
    }
}

TEST_F(GrammarPolishControllerTest, escapeClosesOnlyAnOpenDisableMenuThenDismissesTheCard)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->disableControls().showMenu();
    ASSERT_TRUE(controller->disableControls().isMenuOpen());
    controller->handleEscapeKey();
    EXPECT_FALSE(controller->disableControls().isMenuOpen());
    EXPECT_TRUE(controller->isPopoverOpen());
    controller->handleEscapeKey();
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Dismissed");
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "esc_key");
}

// Escape pressed in the application in front reaches a listener of every key, which the idle
// program does without: there is one only while the card shows.
TEST_F(GrammarPolishControllerTest, escapeInTheApplicationIsListenedForOnlyWhileTheCardShows)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    EXPECT_EQ(keyboard->listenerCount(), 0) << "listening with the chevron only";
    controller->viewModel().chevronTapped();
    settle();
    ASSERT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(keyboard->listenerCount(), 1);

    keyboard->deliver({Platform::Keyboard::EventType::keyDown, ShortcutsKit::ContextualKey::escape});
    settle();
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "esc_key");
    EXPECT_EQ(keyboard->listenerCount(), 0) << "still listening after the card closed";
}

TEST_F(GrammarPolishControllerTest, aClickOnTheCardKeepsItAndAClickElsewhereDismissesIt)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    const QRect card = controller->panel().geometry();
    controller->handleGlobalMouseDown(card.center());
    EXPECT_TRUE(controller->isPopoverOpen());
    controller->handleGlobalMouseDown(QPointF(5, 5));
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "outside_click");
}

TEST_F(GrammarPolishControllerTest, pausingForAnHourDisablesUntilHalfASecondAfterItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->disableControls().select(GrammarPolishDisableKind::pausedHour);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isPopoverOpen());
    ASSERT_EQ(storedPauses.size(), 1u);
    EXPECT_EQ(storedPauses[0], clock.wallNow().addSecs(3600));
    EXPECT_EQ(observability->names().last(), "polishing.disabled");
    advance(3600s);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    advance(500ms);
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Re-enabled");
    EXPECT_EQ(analytics->events.back().properties.value("previous_disable_type"), "pause_1h");
    EXPECT_EQ(storedPauses.back(), GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
}

TEST_F(GrammarPolishControllerTest, aPauseEndingByItselfReportsTheShortOrTheLongPause)
{
    const struct
    {
        std::chrono::seconds pause;
        const char* disableType;
    } cases[] = {{3600s, "pause_1h"}, {9000s, "pause_1h"}, {9001s, "pause_4h"}, {4h, "pause_4h"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause.count());
        TearDown();
        analytics = std::make_shared<RecordingAnalytics>();
        pausedUntil = FakeSetting<QDateTime>{clock.wallNow().addSecs(c.pause.count()), 0, {}};
        SetUp();
        controller->start();
        settle();
        EXPECT_FALSE(controller->isEnabled());
        advance(c.pause);
        EXPECT_FALSE(controller->isEnabled());
        advance(500ms);
        EXPECT_TRUE(controller->isEnabled());
        ASSERT_FALSE(analytics->events.empty());
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Re-enabled");
        EXPECT_EQ(analytics->events.back().properties.value("re_enable_method"), "pause_expired");
        EXPECT_EQ(analytics->events.back().properties.value("previous_disable_type"), c.disableType);
    }
}

TEST_F(GrammarPolishControllerTest, turningOffFromTheCardStoresFalseAndUndoTurnsItBackOn)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->disableControls().select(GrammarPolishDisableKind::allSessions);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(storedEnabled, std::vector<bool>{false});
    EXPECT_EQ(controller->viewModel().disabledToast(), GrammarPolishDisableKind::allSessions);
    controller->disableControls().undo();
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_EQ(storedEnabled, (std::vector<bool>{false, true}));
    EXPECT_FALSE(controller->viewModel().disabledToast());
}

TEST_F(GrammarPolishControllerTest, aRevokedPermissionStopsDetectionButKeepsTheInputMonitors)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    trust.publish(false);
    settle();
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_TRUE(controller->hasGlobalInputMonitors());
    trust.publish(true);
    settle();
    EXPECT_TRUE(controller->isDetectionArmed());
}

TEST_F(GrammarPolishControllerTest, copyPutsTheTrimmedSuggestionOnTheClipboardAndConfirmsForAMoment)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().setSuggestionText(QStringLiteral("  Fixed text.\n"));
    controller->viewModel().copyTapped();
    settle();
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("Fixed text.")});
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Copied");
    EXPECT_TRUE(controller->viewModel().showsCopiedConfirmation());
    advance(1500ms);
    EXPECT_FALSE(controller->viewModel().showsCopiedConfirmation());
}

TEST_F(GrammarPolishControllerTest, copyConfirmsNothingWhenTheClipboardReadBackHoldsSomethingElse)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().setSuggestionText(QStringLiteral("Fixed text."));
    copyReadsBack = false;
    controller->viewModel().copyTapped();
    settle();
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("Fixed text.")});
    EXPECT_FALSE(controller->viewModel().showsCopiedConfirmation());
}

TEST_F(GrammarPolishControllerTest, aNewLanguageInTranslateModeAsksAgainUnderItsHeader)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().modeTapped(int(GrammarPolishMode::translate));
    settle();
    ASSERT_EQ(provider->requests.size(), 2u);
    controller->changeTranslationLanguage(GrammarPolishTranslationLanguage::german);
    settle();
    ASSERT_EQ(provider->requests.size(), 3u);
    EXPECT_EQ(provider->requests.back().mode, GrammarPolishMode::translate);
    EXPECT_EQ(provider->requests.back().translationLanguage, GrammarPolishTranslationLanguage::german);
    EXPECT_EQ(controller->viewModel().header(),
              QStringLiteral("Translate to ")
                  + GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(
                      GrammarPolishTranslationLanguage::german));
    EXPECT_EQ(observability->events.back().attributes.at("language"),
              GrammarPolishKit::GrammarPolishTranslationLanguages::code(GrammarPolishTranslationLanguage::german));
    QStringList names = analytics->names();
    EXPECT_TRUE(names.contains(QStringLiteral("Grammar Polish Mode Selected")));
    EXPECT_TRUE(names.contains(QStringLiteral("Grammar Polish Translate Language Changed")));
}

struct LifecycleCase
{
    const char* name;
    std::optional<qint32> activated;
    bool screens;
    bool applying;
    const char* reason;
};

class GrammarPolishLifecycleTest : public GrammarPolishControllerTest,
                                   public ::testing::WithParamInterface<LifecycleCase>
{
};

TEST_P(GrammarPolishLifecycleTest, anotherApplicationOrANewScreenLayoutClosesTheOpenCard)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    if (GetParam().applying)
        controller->viewModel().acceptTapped();
    ASSERT_EQ(controller->isApplyingReplacement(), GetParam().applying);
    if (GetParam().screens) {
        ASSERT_TRUE(screenLayout);
        screenLayout();
    } else {
        ASSERT_TRUE(activation);
        activation(GetParam().activated);
    }
    const bool dismissed = std::string(GetParam().reason) != "kept";
    // While writing, the card is hidden but still open until the write ends.
    EXPECT_EQ(controller->isPopoverOpen(), !dismissed);
    if (dismissed) {
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Dismissed");
        EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), GetParam().reason);
    }
    advance(200ms);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, GrammarPolishLifecycleTest,
    ::testing::Values(LifecycleCase{"other_application", 77, false, false, "target_app_deactivated"},
                      LifecycleCase{"the_targets_own_application", 4242, false, false, "kept"},
                      LifecycleCase{"no_process", std::nullopt, false, false, "kept"},
                      LifecycleCase{"screen_layout", std::nullopt, true, false, "screen_layout_changed"},
                      LifecycleCase{"while_writing", 77, false, true, "kept"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A selection left standing in a window that went behind (the accessibility bus still answers
// for it) is not the window in front's: no chevron shows for it, and none opens a card there.
struct WindowBehindCase
{
    const char* name;
    // The other window came to the front while the chevron showed; else it was there first.
    bool cameWhileShown;
};

class GrammarPolishWindowBehindTest : public GrammarPolishControllerTest,
                                      public ::testing::WithParamInterface<WindowBehindCase>
{
};

TEST_P(GrammarPolishWindowBehindTest, theChevronOfAWindowBehindHides)
{
    const GrammarPolishTarget behind = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    if (GetParam().cameWhileShown) {
        showChevronFor(behind);
        ASSERT_TRUE(controller->chevronPanel().isVisible());
        frontmostPid = 5151;
        ASSERT_TRUE(activation);
        activation(5151);
        settle();
        EXPECT_FALSE(controller->chevronPanel().isVisible()) << "the chevron stayed as its window went behind";
    } else {
        frontmostPid = 5151;
        ASSERT_TRUE(activation);
        activation(5151);
    }
    // The resolution that follows still finds the selection behind.
    showChevronFor(behind);
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    controller->viewModel().chevronTapped();
    settle();
    EXPECT_FALSE(controller->isPopoverOpen());
    // Back in front, its selection has its chevron again.
    frontmostPid = 4242;
    activation(4242);
    showChevronFor(behind);
    EXPECT_TRUE(controller->chevronPanel().isVisible());
}

INSTANTIATE_TEST_SUITE_P(WindowBehind, GrammarPolishWindowBehindTest,
                         ::testing::Values(WindowBehindCase{"went_behind_while_shown", true},
                                           WindowBehindCase{"was_behind_when_resolved", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, anInstructionAsksForARewriteOfTheCurrentSuggestionAndTheFieldKeepsTheCardAMoment)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    controller->viewModel().reviseTapped();
    EXPECT_TRUE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_TRUE(controller->panel().allowsKey());
    // The field's caret shows at once, so the keys come with it: typed into the target, they
    // would replace its selected text.
    EXPECT_TRUE(controller->panel().holdsKeyboard());
    controller->submitCustomInstruction(QStringLiteral("  make it formal \n"));
    settle();
    ASSERT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(provider->requests.back().customInstruction, QStringLiteral("make it formal"));
    EXPECT_EQ(provider->requests.back().currentSuggestion, target.text + QStringLiteral(" (polished)"));
    // Another window's activation right after the submit is the field taking focus: kept.
    ASSERT_TRUE(activation);
    activation(77);
    EXPECT_TRUE(controller->isPopoverOpen());
    advance(500ms);
    activation(77);
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_FALSE(controller->panel().allowsKey());
}

// Past the grace window: the target's window laid out anew (the instruction field took the keys
// from it, or gave them back) keeps a card whose field is open; a focus change in it closes the
// card, as a move of its window does while the field is closed.
struct InstructionRelayoutCase
{
    const char* name;
    AccessibilityKit::AXNotificationKind kind;
    bool fieldOpen;
    bool staysOpen;
};

class GrammarPolishInstructionRelayoutTest : public GrammarPolishControllerTest,
                                             public ::testing::WithParamInterface<InstructionRelayoutCase>
{
};

TEST_P(GrammarPolishInstructionRelayoutTest, theTargetsRelayoutKeepsACardWhoseInstructionFieldIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    if (GetParam().fieldOpen)
        controller->viewModel().reviseTapped();
    advance(500ms);
    observation->send(4242, GetParam().kind);
    settle();
    EXPECT_EQ(controller->isPopoverOpen(), GetParam().staysOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Relayout, GrammarPolishInstructionRelayoutTest,
    ::testing::Values(
        InstructionRelayoutCase{"moved", AccessibilityKit::AXNotificationKind::windowMoved, true, true},
        InstructionRelayoutCase{"resized", AccessibilityKit::AXNotificationKind::windowResized, true, true},
        InstructionRelayoutCase{"focus", AccessibilityKit::AXNotificationKind::focusedUIElementChanged, true, false},
        InstructionRelayoutCase{"window_focus", AccessibilityKit::AXNotificationKind::focusedWindowChanged, true,
                                false},
        InstructionRelayoutCase{"moved_field_closed", AccessibilityKit::AXNotificationKind::windowMoved, false, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The desktop moves the keyboard for the card's own doings: KWin takes it off the target's window
// for a click on one of our panels and gives it straight back. What the target's application then
// tells of its window, spread out however long, and whether it is handed on before or after the
// click itself, keeps the card; another field taking the focus, another application coming to the
// front, or the window moving when no click of ours came first, closes it.
enum class Teller { application, window, field, otherField, otherApplication };

// How the card came: the chevron clicked with the pointer; the pointer resting on the chevron as
// the card opened on its hover and the click handed on only after all the target told; or the
// chevron pressed as a screen reader presses it.
enum class Opened { byClick, byHoverClickedLate, byScreenReader };

struct KeyboardLoanCase
{
    const char* name;
    Opened opened;
    std::vector<std::pair<AccessibilityKit::AXNotificationKind, Teller>> told;
    // The card's dismiss reason when it closed; none when it stays open.
    const char* dismissReason;
};

class GrammarPolishKeyboardLoanTest : public GrammarPolishControllerTest,
                                      public ::testing::WithParamInterface<KeyboardLoanCase>
{
};

TEST_P(GrammarPolishKeyboardLoanTest, whatTheTargetTellsOfTheKeysOurClickMovedKeepsTheCard)
{
    const auto handle = [](const char* path) {
        return Platform::Accessibility::ElementHandle{QStringLiteral(":1.12"), QString::fromLatin1(path)};
    };
    GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    target.element.element = handle("/org/a11y/atspi/accessible/1");
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(target);
    GrammarPolishPanel& chevron = controller->chevronPanel();
    const auto click = [&] {
        QTest::mouseClick(&chevron, Qt::LeftButton, {}, QPoint(chevron.width() / 2, chevron.height() / 2));
    };
    switch (GetParam().opened) {
    case Opened::byClick:
        click();
        break;
    case Opened::byHoverClickedLate: {
        // As the desktop and the chevron's hover handler tell of the pointer coming to rest on it.
        QEnterEvent entered(QPointF(chevron.width() / 2, chevron.height() / 2), QPointF(), QPointF());
        QCoreApplication::sendEvent(&chevron, &entered);
        controller->viewModel().chevronHoverChanged(true);
        advance(200ms);
        break;
    }
    case Opened::byScreenReader:
        controller->viewModel().chevronTapped();
        break;
    }
    settle();
    ASSERT_TRUE(controller->isPopoverOpen());
    for (const auto& [kind, teller] : GetParam().told) {
        if (teller == Teller::otherApplication) {
            ASSERT_TRUE(activation);
            activation(5151);
        } else {
            const char* path = teller == Teller::application ? "/org/a11y/atspi/accessible/root"
                : teller == Teller::window                   ? "/org/a11y/atspi/accessible/2"
                : teller == Teller::field                    ? "/org/a11y/atspi/accessible/1"
                                                             : "/org/a11y/atspi/accessible/7";
            observation->send(4242, kind, AccessibilityKit::AXEmitterIdentity{4242, handle(path)});
        }
        advance(300ms);
        settle();
    }
    if (GetParam().opened == Opened::byHoverClickedLate && controller->isPopoverOpen()) {
        click();
        settle();
    }
    const char* dismissReason = GetParam().dismissReason;
    EXPECT_EQ(controller->isPopoverOpen(), dismissReason == nullptr);
    if (dismissReason) {
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Dismissed");
        EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), dismissReason);
    }
}

namespace {

using Kind = AccessibilityKit::AXNotificationKind;
// As GTK tells of its window losing the keyboard and getting it back: its bounds reported
// (unchanged) at each change, its window activated, the focus on the field again.
const std::vector<std::pair<Kind, Teller>> keyboardBounce{{Kind::applicationDeactivated, Teller::application},
                                                          {Kind::windowMoved, Teller::window},
                                                          {Kind::windowResized, Teller::window},
                                                          {Kind::applicationActivated, Teller::application},
                                                          {Kind::focusedWindowChanged, Teller::window},
                                                          {Kind::mainWindowChanged, Teller::window},
                                                          {Kind::focusedUIElementChanged, Teller::field},
                                                          {Kind::windowMoved, Teller::window},
                                                          {Kind::windowResized, Teller::window}};

std::vector<std::pair<Kind, Teller>> then(std::vector<std::pair<Kind, Teller>> told, std::pair<Kind, Teller> last)
{
    told.push_back(last);
    return told;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    KeyboardLoan, GrammarPolishKeyboardLoanTest,
    ::testing::Values(
        KeyboardLoanCase{"our_click_moves_the_keys_away_and_back", Opened::byClick, keyboardBounce, nullptr},
        KeyboardLoanCase{"then_another_field_takes_the_focus", Opened::byClick,
                         then(keyboardBounce, {Kind::focusedUIElementChanged, Teller::otherField}), "window_changed"},
        KeyboardLoanCase{"the_window_moves_after_no_click_of_ours",
                         Opened::byScreenReader,
                         {{Kind::applicationDeactivated, Teller::application}, {Kind::windowMoved, Teller::window}},
                         "window_changed"},
        KeyboardLoanCase{"the_focus_comes_back_to_the_field_itself",
                         Opened::byScreenReader,
                         {{Kind::focusedUIElementChanged, Teller::field}},
                         nullptr},
        KeyboardLoanCase{"our_click_handed_on_after_the_keys_it_moved", Opened::byHoverClickedLate, keyboardBounce,
                         nullptr},
        KeyboardLoanCase{"another_application_comes_while_the_pointer_rests_on_the_chevron",
                         Opened::byHoverClickedLate,
                         {{Kind::applicationDeactivated, Teller::application},
                          {Kind::applicationActivated, Teller::otherApplication}},
                         "target_app_deactivated"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The instruction field takes the keys: our own process comes to the front while the card's panel
// has them, however late the desktop tells of it, and no other application came. One of our
// ordinary windows taking the keys is the user going there, and closes the card.
TEST_F(GrammarPolishControllerTest, ourProcessInFrontWithTheKeysOnTheCardIsNoOtherApplication)
{
    for (const bool ordinaryWindow : {false, true}) {
        SCOPED_TRACE(ordinaryWindow ? "an ordinary window of ours has the keys" : "the card has the keys");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        controller->viewModel().reviseTapped();
        settle();
        observation->send(4242, AccessibilityKit::AXNotificationKind::applicationDeactivated,
                          AccessibilityKit::AXEmitterIdentity{4242, {}});
        // Told half a second later, as sway tells it: past the instruction's grace.
        advance(500ms);
        QWindow window;
        if (ordinaryWindow) {
            window.show();
            window.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        ASSERT_TRUE(activation);
        activation(qint32(QCoreApplication::applicationPid()));
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), !ordinaryWindow);
        EXPECT_EQ(controller->viewModel().isCustomInstructionVisible(), !ordinaryWindow);
        EXPECT_EQ(controller->panel().holdsKeyboard(), !ordinaryWindow);
        if (ordinaryWindow) {
            EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "target_app_deactivated");
        }
    }
}

TEST_F(GrammarPolishControllerTest, aBlankInstructionAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().reviseTapped();
    controller->submitCustomInstruction(QStringLiteral(" \n\t"));
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    controller->viewModel().customInstructionClosed();
    EXPECT_FALSE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_FALSE(controller->panel().allowsKey());
}

TEST_F(GrammarPolishControllerTest, theInstructionFieldsCaretIsRestoredOnceItHasAnAreaAndAfterTwentyOneTriesNoMore)
{
    const struct
    {
        const char* name;
        std::optional<int> shownAfterRetries; // none: the field never gets an area
        int retries; // the last one finds the area
    } cases[] = {{"never shown", std::nullopt, 20}, {"shown after five retries", 5, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        controller->viewModel().reviseTapped();
        settle();
        std::function<QQuickItem*(QQuickItem*)> findField = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == QStringLiteral("grammar.polish.customInstruction.field"))
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = findField(child))
                    return found;
            return nullptr;
        };
        QQuickItem* const field = findField(controller->panel().rootObject());
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        ASSERT_EQ(controller->panel().activeFocusItem(), field);
        field->setProperty("cursorVisible", false);
        // The hidden card gives the field no visible area.
        controller->panel().hide();
        controller->viewModel().customInstructionFocusGained();
        settle();
        int retries = 0;
        while (controller->hasScheduledCustomInstructionRefocus() && retries < 100) {
            if (c.shownAfterRetries && retries == *c.shownAfterRetries)
                controller->panel().show();
            advance(30ms);
            ++retries;
        }
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(field->property("cursorVisible").toBool(), c.shownAfterRetries.has_value());
    }
}

TEST_F(GrammarPolishControllerTest, aClosedInstructionFieldIsNotRefocused)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->refocusCustomInstruction(0);
    EXPECT_FALSE(controller->hasScheduledCustomInstructionRefocus());
}

TEST(GrammarPolishControllerKeys, fingerprintsAndRailImpressionKeys)
{
    EXPECT_EQ(GrammarPolishFingerprint::fnv1a(QString()), 14695981039346656037ull);
    EXPECT_EQ(GrammarPolishFingerprint::fnv1a(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_NE(GrammarPolishFingerprint::fnv1a(QStringLiteral("A paragraph.")),
              GrammarPolishFingerprint::fnv1a(QStringLiteral("A paragraph. ")));

    const GrammarPolishFunnel::RailImpressionKey withOrdinal = GrammarPolishFunnel::railImpressionKey(
        paragraph(QStringLiteral("A paragraph."), kFirstParagraph, 3));
    EXPECT_EQ(withOrdinal.matchingParagraphOrdinal, 3);
    EXPECT_FALSE(withOrdinal.fallbackSelectionLocation);
    EXPECT_FALSE(withOrdinal.fallbackValueLocation);
    EXPECT_EQ(withOrdinal.editorIdentity, (grammar_polish::GrammarPolishAmbientEditorIdentity{4242, 7}));

    GrammarPolishTarget plain = selection(QStringLiteral("Words"));
    plain.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{12, 0};
    plain.valueRange.reset();
    const GrammarPolishFunnel::RailImpressionKey fallback = GrammarPolishFunnel::railImpressionKey(plain);
    EXPECT_FALSE(fallback.editorIdentity);
    EXPECT_FALSE(fallback.matchingParagraphOrdinal);
    EXPECT_EQ(fallback.fallbackSelectionLocation, 12);
    EXPECT_FALSE(fallback.fallbackValueLocation);
}

TEST(GrammarPolishControllerValues, railSamplesAndLengthBuckets)
{
    EXPECT_EQ(railAnalyticsSample(QString()), (GrammarPolishRailAnalyticsSample{false, 1000}));
    EXPECT_EQ(railAnalyticsSample(QStringLiteral("someone")).rateBasisPoints, 1000);
    for (const auto& [length, bucket] : std::vector<std::pair<int, QString>>{
             {49, "0-49"}, {50, "50-199"}, {200, "200-499"}, {500, "500-1999"}, {1999, "500-1999"}, {2000, "2000+"}})
        EXPECT_EQ(lengthBucket(QString(length, QChar('a'))), bucket) << length;
    EXPECT_EQ(requestErrorMessage(nullptr), QStringLiteral("Something went wrong while polishing. Please try again."));
}

TEST(GrammarPolishControllerValues, everyFailureHasItsSentenceAndTheRestTheGenericOne)
{
    using Kind = GrammarPolishTransformError::Kind;
    const QString generic = QStringLiteral("Something went wrong while polishing. Please try again.");
    const std::runtime_error other("elsewhere");
    const fdn::CancellationError cancelled;
    const struct
    {
        GrammarPolishTransformError error;
        QString text;
    } rows[] = {
        {GrammarPolishTransformError(Kind::unauthorized), QStringLiteral("You're signed out. Sign in to use polish.")},
        {GrammarPolishTransformError(Kind::couldNotRewrite),
         QStringLiteral("Couldn't generate a rewrite for this text.")},
        {GrammarPolishTransformError(Kind::serviceUnavailable),
         QStringLiteral("Polish is temporarily unavailable. Please try again later.")},
        {GrammarPolishTransformError(Kind::rateLimited),
         QStringLiteral("One moment - too many requests. Please try again shortly.")},
        {GrammarPolishTransformError(Kind::network), QStringLiteral("Check your internet connection and try again.")},
        {GrammarPolishTransformError(Kind::timeout), QStringLiteral("That took too long. Please try again.")},
        {GrammarPolishTransformError::invalidInput(QStringLiteral("too long")), generic},
        {GrammarPolishTransformError::server(503), generic},
        {GrammarPolishTransformError::server(401), generic},
        {GrammarPolishTransformError(Kind::invalidRequest), generic},
        {GrammarPolishTransformError(Kind::invalidResponse), generic},
        {GrammarPolishTransformError(Kind::emptyResponse), generic},
    };
    for (const auto& row : rows)
        EXPECT_EQ(requestErrorMessage(&row.error), row.text) << row.error.what();
    EXPECT_EQ(requestErrorMessage(&other), generic);
    EXPECT_EQ(requestErrorMessage(&cancelled), generic);
}

class RecordingWake final : public AccessibilityKit::AXWakeRequesting
{
public:
    QCoro::Task<AccessibilityKit::AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId,
                                                            AccessibilityKit::AXWakeContext context) override
    {
        requests.push_back({pid, bundleId.value_or(QString()), context});
        co_return AccessibilityKit::AXWakeReport{pid, bundleId, answer, false, 3};
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
    AccessibilityKit::AXWakeOutcome answer = AccessibilityKit::AXWakeOutcome::Kind::awake;
    std::vector<AccessibilityKit::AXWakeRequest> requests;
};

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    RecordingLogHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        records.emplace_back(level, message);
    }
    std::vector<std::pair<fdn::LogLevel, QString>> records;
};

TEST(GrammarPolishWakeManualAccessibility, onlyBrowsersAndElectronAreWokenAndAnUnusableTreeIsWarnedAbout)
{
    using Kind = AccessibilityKit::AXWakeOutcome::Kind;
    const struct
    {
        std::optional<QString> bundleId;
        AccessibilityKit::AXWakeOutcome outcome;
        bool woken;
        bool warned;
    } cases[] = {
        {QStringLiteral("org.gnome.gedit"), Kind::failed, false, false},
        {std::nullopt, Kind::failed, false, false},
        {QStringLiteral("google-chrome"), Kind::awake, true, false},
        {QStringLiteral("google-chrome"), Kind::cached, true, false},
        {QStringLiteral("google-chrome"), Kind::suppressed, true, false},
        {QStringLiteral("google-chrome"), Kind::notEligible, true, false},
        {QStringLiteral("google-chrome"), Kind::awakeWithoutMaterializedTree, true, true},
        {QStringLiteral("google-chrome"), Kind::attributeRejected, true, true},
        {QStringLiteral("slack"),
         AccessibilityKit::AXWakeOutcome::failed(AccessibilityKit::AXFailure::Kind::cannotComplete), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleId.value_or(QStringLiteral("none")).toStdString() + " " + c.outcome.label().toStdString());
        RecordingWake wake;
        wake.answer = c.outcome;
        const auto handler = std::make_shared<RecordingLogHandler>();
        grammarPolishWakeManualAccessibility(wake, 77, c.bundleId, fdn::Logger(QStringLiteral("test"), handler));
        settle();
        if (c.woken) {
            ASSERT_EQ(wake.requests.size(), 1u);
            EXPECT_EQ(wake.requests[0],
                      (AccessibilityKit::AXWakeRequest{77, *c.bundleId, AccessibilityKit::AXWakeContext::demand}));
        } else {
            EXPECT_TRUE(wake.requests.empty());
        }
        if (!c.warned) {
            EXPECT_TRUE(handler->records.empty());
            continue;
        }
        ASSERT_EQ(handler->records.size(), 1u);
        EXPECT_EQ(handler->records[0].first, fdn::LogLevel::warning);
        EXPECT_EQ(handler->records[0].second,
                  QStringLiteral("AX wake did not deliver a usable tree for ") + *c.bundleId + QStringLiteral(": ")
                      + c.outcome.label() + QStringLiteral(" after 3 attempt(s)"));
    }
}

} // namespace
} // namespace vorela::grammarpolish
