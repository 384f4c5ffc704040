// The flow's root view and the first screens on the headless desktop, driven by a coordinator on
// fakes: each screen light and dark by screenshot, with the items that carry its state.
#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/shortcut_step.h"
#include "OnboardingFlow/Screens/survey_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"
#include "OnboardingFlow/testing/scripted_authentication_service.h"
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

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
        configuration.authenticationService = authentication;
        configuration.shortcutService = shortcuts;
        configuration.flowGraphData = graph.isEmpty() ? readFlowGraphResource(onboardingFlowGraphName, moduleBundle())
                                                      : graph;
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
    std::shared_ptr<ScriptedAuthenticationService> authentication = std::make_shared<ScriptedAuthenticationService>();
    std::shared_ptr<ScriptedShortcutService> shortcuts = std::make_shared<ScriptedShortcutService>();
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
    current<OnboardingAuthenticationNodeViewModel>(*coordinator)->signInWithGoogle();
    fdn::testing::runUntilIdle();
    ASSERT_EQ(authentication->attempts.size(), 1u);
    authentication->attempts[0]->outcome.resolve(OnboardingAuthResult{true, QStringLiteral("u"), false});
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

    // The survey: each question unanswered and answered; the work question's card is the one
    // for the chosen work and the earlier choice of reading aloud.
    auto* survey = current<OnboardingSurveyNodeViewModel>(*coordinator);
    ASSERT_TRUE(survey);
    shootBoth(*coordinator, "survey_source", [](QQuickView& view) {
        EXPECT_FALSE(item(view, "backButton")->isVisible());
        EXPECT_FALSE(item(view, "nextButton")->property("isEnabled").toBool());
        EXPECT_TRUE(item(view, "illustration")->isVisible());
    });
    survey->select(QStringLiteral("Podcast"));
    survey->continueToNextStep();
    shootBoth(*coordinator, "survey_work_default", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "backButton")->isVisible());
        EXPECT_TRUE(item(view, "testimonialCard")->isVisible());
        EXPECT_EQ(item(view, "reviewer")->property("text").toString(), QStringLiteral("Jonas P., lecturer"));
    });
    survey->select(QStringLiteral("Student"));
    shootBoth(*coordinator, "survey_work_student", [](QQuickView& view) {
        QQuickItem* chip = VisualTesting::itemNamed(view.contentItem(), QStringLiteral("chip.Student"));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->property("isSelected"), true);
        EXPECT_EQ(item(view, "reviewer")->property("text").toString(), QStringLiteral("Lea B., law student"));
    });
    survey->continueToNextStep();
    survey->select(QStringLiteral("Taking Notes"));
    survey->select(QStringLiteral("Coding with AI"));
    shootBoth(*coordinator, "survey_typing_answered", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "selectAllHint")->isVisible());
        EXPECT_TRUE(item(view, "answeredAnimation")->isVisible());
        EXPECT_FALSE(item(view, "illustration")->isVisible());
        EXPECT_TRUE(item(view, "nextButton")->property("isEnabled").toBool());
    });
    survey->continueToNextStep();
    fdn::testing::runUntilIdle();
    shootBoth(*coordinator, "setup_voice_typing", [](QQuickView& view) { EXPECT_TRUE(item(view, "mascot")); });
    // Each showing waits anew; the shots are gone, so the screen is shown once more.
    current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator)->viewAppeared();
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle();
    // Reading aloud chosen: its two shortcut screens, tried, recording with a refusal, and done.
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("listening_shortcut"));
    auto* listening = current<OnboardingShortcutStepModel>(*coordinator);
    ASSERT_TRUE(listening);
    shootBoth(*coordinator, "listening_shortcut_idle", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "idleContent")->isVisible());
        EXPECT_FALSE(item(view, "recordingContent")->isVisible());
        EXPECT_GE(item(view, "shortcutCard")->width(), 340);
    });
    // Each shot's view starts the step's listener, and takes it down when it goes.
    const auto send = [&](ShortcutsKit::ShortcutAction action) {
        shortcuts->send(QStringLiteral("listening"), shortcuts->current.keyCombo->keyCode(),
                        shortcuts->current.keyCombo->modifiers(), action);
        fdn::testing::runUntilIdle();
    };
    shootBoth(*coordinator, "listening_shortcut_pressed", [&](QQuickView& view) {
        send(ShortcutsKit::ShortcutAction::holdStarted());
        VisualTesting::settle(view);
        EXPECT_EQ(item(view, "keyCaps")->property("highlighted"), true);
        EXPECT_TRUE(item(view, "footer")->property("isContinueEnabled").toBool());
    });
    listening->appear();
    fdn::testing::runUntilIdle();
    send(ShortcutsKit::ShortcutAction::holdEnded(1));
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("screenshot_shortcut"));
    auto* screenshot = current<OnboardingShortcutStepModel>(*coordinator);
    ASSERT_TRUE(screenshot);
    shootBoth(*coordinator, "screenshot_shortcut_conflict", [&](QQuickView& view) {
        screenshot->beginCustomizing();
        shortcuts->answers.push_back(QStringLiteral("Read aloud"));
        shortcuts->recording->complete(ShortcutsKit::KeyCombo::make(0, 0x800));
        fdn::testing::runUntilIdle();
        VisualTesting::settle(view);
        EXPECT_TRUE(item(view, "recordingContent")->isVisible());
        EXPECT_EQ(item(view, "shortcutCard")->width(), 340);
        EXPECT_FALSE(screenshot->conflictMessage().isEmpty());
        EXPECT_FALSE(item(view, "footer")->property("isContinueEnabled").toBool());
    });
    screenshot->finish();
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

// The sign-in screen: the three ways in, a Google sign-in running, and the e-mail form with a
// long right-to-left error that wraps in its column.
TEST_F(OnboardingScreensVisual, TheSignInScreenInEachState)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start());
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->toggleFeature(QStringLiteral("dictate"));
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle();
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("authentication"));
    shootBoth(*coordinator, "authentication_social", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "socialSection")->isVisible());
        EXPECT_FALSE(item(view, "emailSection")->isVisible());
        EXPECT_FALSE(item(view, "errorLine")->isVisible());
    });

    current<OnboardingAuthenticationNodeViewModel>(*coordinator)->signInWithGoogle();
    fdn::testing::runUntilIdle();
    shootBoth(*coordinator, "authentication_google_running", [](QQuickView& view) {
        EXPECT_EQ(item(view, "googleButton")->property("isBusy"), true);
        EXPECT_EQ(item(view, "appleButton")->property("isBlocked"), true);
        EXPECT_EQ(item(view, "emailButton")->property("isBlocked"), true);
    });
    authentication->attempts[0]->outcome.resolve(std::make_exception_ptr(std::runtime_error(
        "\u05D4\u05D4\u05EA\u05D7\u05D1\u05E8\u05D5\u05EA \u05E0\u05DB\u05E9\u05DC\u05D4. <b>not bold</b> "
        "The sign-in service did not answer in time; check the connection and try once more.")));
    fdn::testing::runUntilIdle();

    auto* model = current<OnboardingAuthenticationNodeViewModel>(*coordinator);
    shootBoth(*coordinator, "authentication_email_error", [model](QQuickView& view) {
        QQuickItem* emailButton = item(view, "emailButton");
        QTest::mouseClick(
            &view, Qt::LeftButton, {},
            emailButton->mapToScene(QPointF(emailButton->width() / 2, emailButton->height() / 2)).toPoint());
        VisualTesting::settle(view);
        EXPECT_TRUE(item(view, "emailSection")->isVisible());
        EXPECT_FALSE(model->hasError()) << "opening the form clears the error";
        model->setEmail(QStringLiteral("ada@example.org"));
        model->setPassword(QStringLiteral("secret-password"));
        model->setErrorMessage(
            QStringLiteral("\u05D4\u05E1\u05D9\u05E1\u05DE\u05D4 \u05E9\u05D2\u05D5\u05D9\u05D4. <i>Wrong</i> "
                           "password for this account; try again or reset it."));
        VisualTesting::settle(view);
        QQuickItem* error = item(view, "errorLine");
        EXPECT_TRUE(error->isVisible());
        EXPECT_LE(error->width(), 330);
        EXPECT_GT(error->height(), 40) << "a long message wraps";
        EXPECT_TRUE(item(view, "continueButton")->isEnabled());
        EXPECT_EQ(item(view, "securePassword")->property("displayText").toString().contains(u's'), false);
    });
    // Escape goes back and clears the error; the typed form stays.
    auto view = VisualTesting::loadSnippet(
        "import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingScreensTest\n"
        "OnboardingFlowView { width: 1100; height: 720; coordinator: TestFlow.coordinator }");
    ASSERT_TRUE(view);
    fdn::testing::runUntilIdle();
    VisualTesting::settle(*view);
    QQuickItem* emailButton = item(*view, "emailButton");
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      emailButton->mapToScene(QPointF(emailButton->width() / 2, emailButton->height() / 2)).toPoint());
    VisualTesting::settle(*view);
    model->setErrorMessage(QStringLiteral("Wrong password"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    VisualTesting::settle(*view);
    EXPECT_TRUE(item(*view, "socialSection")->isVisible());
    EXPECT_FALSE(model->hasError());
    EXPECT_EQ(model->email(), QStringLiteral("ada@example.org"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(item(*view, "socialSection")->isVisible()) << "Escape on the social section does nothing";
}

} // namespace
