// The first screens' view models and the view builder: selections, slides, finishes, the
// voice-typing screen's own advance, and view models kept per node.
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"

#include "Foundation/raw_value.h"
#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;

ScreenNode node(const QString& id, ScreenNodeType type)
{
    ScreenNode screen;
    screen.identifier = id;
    screen.screenType = type;
    return screen;
}

class ScreenStepsTest : public fdn::testing::FakeClockTest
{
protected:
    OnboardingAnalyticsContext context(const QString& type = QStringLiteral("welcome"))
    {
        return {analytics, QStringLiteral("node"), type, [] { return std::optional<QString>(QStringLiteral("both")); }};
    }
    std::function<void(NodeFinishResult)> recorder()
    {
        return [this](NodeFinishResult result) { finishes.push_back(result); };
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::vector<NodeFinishResult> finishes;
};

TEST_F(ScreenStepsTest, WelcomeStartsFromTheKnownUseCasesOnly)
{
    struct Case
    {
        QSet<QString> useCases;
        bool dictate;
        bool listen;
    };
    const Case cases[] = {
        {{}, false, false},
        {{QStringLiteral("dictate"), QStringLiteral("type")}, true, false},
        {{QStringLiteral("listen"), QStringLiteral("dictate")}, true, true},
    };
    for (const Case& c : cases) {
        OnboardingWelcomeNodeViewModel model(context(), c.useCases, recorder());
        EXPECT_EQ(model.dictateSelected(), c.dictate);
        EXPECT_EQ(model.listenSelected(), c.listen);
        EXPECT_EQ(model.hasSelection(), c.dictate || c.listen);
    }
}

TEST_F(ScreenStepsTest, WelcomeTogglesReportEachChangeAndContinueReportsTheSortedAnswer)
{
    OnboardingWelcomeNodeViewModel model(context(), {}, recorder());
    QSignalSpy changed(&model, &OnboardingWelcomeNodeViewModel::selectedFeaturesChanged);
    model.continueToNextStep();
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(analytics->events.empty());

    model.toggleFeature(QStringLiteral("listen"));
    model.toggleFeature(QStringLiteral("listen"));
    model.toggleFeature(QStringLiteral("elsewhere"));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Onboarding Button Clicked"));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("selected")), QStringLiteral("true"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("selected")), QStringLiteral("false"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("feature")), QStringLiteral("listen"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("screen_type")), QStringLiteral("welcome"));

    model.toggle(WelcomeFeature::listen);
    model.toggle(WelcomeFeature::dictate);
    model.continueToNextStep();
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    ASSERT_TRUE(finishes[0].updatedPersonalization);
    EXPECT_EQ(finishes[0].updatedPersonalization->selectedUseCases,
              (QSet<QString>{QStringLiteral("dictate"), QStringLiteral("listen")}));
    EXPECT_FALSE(finishes[0].updatedPersonalization->lastCheckpointNodeID);
    EXPECT_EQ(analytics->events.back().name, QStringLiteral("Onboarding Screen Result"));
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("result")), QStringLiteral("dictate,listen"));
}

TEST_F(ScreenStepsTest, IntroSlidesFollowTheUseCases)
{
    struct Case
    {
        QSet<QString> useCases;
        QList<qint64> ids;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{QStringLiteral("other")}, {1, 2, 3, 4, 5}},
        {{QStringLiteral("dictate")}, {1, 2, 3, 4}},
        {{QStringLiteral("listen")}, {5}},
        {{QStringLiteral("dictate"), QStringLiteral("listen")}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        QList<qint64> ids;
        for (const OnboardingIntroSlide& slide :
             OnboardingIntroNodeViewModel::filterSlides(onboardingIntroSlides(), c.useCases))
            ids << slide.id;
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(onboardingIntroSlides().first().videoResource, QStringLiteral("onboarding_intro_5"));
}

TEST_F(ScreenStepsTest, IntroAdvancesWrapsSelectsAndFinishes)
{
    OnboardingIntroNodeViewModel model(
        OnboardingIntroNodeViewModel::filterSlides(onboardingIntroSlides(), {QStringLiteral("dictate")}),
        context(QStringLiteral("intro")), recorder());
    QSignalSpy changed(&model, &OnboardingIntroNodeViewModel::currentIndexChanged);
    model.selectSlide(3);
    model.advanceToNextSlide();
    EXPECT_EQ(model.currentIndex(), 0);
    model.selectSlide(0);
    model.selectSlide(4);
    model.selectSlide(-1);
    EXPECT_EQ(changed.count(), 2);

    OnboardingIntroNodeViewModel single(
        OnboardingIntroNodeViewModel::filterSlides(onboardingIntroSlides(), {QStringLiteral("listen")}),
        context(QStringLiteral("intro")), recorder());
    single.advanceToNextSlide();
    EXPECT_EQ(single.currentIndex(), 0);

    model.next();
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    EXPECT_FALSE(finishes[0].updatedPersonalization);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("button_name")), QStringLiteral("continue"));
}

// The plain buttons: one event naming the button, then a finish without override or answers.
TEST_F(ScreenStepsTest, PlainScreensSendOneButtonEventThenFinish)
{
    OnboardingCrossApplicationsNodeViewModel cross(recorder(), context(QStringLiteral("cross_applications")));
    OnboardingSetupCompleteNodeViewModel complete(recorder(), context(QStringLiteral("setup_complete")));
    cross.continueToNextStep();
    complete.finish();
    ASSERT_EQ(finishes.size(), 2);
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("button_name")), QStringLiteral("continue"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("button_name")), QStringLiteral("finish"));
    for (const NodeFinishResult& result : finishes) {
        EXPECT_FALSE(result.overrideNextNodeID);
        EXPECT_FALSE(result.updatedPersonalization);
    }
}

TEST_F(ScreenStepsTest, VoiceTypingMovesOnTwoSecondsAfterItShowsAndNeverAfterItLeft)
{
    OnboardingSetupVoiceTypingNodeViewModel model(recorder(), context(QStringLiteral("setup_voice_typing")), &clock);
    model.viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(1900));
    fdn::testing::runUntilIdle(clock);
    model.viewDisappeared();
    clock.advance(std::chrono::seconds(5));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(analytics->events.empty());

    model.viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(1900));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(finishes.empty());
    clock.advance(std::chrono::milliseconds(200));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(analytics->events.size(), 1);
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("button_name")), QStringLiteral("continue"));
}

TEST_F(ScreenStepsTest, AVoiceTypingModelGoneBeforeItsWaitEndsDoesNothing)
{
    auto model = std::make_unique<OnboardingSetupVoiceTypingNodeViewModel>(
        recorder(), context(QStringLiteral("setup_voice_typing")), &clock);
    model->viewAppeared();
    fdn::testing::runUntilIdle(clock);
    model.reset();
    clock.advance(std::chrono::seconds(3));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(ScreenStepsTest, TheBuilderKeepsOneViewModelPerNodeAndPassesBackOnlyWhereTheViewTakesIt)
{
    OnboardingNodeViewBuilder::Services services;
    services.clock = &clock;
    services.analyticsService = analytics;
    OnboardingNodeViewBuilder builder(services);
    const ScreenNode welcome = node(QStringLiteral("w"), ScreenNodeType::welcome);
    const ScreenNode intro = node(QStringLiteral("i"), ScreenNodeType::intro);
    UserPersonalizationModel answers;
    answers.selectedUseCases = {QStringLiteral("listen")};
    int backs = 0;

    auto first = builder.makeNodeView(
        welcome, recorder(), [&] { ++backs; }, answers, false);
    auto second = builder.makeNodeView(
        welcome, [](NodeFinishResult) {}, {}, {}, false);
    EXPECT_EQ(first->viewType(), QStringLiteral("OnboardingWelcomeNodeView"));
    EXPECT_EQ(first->viewModel(), second->viewModel());
    EXPECT_TRUE(first->hasBack());
    EXPECT_FALSE(second->hasBack());
    first->back();
    EXPECT_EQ(backs, 1);
    // The first finish action stays with the cached model.
    auto* model = qobject_cast<OnboardingWelcomeNodeViewModel*>(second->viewModel());
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->listenSelected());
    model->continueToNextStep();
    EXPECT_EQ(finishes.size(), 1);

    auto introView = builder.makeNodeView(
        intro, recorder(), [&] { ++backs; }, answers, false);
    EXPECT_FALSE(introView->hasBack());
    auto* introModel = qobject_cast<OnboardingIntroNodeViewModel*>(introView->viewModel());
    ASSERT_TRUE(introModel);
    EXPECT_EQ(introModel->slides().size(), 1);

    // An entry of another class under the node's id is replaced.
    auto replaced = builder.makeNodeView(node(QStringLiteral("w"), ScreenNodeType::crossApplications), recorder(), {},
                                         {}, false);
    EXPECT_TRUE(qobject_cast<OnboardingCrossApplicationsNodeViewModel*>(replaced->viewModel()));
    EXPECT_EQ(builder.viewModelCache().size(), 2);

    // Every screen type has its step: a view of its own over a view model.
    for (const ScreenNodeType type : fdn::allCases<ScreenNodeType>()) {
        SCOPED_TRACE(fdn::rawValue(type).toStdString());
        auto view = builder.makeNodeView(node(fdn::rawValue(type), type), recorder(), {}, {}, false);
        EXPECT_FALSE(view->viewType().isEmpty());
        EXPECT_TRUE(view->viewModel());
    }
}

} // namespace
