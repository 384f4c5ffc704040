// The flow's root view and the first screens on the headless desktop, driven by a coordinator on
// fakes: each screen light and dark by screenshot, with the items that carry its state.
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using VRLDesignKit::Appearance;

class OnboardingScreensVisual : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override { Appearance::shared().setForcedDark(std::nullopt); }

    std::unique_ptr<OnboardingFlowCoordinator> make(QByteArray graph = {})
    {
        OnboardingFlowConfiguration configuration;
        configuration.analyticsService = analytics;
        configuration.conditionProvider = std::make_shared<ScriptedConditionProvider>();
        configuration.progressPersistence = persistence;
        configuration.flowGraphData = graph.isEmpty() ? readFlowGraphResource(onboardingFlowGraphName, moduleBundle())
                                                      : graph;
        // Every permission granted and working, so the permissions step lets the walk go on.
        auto trust = std::make_shared<FakeAccessibilityPermitting>();
        trust->granted = true;
        configuration.accessibilityPermitting = trust;
        configuration.permissionsServices = grantedDesktop(clock);
        auto coordinator = std::make_unique<OnboardingFlowCoordinator>(configuration);
        QQmlEngine::setObjectOwnership(coordinator.get(), QQmlEngine::CppOwnership);
        return coordinator;
    }

    template<typename ViewModel>
    static ViewModel* current(OnboardingFlowCoordinator& coordinator)
    {
        auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
        return view ? qobject_cast<ViewModel*>(view->viewModel()) : nullptr;
    }

    // The root view over `coordinator` in both appearances; `check` sees the view before each shot.
    template<typename Check>
    void shootBoth(OnboardingFlowCoordinator& coordinator, const char* name, Check check)
    {
        // Registered once a process; each engine's copy points at the coordinator of the shot.
        static QObject* shown = nullptr;
        static const bool registered = [] {
            qmlRegisterSingletonType<QQmlPropertyMap>(
                "OnboardingScreensTest", 1, 0, "TestFlow", [](QQmlEngine*, QJSEngine*) -> QObject* {
                    auto* map = new QQmlPropertyMap();
                    map->insert(QStringLiteral("coordinator"), QVariant::fromValue(shown));
                    return map;
                });
            return true;
        }();
        Q_UNUSED(registered);
        shown = &coordinator;
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            Appearance::shared().setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(
                "import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingScreensTest\n"
                "OnboardingFlowView { objectName: \"shot\"; width: 1100; height: 720; "
                "coordinator: TestFlow.coordinator }");
            ASSERT_TRUE(view);
            fdn::testing::runUntilIdle();
            QTest::mouseMove(view.get(), QPoint(1, view->height() - 1));
            VisualTesting::settle(*view);
            check(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(name) + (dark ? "_dark" : "_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }

    static QQuickItem* item(QQuickView& view, const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    fdn::FakeClock clock;
    fdn::ScopedDefaultClock useClock{clock};
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<InMemoryProgressPersistence> persistence = std::make_shared<InMemoryProgressPersistence>();
};

TEST_F(OnboardingScreensVisual, WelcomeWithNothingAndWithDictationChosen)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start());
    shootBoth(*coordinator, "welcome_empty", [](QQuickView& view) {
        EXPECT_FALSE(item(view, "nextButton")->isEnabled());
        // The pointer over the disabled Next brings the tooltip that says why.
        QQuickItem* next = item(view, "nextButton");
        QTest::mouseMove(&view, next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        VisualTesting::settle(view);
        EXPECT_TRUE(item(view, "nextTooltip")->isVisible());
        EXPECT_TRUE(item(view, "header")->isVisible());
        EXPECT_EQ(item(view, "row.dictate")->property("isSelected"), false);
    });
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->toggleFeature(QStringLiteral("dictate"));
    shootBoth(*coordinator, "welcome_dictation", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "nextButton")->isEnabled());
        QQuickItem* next = item(view, "nextButton");
        QTest::mouseMove(&view, next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        VisualTesting::settle(view);
        EXPECT_FALSE(item(view, "nextTooltip")->isVisible());
        EXPECT_EQ(item(view, "row.dictate")->property("isSelected"), true);
        EXPECT_EQ(item(view, "row.listen")->property("isSelected"), false);
    });
}

TEST_F(OnboardingScreensVisual, TheIntroCrossApplicationsAndSetUpScreens)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start());
    auto* welcome = current<OnboardingWelcomeNodeViewModel>(*coordinator);
    welcome->toggleFeature(QStringLiteral("listen"));
    welcome->continueToNextStep();
    fdn::testing::runUntilIdle();
    shootBoth(*coordinator, "intro_listening", [](QQuickView& view) {
        // Listening alone: one slide and one dot, the current one.
        QList<QQuickItem*> dots;
        for (QQuickItem* child : item(view, "pager")->childItems()) {
            if (child->property("isCurrent").isValid())
                dots << child;
        }
        ASSERT_EQ(dots.size(), 1);
        EXPECT_TRUE(dots[0]->property("isCurrent").toBool());
    });
    current<OnboardingIntroNodeViewModel>(*coordinator)->next();
    fdn::testing::runUntilIdle();
    shootBoth(*coordinator, "cross_applications", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "backButton")->isVisible());
        EXPECT_TRUE(item(view, "continueButton")->isEnabled());
    });
    current<OnboardingCrossApplicationsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle();
    // Everything granted: the permissions step shows its success pane and lets the walk go on.
    shootBoth(*coordinator, "permissions_granted_in_flow", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "successAnimation")->isVisible());
        EXPECT_TRUE(item(view, "nextButton")->isEnabled());
    });
    current<OnboardingPermissionsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle();
    shootBoth(*coordinator, "setup_voice_typing", [](QQuickView& view) { EXPECT_TRUE(item(view, "mascot")); });
    // Each showing waits anew; the shots are gone, so the screen is shown once more.
    current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator)->viewAppeared();
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("setup_complete"));
    shootBoth(*coordinator, "setup_complete", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "finishButton")->isEnabled());
        EXPECT_TRUE(item(view, "congrat"));
    });
}

TEST_F(OnboardingScreensVisual, TheResumeGreetingAndTheStartUpError)
{
    UserPersonalizationModel stored;
    stored.lastCheckpointNodeID = QStringLiteral("cross_applications");
    persistence->savePersonalization(stored);
    persistence->lockedFlowGraph = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
    auto resumed = make();
    fdn::testing::runTask(resumed->start());
    ASSERT_TRUE(resumed->showResumeWelcome());
    shootBoth(*resumed, "resume_greeting", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "resumeWelcomeArea")->isVisible());
        EXPECT_FALSE(item(view, "page")->isVisible());
    });

    persistence = std::make_shared<InMemoryProgressPersistence>();
    auto failed = make(graphJson(QStringLiteral("missing"), QJsonArray{}));
    fdn::testing::runTask(failed->start());
    shootBoth(*failed, "startup_error", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "startupError")->isVisible());
        EXPECT_FALSE(item(view, "screenArea")->isVisible());
    });
}

} // namespace
