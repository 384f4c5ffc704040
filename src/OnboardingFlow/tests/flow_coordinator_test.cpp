// The coordinator on fakes: starts, walks with back steps, checkpoints and resume, stale and
// changed graphs, skips, re-authentication and the end of the flow.
#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/language_selection_step.h"
#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/Screens/listening_ready_step.h"
#include "OnboardingFlow/Screens/microphone_test_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/Screens/screenshot_demo_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/shortcut_step.h"
#include "OnboardingFlow/Screens/survey_step.h"
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"
#include "OnboardingFlow/testing/scripted_authentication_service.h"

#include "Foundation/testing/run.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;

QJsonObject checkpoint()
{
    return {{QStringLiteral("is_checkpoint"), true}};
}

// I → A → B (checkpoint) → C (checkpoint) → D, all screens.
QByteArray chainGraph(QJsonObject bExtra = checkpoint(), QJsonObject cExtra = checkpoint())
{
    return graphJson(
        QStringLiteral("I"),
        QJsonArray{screen(QStringLiteral("I"), QStringLiteral("intro"), QStringLiteral("A")),
                   screen(QStringLiteral("A"), QStringLiteral("welcome"), QStringLiteral("B")),
                   screen(QStringLiteral("B"), QStringLiteral("cross_applications"), QStringLiteral("C"), bExtra),
                   screen(QStringLiteral("C"), QStringLiteral("setup_voice_typing"), QStringLiteral("D"), cExtra),
                   screen(QStringLiteral("D"), QStringLiteral("setup_complete"))});
}

template<typename T>
std::optional<T> next(fdn::AsyncStream<T>& stream, fdn::FakeClock& clock)
{
    return fdn::testing::runTask(
        [](fdn::AsyncStream<T>& s) -> QCoro::Task<std::optional<T>> { co_return co_await s.next(); }(stream), clock);
}

class FlowCoordinatorTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<OnboardingFlowCoordinator> make(const QByteArray& graph, bool reauth = false)
    {
        OnboardingFlowConfiguration configuration;
        configuration.clock = &clock;
        configuration.analyticsService = analytics;
        configuration.conditionProvider = conditions;
        configuration.progressPersistence = persistence;
        configuration.flowGraphData = graph;
        configuration.reauthMode = reauth;
        configuration.grantedPermissionsProvider = [this] { return granted; };
        return std::make_unique<OnboardingFlowCoordinator>(configuration);
    }

    void start(OnboardingFlowCoordinator& coordinator) { fdn::testing::runTask(coordinator.start(), clock); }

    void finish(OnboardingFlowCoordinator& coordinator, NodeFinishResult result = {})
    {
        ASSERT_TRUE(coordinator.currentScreen());
        coordinator.handleNodeFinish(*coordinator.currentScreen(), result);
        fdn::testing::runUntilIdle(clock);
    }

    static QStringList ids(const OnboardingFlowCoordinator& coordinator)
    {
        QStringList all;
        for (const ScreenNode& node : coordinator.screenPath())
            all << node.identifier;
        return all;
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedConditionProvider> conditions = std::make_shared<ScriptedConditionProvider>();
    std::shared_ptr<InMemoryProgressPersistence> persistence = std::make_shared<InMemoryProgressPersistence>();
    QStringList granted;
};

TEST_F(FlowCoordinatorTest, AFreshStartShowsTheInitialScreenAloneWithoutTheGreeting)
{
    auto coordinator = make(chainGraph());
    start(*coordinator);

    EXPECT_EQ(ids(*coordinator), QStringList{QStringLiteral("I")});
    EXPECT_FALSE(coordinator->showResumeWelcome());
    EXPECT_DOUBLE_EQ(coordinator->progress(), 0.0);
    const auto started = named(*analytics, QStringLiteral("Onboarding Started"));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].properties.value(QStringLiteral("is_resume")), QStringLiteral("false"));
    EXPECT_FALSE(started[0].properties.contains(QStringLiteral("onboarding_path")));
    const auto viewed = named(*analytics, QStringLiteral("Onboarding Screen Viewed"));
    ASSERT_EQ(viewed.size(), 1);
    EXPECT_EQ(viewed[0].properties.value(QStringLiteral("screen_name")), QStringLiteral("intro_any_app"));
    EXPECT_EQ(persistence->lockedFlowGraph, chainGraph());
}

TEST_F(FlowCoordinatorTest, AWalkWithABackStepStoresCheckpointsAndEndsWithTheSummary)
{
    auto coordinator = make(chainGraph());
    start(*coordinator);
    UserPersonalizationModel answers;
    answers.selectedUseCases = {dictateUseCase, listenUseCase};
    finish(*coordinator, {std::nullopt, answers});
    finish(*coordinator);
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A", "B"}));
    EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID, QStringLiteral("B"));
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Screen Viewed"))
                  .last()
                  .properties.value(QStringLiteral("onboarding_path")),
              QStringLiteral("both"));

    coordinator->goBack();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A"}));
    EXPECT_DOUBLE_EQ(coordinator->progress(), 0.25);
    finish(*coordinator);
    finish(*coordinator);
    finish(*coordinator);
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A", "B", "C", "D"}));
    EXPECT_DOUBLE_EQ(coordinator->progress(), 1.0);

    clock.advance(std::chrono::milliseconds(1500));
    granted = {QStringLiteral("accessibility"), QStringLiteral("microphone")};
    finish(*coordinator);
    EXPECT_TRUE(coordinator->isFlowComplete());
    EXPECT_FALSE(persistence->loadPersonalization());
    EXPECT_FALSE(persistence->lockedFlowGraph);
    const auto completed = named(*analytics, QStringLiteral("Onboarding Completed"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0].properties.value(QStringLiteral("screens_completed")), QStringLiteral("5"));
    EXPECT_EQ(completed[0].properties.value(QStringLiteral("duration_ms")), QStringLiteral("1500"));
    EXPECT_EQ(completed[0].properties.value(QStringLiteral("granted_permissions")),
              QStringLiteral("accessibility,microphone"));
    EXPECT_EQ(completed[0].properties.value(QStringLiteral("dictation_demo_completed")), QStringLiteral("false"));
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Back Navigation")).size(), 1);

    auto& stream = coordinator->flowCompleted();
    EXPECT_EQ(next(stream, clock), std::optional<bool>(true));
    EXPECT_EQ(next(stream, clock), std::nullopt);
}

TEST_F(FlowCoordinatorTest, ResumeRebuildsTheStackUpToTheCheckpointAndGreetsTheUser)
{
    {
        auto first = make(chainGraph());
        start(*first);
        finish(*first);
        finish(*first);
        finish(*first);
        EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID, QStringLiteral("C"));
    }
    analytics->events.clear();
    auto coordinator = make(chainGraph());
    start(*coordinator);

    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A", "B", "C"}));
    EXPECT_TRUE(coordinator->showResumeWelcome());
    EXPECT_EQ(analytics->names().mid(0, 3),
              (QStringList{"Onboarding Checkpoint Restored", "Onboarding Started", "Onboarding Screen Viewed"}));
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Started"))[0].properties.value(QStringLiteral("is_resume")),
              QStringLiteral("true"));
    EXPECT_TRUE(coordinator->flowSessionState().isCompleted(QStringLiteral("B")));

    coordinator->continueAfterResumeWelcome();
    EXPECT_FALSE(coordinator->showResumeWelcome());
    coordinator->continueAfterResumeWelcome();
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Button Clicked")).size(), 1);
}

// Where the stack starts again after a resume, by which screen clears it.
TEST_F(FlowCoordinatorTest, TheRebuiltStackStartsAtTheLastClearingScreen)
{
    const QJsonObject clears{{QStringLiteral("should_clear_stack"), true}, {QStringLiteral("is_checkpoint"), true}};
    struct Case
    {
        QByteArray graph;
        QStringList expected;
    };
    const Case cases[] = {
        {chainGraph(), {"I", "A", "B", "C"}},
        {chainGraph(clears), {"B", "C"}},
        {chainGraph(checkpoint(), clears), {"C"}},
    };
    for (const Case& c : cases) {
        persistence = std::make_shared<InMemoryProgressPersistence>();
        UserPersonalizationModel stored;
        stored.lastCheckpointNodeID = QStringLiteral("C");
        persistence->savePersonalization(stored);
        persistence->lockedFlowGraph = c.graph;
        auto coordinator = make(c.graph);
        start(*coordinator);
        EXPECT_EQ(ids(*coordinator), c.expected);
    }
}

TEST_F(FlowCoordinatorTest, ACheckpointAtWelcomeCountsAsAFreshStart)
{
    const QByteArray graph = graphJson(
        QStringLiteral("I"),
        QJsonArray{screen(QStringLiteral("I"), QStringLiteral("intro"), QStringLiteral("welcome")),
                   screen(QStringLiteral("welcome"), QStringLiteral("welcome"), {}, checkpoint())});
    UserPersonalizationModel stored;
    stored.lastCheckpointNodeID = QStringLiteral("welcome");
    persistence->savePersonalization(stored);
    persistence->lockedFlowGraph = graph;
    auto coordinator = make(graph);
    start(*coordinator);

    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "welcome"}));
    EXPECT_FALSE(coordinator->showResumeWelcome());
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Checkpoint Restored")).size(), 1);
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Started"))[0].properties.value(QStringLiteral("is_resume")),
              QStringLiteral("false"));
}

TEST_F(FlowCoordinatorTest, AStaleCheckpointStartsFreshAndForgetsIt)
{
    UserPersonalizationModel stored;
    stored.lastCheckpointNodeID = QStringLiteral("gone");
    stored.selectedUseCases = {listenUseCase};
    persistence->savePersonalization(stored);
    persistence->lockedFlowGraph = chainGraph();
    auto coordinator = make(chainGraph());
    start(*coordinator);

    EXPECT_EQ(ids(*coordinator), QStringList{QStringLiteral("I")});
    EXPECT_EQ(analytics->names().mid(0, 2), (QStringList{"Onboarding Checkpoint Stale", "Onboarding Started"}));
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Started")).size(), 1);
    ASSERT_TRUE(persistence->loadPersonalization());
    EXPECT_FALSE(persistence->loadPersonalization()->lastCheckpointNodeID);
    EXPECT_EQ(persistence->loadPersonalization()->selectedUseCases, QSet<QString>{listenUseCase});
}

// The locked graph decides whether stored progress still belongs to this run.
TEST_F(FlowCoordinatorTest, AChangedOrDamagedLockedGraphClearsTheResumePoint)
{
    struct Case
    {
        std::optional<QByteArray> locked;
        bool keepsCheckpoint;
    };
    const Case cases[] = {
        {chainGraph(), true},
        {std::nullopt, true},
        {chainGraph(QJsonObject{}), false},
        {QByteArrayLiteral("{\"initial_node_id\": "), false},
    };
    for (const Case& c : cases) {
        persistence = std::make_shared<InMemoryProgressPersistence>();
        UserPersonalizationModel stored;
        stored.lastCheckpointNodeID = QStringLiteral("B");
        persistence->savePersonalization(stored);
        persistence->saveSessionState(FlowSessionState{{QStringLiteral("I"), QStringLiteral("A")}});
        persistence->lockedFlowGraph = c.locked;
        auto coordinator = make(chainGraph());
        EXPECT_EQ(persistence->lockedFlowGraph, chainGraph());
        EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID.has_value(), c.keepsCheckpoint);
        EXPECT_EQ(persistence->loadSessionState()->completedNodeIDs.isEmpty(), !c.keepsCheckpoint);
    }
}

TEST_F(FlowCoordinatorTest, BackStepsRemoveTheNodesScreensButNeverTheFirst)
{
    struct Case
    {
        std::optional<int> pop;
        QStringList expected;
    };
    const Case cases[] = {{3, {"I"}}, {0, {"I", "A", "B"}}, {std::nullopt, {"I", "A", "B"}}, {9, {"I"}}};
    for (const Case& c : cases) {
        persistence = std::make_shared<InMemoryProgressPersistence>();
        QJsonObject extra = checkpoint();
        if (c.pop)
            extra.insert(QStringLiteral("number_of_screens_to_pop"), *c.pop);
        auto coordinator = make(chainGraph(checkpoint(), extra));
        start(*coordinator);
        finish(*coordinator);
        finish(*coordinator);
        finish(*coordinator);
        ASSERT_EQ(coordinator->screenPath().size(), 4);
        coordinator->goBack();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(ids(*coordinator), c.expected);
    }
    auto single = make(chainGraph());
    start(*single);
    analytics->events.clear();
    single->goBack();
    EXPECT_EQ(ids(*single), QStringList{QStringLiteral("I")});
    EXPECT_TRUE(analytics->events.empty());
}

TEST_F(FlowCoordinatorTest, ASecondFinishDuringAnAdvanceIsDropped)
{
    auto coordinator = make(chainGraph());
    start(*coordinator);
    const ScreenNode first = *coordinator->currentScreen();
    coordinator->handleNodeFinish(first, {});
    coordinator->handleNodeFinish(first, {});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A"}));
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Step Completed")).size(), 1);
    // A report from a screen that is no longer on display changes nothing.
    coordinator->handleNodeFinish(first, {});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A"}));
}

TEST_F(FlowCoordinatorTest, AClearingScreenEmptiesTheStackTheCompletedNodesAndTheViewModels)
{
    auto coordinator = make(chainGraph(QJsonObject{{QStringLiteral("should_clear_stack"), true}}));
    start(*coordinator);
    (void)coordinator->makeView(*coordinator->currentScreen());
    EXPECT_EQ(coordinator->viewBuilder().viewModelCache().size(), 1);
    finish(*coordinator);
    finish(*coordinator);
    EXPECT_EQ(ids(*coordinator), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(coordinator->flowSessionState().completedNodeIDs.isEmpty());
    EXPECT_TRUE(coordinator->viewBuilder().viewModelCache().isEmpty());
}

TEST_F(FlowCoordinatorTest, AMissingNextNodeIsSkippedWithEmptyAnswers)
{
    const QByteArray graph = graphJson(
        QStringLiteral("I"),
        QJsonArray{screen(QStringLiteral("I"), QStringLiteral("intro"), QStringLiteral("A")),
                   screen(QStringLiteral("A"), QStringLiteral("welcome"), QStringLiteral("missing")),
                   screen(QStringLiteral("B"), QStringLiteral("cross_applications"), QStringLiteral("C")),
                   screen(QStringLiteral("C"), QStringLiteral("setup_complete"))});
    auto coordinator = make(graph);
    start(*coordinator);
    finish(*coordinator);
    finish(*coordinator, {QStringLiteral("nowhere"), std::nullopt});
    // The skip asks for A's child, which is missing too: the first error shows, the screen stays.
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "A"}));
    ASSERT_TRUE(coordinator->presentedError());
    EXPECT_EQ(coordinator->presentedError()->errorCase(), OnboardingFlowError::Case::nodeNotFound);
    EXPECT_EQ(coordinator->presentedError()->subject(), QStringLiteral("nowhere"));
    const auto failed = named(*analytics, QStringLiteral("Onboarding Next Node Failed"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].properties.value(QStringLiteral("failure_reason")), QStringLiteral("nodeNotFound(nowhere)"));
    coordinator->dismissError();
    EXPECT_FALSE(coordinator->presentedError());
}

TEST_F(FlowCoordinatorTest, ASkipLandsTwoScreensFurtherOrEndsTheFlow)
{
    const QByteArray graph = graphJson(
        QStringLiteral("I"),
        QJsonArray{screen(QStringLiteral("I"), QStringLiteral("intro"), QStringLiteral("A")),
                   screen(QStringLiteral("A"), QStringLiteral("welcome"), QStringLiteral("B")),
                   screen(QStringLiteral("B"), QStringLiteral("cross_applications"), QStringLiteral("C")),
                   screen(QStringLiteral("C"), QStringLiteral("setup_complete"))});
    auto coordinator = make(graph);
    start(*coordinator);
    finish(*coordinator, {QStringLiteral("nowhere"), std::nullopt});
    EXPECT_EQ(ids(*coordinator), (QStringList{"I", "B"}));
    finish(*coordinator, {QStringLiteral("nowhere"), std::nullopt});
    EXPECT_TRUE(coordinator->isFlowComplete());
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Completed")).size(), 1);
}

TEST_F(FlowCoordinatorTest, ReauthenticationEndsAfterSignInAndStoresNoCheckpoint)
{
    const QByteArray graph = graphJson(
        QStringLiteral("authentication"),
        QJsonArray{screen(QStringLiteral("authentication"), QStringLiteral("authentication"), QStringLiteral("A"),
                          checkpoint()),
                   screen(QStringLiteral("A"), QStringLiteral("welcome"))});
    UserPersonalizationModel stored;
    stored.lastCheckpointNodeID = QStringLiteral("A");
    persistence->savePersonalization(stored);
    persistence->lockedFlowGraph = graph;
    auto coordinator = make(graph, true);
    start(*coordinator);
    EXPECT_EQ(ids(*coordinator), QStringList{QStringLiteral("authentication")});
    EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID, QStringLiteral("A"));
    EXPECT_FALSE(coordinator->didPresentWizardScreen());

    finish(*coordinator);
    EXPECT_TRUE(coordinator->isFlowComplete());
    EXPECT_EQ(ids(*coordinator), QStringList{QStringLiteral("authentication")});
    const auto ended = named(*analytics, QStringLiteral("Onboarding Ended"));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].properties.value(QStringLiteral("end_reason")), QStringLiteral("reauth_completed"));
    EXPECT_TRUE(named(*analytics, QStringLiteral("Onboarding Completed")).isEmpty());
    EXPECT_EQ(persistence->calls.count(QStringLiteral("clear")), 0);
}

// After a log out the user meets the sign-in screen first, not the screens the full onboarding
// shows before it; a first run still starts at the graph's first screen.
TEST_F(FlowCoordinatorTest, ReauthenticationStartsAtTheSignInScreen)
{
    const QByteArray graph = graphJson(
        QStringLiteral("welcome"),
        QJsonArray{screen(QStringLiteral("welcome"), QStringLiteral("welcome"), QStringLiteral("authentication")),
                   screen(QStringLiteral("authentication"), QStringLiteral("authentication"), QStringLiteral("A")),
                   screen(QStringLiteral("A"), QStringLiteral("intro"))});
    for (const bool reauth : {true, false}) {
        SCOPED_TRACE(reauth ? "signing in again" : "a first run");
        auto coordinator = make(graph, reauth);
        start(*coordinator);
        EXPECT_EQ(ids(*coordinator),
                  QStringList{reauth ? QStringLiteral("authentication") : QStringLiteral("welcome")});
    }
}

TEST_F(FlowCoordinatorTest, AMissingInitialNodeFailsTheStartAndRetryTriesAgain)
{
    auto coordinator = make(graphJson(QStringLiteral("nothing"), QJsonArray{}));
    start(*coordinator);
    EXPECT_TRUE(coordinator->startupFailed());
    ASSERT_TRUE(coordinator->presentedError());
    EXPECT_EQ(coordinator->presentedError()->errorCase(), OnboardingFlowError::Case::nodeNotFound);
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Graph Load Failed"))[0].properties.value(
                  QStringLiteral("failure_reason")),
              QStringLiteral("nodeNotFound(nothing)"));
    start(*coordinator);
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Started")).size(), 1);

    fdn::testing::runTask(coordinator->retryStart(), clock);
    EXPECT_TRUE(coordinator->startupFailed());
    EXPECT_EQ(named(*analytics, QStringLiteral("Onboarding Started")).size(), 2);
}

// A changed graph may send a screen to itself: the user stays on it, and a resume there rebuilds
// a bounded stack.
TEST_F(FlowCoordinatorTest, AScreenThatLeadsToItselfKeepsTheUserThereAndResumesThere)
{
    const QByteArray graph = graphJson(
        QStringLiteral("I"),
        QJsonArray{screen(QStringLiteral("I"), QStringLiteral("intro"), QStringLiteral("A")),
                   screen(QStringLiteral("A"), QStringLiteral("welcome"), QStringLiteral("A"), checkpoint())});
    {
        auto coordinator = make(graph);
        start(*coordinator);
        for (int i = 0; i < 4; ++i)
            finish(*coordinator);
        EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("A"));
        EXPECT_FALSE(coordinator->isFlowComplete());
    }
    auto resumed = make(graph);
    start(*resumed);
    EXPECT_EQ(ids(*resumed), (QStringList{"I", "A"}));
}

TEST_F(FlowCoordinatorTest, AGraphThatDoesNotDecodeFailsConstruction)
{
    try {
        make(QByteArrayLiteral("[1, 2"));
        FAIL() << "constructed";
    } catch (const OnboardingFlowError& error) {
        EXPECT_EQ(error.errorCase(), OnboardingFlowError::Case::graphLoadFailed);
        EXPECT_TRUE(error.reason().startsWith(QStringLiteral("Failed to decode flow graph: ")));
    }
}

TEST_F(FlowCoordinatorTest, TheVoiceStreamPublishesAStoredVoiceOnceAndAForcedRepeat)
{
    UserPersonalizationModel stored;
    stored.selectedVoiceID = QStringLiteral("voice-1");
    stored.selectedSpeedFactor = 1.0f;
    persistence->savePersonalization(stored);
    auto coordinator = make(chainGraph());
    start(*coordinator);
    UserPersonalizationModel update;
    update.selectedVoiceID = QStringLiteral("voice-1");
    finish(*coordinator, {std::nullopt, update});
    finish(*coordinator, {std::nullopt, UserPersonalizationModel{}});

    auto& voices = coordinator->voiceSelectionStream();
    EXPECT_EQ(next(voices, clock), std::optional<QString>(QStringLiteral("voice-1")));
    EXPECT_EQ(next(voices, clock), std::optional<QString>(QStringLiteral("voice-1")));
    coordinator->endFlow(QStringLiteral("completed"));
    EXPECT_EQ(next(voices, clock), std::nullopt);
    EXPECT_EQ(
        named(*analytics, QStringLiteral("Onboarding Completed"))[0].properties.value(QStringLiteral("speedFactor")),
        QStringLiteral("1.0"));
    coordinator->endFlow(QStringLiteral("aborted"));
    EXPECT_TRUE(named(*analytics, QStringLiteral("Onboarding Ended")).isEmpty());
}

} // namespace

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;

// The shipped graph through the screens' own view models, as the window shows them.
class ShippedFlowTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<OnboardingFlowCoordinator> make()
    {
        OnboardingFlowConfiguration configuration;
        configuration.clock = &clock;
        configuration.analyticsService = analytics;
        configuration.conditionProvider = std::make_shared<ScriptedConditionProvider>();
        configuration.progressPersistence = persistence;
        configuration.flowGraphData = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
        // Every permission granted and working, so the permissions step lets the walk go on.
        configuration.accessibilityPermitting = grantedTrust;
        configuration.permissionsServices = grantedDesktop(clock);
        return std::make_unique<OnboardingFlowCoordinator>(configuration);
    }

    template<typename ViewModel>
    ViewModel* current(OnboardingFlowCoordinator& coordinator)
    {
        auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
        return view ? qobject_cast<ViewModel*>(view->viewModel()) : nullptr;
    }

    // The no-op sign-in: a new account at once.
    void signIn(OnboardingFlowCoordinator& coordinator)
    {
        auto* signInStep = current<OnboardingAuthenticationNodeViewModel>(coordinator);
        ASSERT_TRUE(signInStep);
        signInStep->signInWithGoogle();
        fdn::testing::runUntilIdle(clock);
    }

    void answerSurvey(OnboardingFlowCoordinator& coordinator)
    {
        auto* survey = current<OnboardingSurveyNodeViewModel>(coordinator);
        ASSERT_TRUE(survey);
        for (const char* answer : {"Podcast", "Writer", "Taking Notes"}) {
            survey->select(QString::fromUtf8(answer));
            survey->continueToNextStep();
        }
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<InMemoryProgressPersistence> persistence = std::make_shared<InMemoryProgressPersistence>();
    std::shared_ptr<FakeAccessibilityPermitting> grantedTrust = [] {
        auto trust = std::make_shared<FakeAccessibilityPermitting>();
        trust->granted = true;
        return trust;
    }();
};

TEST_F(ShippedFlowTest, WelcomeToSetUpCompleteWithABackStepThenTheRunEnds)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
    auto* welcome = current<OnboardingWelcomeNodeViewModel>(*coordinator);
    ASSERT_TRUE(welcome);
    welcome->toggleFeature(QStringLiteral("dictate"));
    welcome->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    signIn(*coordinator);

    auto* intro = current<OnboardingIntroNodeViewModel>(*coordinator);
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->slides().size(), 4);
    intro->next();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(current<OnboardingCrossApplicationsNodeViewModel>(*coordinator));
    EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID, QStringLiteral("cross_applications"));

    auto* back = qobject_cast<OnboardingNodeView*>(coordinator->makeCurrentView());
    ASSERT_TRUE(back && back->hasBack());
    back->back();
    fdn::testing::runUntilIdle(clock);
    // The intro comes back as it was left.
    EXPECT_EQ(current<OnboardingIntroNodeViewModel>(*coordinator), intro);
    intro->next();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingCrossApplicationsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    answerSurvey(*coordinator);
    EXPECT_EQ(coordinator->personalization().selectedWorkPersona, QStringLiteral("Writer"));

    auto* languages = current<OnboardingLanguageSelectionNodeViewModel>(*coordinator);
    ASSERT_TRUE(languages);
    languages->toggleLanguage(QStringLiteral("de"));
    languages->saveAndContinue();
    fdn::testing::runUntilIdle(clock);

    // The permissions step is a checkpoint; shown, it proves the grant and lets the walk go on.
    auto* permissions = current<OnboardingPermissionsNodeViewModel>(*coordinator);
    ASSERT_TRUE(permissions);
    EXPECT_EQ(persistence->loadPersonalization()->lastCheckpointNodeID, QStringLiteral("permissions"));
    EXPECT_EQ(permissions->requiredPermissions(),
              (QList<PermissionType>{PermissionType::accessibility, PermissionType::microphone}));
    permissions->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(permissions->canContinue());
    permissions->continueToNextStep();
    permissions->stopMonitoring();
    fdn::testing::runUntilIdle(clock);

    auto* voiceTyping = current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator);
    ASSERT_TRUE(voiceTyping);
    voiceTyping->viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle(clock);
    // Dictation chosen: the microphone test, its shortcut, the demo (skipped through on the
    // placeholder services) and speaking against typing, not the read-aloud steps.
    auto* microphone = current<OnboardingMicrophoneTestNodeViewModel>(*coordinator);
    ASSERT_TRUE(microphone);
    microphone->handleContinue();
    fdn::testing::runUntilIdle(clock);
    auto* shortcut = current<OnboardingDictationShortcutNodeViewModel>(*coordinator);
    ASSERT_TRUE(shortcut);
    shortcut->finish();
    fdn::testing::runUntilIdle(clock);
    auto* demo = current<OnboardingDictationDemoNodeViewModel>(*coordinator);
    ASSERT_TRUE(demo);
    skipThroughDictationDemo(*demo, clock);
    // Speaking against typing once its timeline has run.
    auto* comparison = current<OnboardingVoiceSpeedComparisonNodeViewModel>(*coordinator);
    ASSERT_TRUE(comparison);
    comparison->viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(4));
    fdn::testing::runUntilIdle(clock);
    comparison->continueTapped();
    fdn::testing::runUntilIdle(clock);

    auto* complete = current<OnboardingSetupCompleteNodeViewModel>(*coordinator);
    ASSERT_TRUE(complete);
    EXPECT_DOUBLE_EQ(coordinator->progress(), 1.0);
    complete->finish();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(coordinator->isFlowComplete());
    EXPECT_FALSE(persistence->loadPersonalization());
    const auto completed = named(*analytics, QStringLiteral("Onboarding Completed"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0].properties.value(QStringLiteral("onboarding_path")), QStringLiteral("dictation"));
}

// Reading aloud chosen: after voice typing its shortcut, a voice and a speed, the practice, its
// ready screen, the screenshot shortcut and practice, then the end.
TEST_F(ShippedFlowTest, AListeningWalkPicksAVoiceAndASpeedOnTheWayToTheEnd)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->toggleFeature(QStringLiteral("listen"));
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    signIn(*coordinator);
    current<OnboardingIntroNodeViewModel>(*coordinator)->next();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingCrossApplicationsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    answerSurvey(*coordinator);
    current<OnboardingLanguageSelectionNodeViewModel>(*coordinator)->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    auto* permissions = current<OnboardingPermissionsNodeViewModel>(*coordinator);
    ASSERT_TRUE(permissions);
    EXPECT_EQ(permissions->requiredPermissions(), QList<PermissionType>{PermissionType::accessibility});
    permissions->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(permissions->canContinue());
    permissions->continueToNextStep();
    permissions->stopMonitoring();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator)->viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle(clock);

    auto* listening = current<OnboardingListeningShortcutNodeViewModel>(*coordinator);
    ASSERT_TRUE(listening);
    listening->finish();
    fdn::testing::runUntilIdle(clock);
    auto* voicePicker = current<OnboardingVoicePickerNodeViewModel>(*coordinator);
    ASSERT_TRUE(voicePicker);
    fdn::testing::runTask(voicePicker->onAppear(std::nullopt), clock);
    voicePicker->continueTapped();
    fdn::testing::runUntilIdle(clock);
    auto* speedPicker = current<OnboardingSpeedPickerNodeViewModel>(*coordinator);
    ASSERT_TRUE(speedPicker);
    speedPicker->selectPreset(1.5f);
    speedPicker->continueTapped();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(coordinator->personalization().selectedSpeedFactor, 1.5f);
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("listening_demo"));
    current<OnboardingListeningDemoNodeViewModel>(*coordinator)->completeDemo();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingListeningReadyNodeViewModel>(*coordinator)->completeStep();
    fdn::testing::runUntilIdle(clock);
    auto* screenshot = current<OnboardingScreenshotShortcutNodeViewModel>(*coordinator);
    ASSERT_TRUE(screenshot);
    screenshot->finish();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingScreenshotDemoNodeViewModel>(*coordinator)->finish();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(current<OnboardingSetupCompleteNodeViewModel>(*coordinator));
    EXPECT_DOUBLE_EQ(coordinator->progress(), 1.0);
}

TEST_F(ShippedFlowTest, AKilledRunResumesAtItsLastCheckpointWithTheStackBeforeIt)
{
    {
        auto first = make();
        fdn::testing::runTask(first->start(), clock);
        current<OnboardingWelcomeNodeViewModel>(*first)->toggleFeature(QStringLiteral("listen"));
        current<OnboardingWelcomeNodeViewModel>(*first)->continueToNextStep();
        fdn::testing::runUntilIdle(clock);
        signIn(*first);
        current<OnboardingIntroNodeViewModel>(*first)->next();
        fdn::testing::runUntilIdle(clock);
    }
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
    ASSERT_EQ(coordinator->screenPath().size(), 4);
    EXPECT_EQ(coordinator->screenPath()[0].identifier, QStringLiteral("welcome"));
    EXPECT_EQ(coordinator->screenPath()[1].identifier, QStringLiteral("authentication"));
    EXPECT_EQ(coordinator->screenPath()[2].identifier, QStringLiteral("intro"));
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("cross_applications"));
    EXPECT_TRUE(coordinator->showResumeWelcome());
    EXPECT_EQ(coordinator->personalization().selectedUseCases, QSet<QString>{listenUseCase});
}

// An account that went through the whole onboarding before takes the short way to the end; one
// that did not, or a new one, the full flow.
TEST_F(ShippedFlowTest, AnAccountDoneBeforeSkipsToTheEnd)
{
    struct Case
    {
        bool isNewUser;
        bool completedBefore;
        const char* next;
    };
    const Case cases[] = {
        {false, true, "setup_complete"},
        {false, false, "intro"},
        {true, false, "intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        auto service = std::make_shared<ScriptedAuthenticationService>();
        OnboardingFlowConfiguration configuration;
        configuration.clock = &clock;
        configuration.analyticsService = analytics;
        configuration.conditionProvider = std::make_shared<ScriptedConditionProvider>();
        configuration.progressPersistence = std::make_shared<InMemoryProgressPersistence>();
        configuration.authenticationService = service;
        configuration.flowGraphData = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
        OnboardingFlowCoordinator coordinator(configuration);
        fdn::testing::runTask(coordinator.start(), clock);
        current<OnboardingWelcomeNodeViewModel>(coordinator)->toggleFeature(QStringLiteral("listen"));
        current<OnboardingWelcomeNodeViewModel>(coordinator)->continueToNextStep();
        fdn::testing::runUntilIdle(clock);
        current<OnboardingAuthenticationNodeViewModel>(coordinator)->signInWithApple();
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(service->attempts.size(), 1u);
        service->attempts[0]->outcome.resolve(
            OnboardingAuthResult{c.isNewUser, QStringLiteral("u"), c.completedBefore});
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(coordinator.currentNodeID(), QLatin1String(c.next));
        EXPECT_EQ(coordinator.personalization().hasCompletedFullOnboarding, c.completedBefore);
    }
}

} // namespace
