// The flow's root view and the first screens on the headless desktop, driven by a coordinator on
// fakes: each screen light and dark by screenshot, with the items that carry its state.
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/testing/scripted_voice_services.h"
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
        configuration.voiceService = voices;
        configuration.voicePreviewService = preview;
        configuration.speedService = speeds;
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

    // The comparison at its start and after its timeline, the voices with a sample loading, and
    // the speed picker at a limit; each step left through its own button.
    void walkTheVoiceSteps(OnboardingFlowCoordinator& coordinator)
    {
        shootBoth(coordinator, "voice_speed_comparison_start", [](QQuickView& view) {
            EXPECT_EQ(item(view, "headline")->opacity(), 1.0);
            EXPECT_EQ(item(view, "bars")->opacity(), 0.0);
            EXPECT_FALSE(item(view, "nextButton")->isEnabled());
        });
        shootBoth(coordinator, "voice_speed_comparison_end", [this](QQuickView& view) {
            clock.advance(std::chrono::seconds(4));
            fdn::testing::runUntilIdle();
            VisualTesting::settle(view);
            EXPECT_TRUE(item(view, "nextButton")->isEnabled());
            const double typing = item(view, "typingRow")->findChild<QQuickItem*>(QStringLiteral("bar"))->width();
            const double speaking = item(view, "speakingRow")->findChild<QQuickItem*>(QStringLiteral("bar"))->width();
            EXPECT_NEAR(typing * 4, speaking, 1.0);
        });
        current<OnboardingVoiceSpeedComparisonNodeViewModel>(coordinator)->continueTapped();
        fdn::testing::runUntilIdle();

        OnboardingVoice ava{QStringLiteral("ava"), QStringLiteral("Ava Stone"),  QLocale(), std::nullopt,
                            std::nullopt,          QStringLiteral("Warm, calm"), true};
        OnboardingVoice ben{QStringLiteral("ben"),
                            QStringLiteral("<b>Ben</b> Okafor"),
                            QLocale(),
                            std::nullopt,
                            std::nullopt,
                            std::nullopt,
                            false};
        OnboardingVoice cy{QStringLiteral("cy"), QStringLiteral("Cy"),     QLocale(), std::nullopt,
                           std::nullopt,         QStringLiteral("Bright"), false};
        OnboardingVoice dee{QStringLiteral("dee"), QStringLiteral("Dee Marie Lund"), QLocale(), std::nullopt,
                            std::nullopt,          QStringLiteral("Story teller"),   true};
        voices->recommended = {ava, ben, cy, dee};
        shootBoth(coordinator, "voice_picker", [this](QQuickView& view) {
            fdn::testing::runUntilIdle();
            preview->pushState(QStringLiteral("ben"), VoicePreviewPlaybackState::loading);
            fdn::testing::runUntilIdle();
            VisualTesting::settle(view);
            QQuickItem* selected = VisualTesting::itemNamed(view.rootObject(), QStringLiteral("voice.ava"));
            QQuickItem* loading = VisualTesting::itemNamed(view.rootObject(), QStringLiteral("voice.ben"));
            QQuickItem* last = VisualTesting::itemNamed(view.rootObject(), QStringLiteral("voice.dee"));
            ASSERT_TRUE(selected && loading && last);
            EXPECT_TRUE(selected->property("isSelected").toBool());
            EXPECT_TRUE(loading->property("isPlaying").toBool());
            EXPECT_EQ(selected->property("hasSubtitle"), true);
            EXPECT_EQ(loading->property("hasSubtitle"), false);
            // Markup in a name is shown as it is written.
            QQuickItem* name = VisualTesting::itemNamed(loading, QStringLiteral("name"));
            ASSERT_TRUE(name);
            EXPECT_EQ(name->property("text"), QStringLiteral("<b>Ben</b> Okafor"));
            EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));
            EXPECT_EQ(last->y(), selected->y() + 150 + 16) << "three a row";
            EXPECT_EQ(last->x(), selected->x());
            // What a screen reader hears of a card: name, subtitle, then its states.
            auto label = [](QQuickItem* card) {
                QVariant text;
                QMetaObject::invokeMethod(card, "accessibleLabel", Q_RETURN_ARG(QVariant, text));
                return text.toString();
            };
            EXPECT_EQ(label(selected), QStringLiteral("Ava Stone, Warm, calm, selected"));
            EXPECT_EQ(label(loading), QStringLiteral("<b>Ben</b> Okafor, playing"));
            // The pointer enlarges a card other than the chosen one.
            QQuickItem* other = VisualTesting::itemNamed(view.rootObject(), QStringLiteral("voice.cy"));
            ASSERT_TRUE(other);
            for (QQuickItem* card : {other, selected}) {
                QTest::mouseMove(&view, card->mapToScene(QPointF(60, 75)).toPoint());
                VisualTesting::settle(view);
                EXPECT_DOUBLE_EQ(card->scale(), card == selected ? 1.0 : 1.05) << card->objectName().toStdString();
            }
            QTest::mouseMove(&view, QPoint(1, view.height() - 1));
            VisualTesting::settle(view);
            EXPECT_DOUBLE_EQ(other->scale(), 1.0);
            EXPECT_TRUE(item(view, "nextButton")->isVisible());
        });
        current<OnboardingVoicePickerNodeViewModel>(coordinator)->continueTapped();
        fdn::testing::runUntilIdle();
        EXPECT_EQ(coordinator.personalization().selectedVoiceID, QStringLiteral("ava"));

        speeds->stored = 0.5f;
        shootBoth(coordinator, "speed_picker_slowest", [](QQuickView& view) {
            EXPECT_FALSE(item(view, "decreaseButton")->isEnabled());
            EXPECT_EQ(item(view, "decreaseButton")->opacity(), 0.4);
            EXPECT_TRUE(item(view, "increaseButton")->isEnabled());
            EXPECT_EQ(item(view, "speedValue")->property("text"), QStringLiteral("0.5x"));
            EXPECT_EQ(item(view, "speedSlider")->findChild<QQuickItem*>(QStringLiteral("fill"))->isVisible(), false);
            EXPECT_TRUE(item(view, "backButton")->isVisible());
        });
        speeds->stored = 4.5f;
        shootBoth(coordinator, "speed_picker_fastest", [](QQuickView& view) {
            EXPECT_FALSE(item(view, "increaseButton")->isEnabled());
            EXPECT_EQ(item(view, "speedValue")->property("text"), QStringLiteral("4.5x"));
            QQuickItem* slider = item(view, "speedSlider");
            EXPECT_EQ(slider->findChild<QQuickItem*>(QStringLiteral("thumb"))->y(), 4.0);
        });
        current<OnboardingSpeedPickerNodeViewModel>(coordinator)->continueTapped();
        fdn::testing::runUntilIdle();
        EXPECT_EQ(speeds->saved, std::vector<float>{4.5f});
    }

    fdn::FakeClock clock;
    fdn::ScopedDefaultClock useClock{clock};
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<InMemoryProgressPersistence> persistence = std::make_shared<InMemoryProgressPersistence>();
    std::shared_ptr<ScriptedVoiceService> voices = std::make_shared<ScriptedVoiceService>();
    std::shared_ptr<RecordingVoicePreviewService> preview = std::make_shared<RecordingVoicePreviewService>();
    std::shared_ptr<ScriptedSpeedService> speeds = std::make_shared<ScriptedSpeedService>();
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
    shootBoth(*coordinator, "setup_voice_typing", [](QQuickView& view) { EXPECT_TRUE(item(view, "mascot")); });
    // Each showing waits anew; the shots are gone, so the screen is shown once more.
    current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator)->viewAppeared();
    fdn::testing::runUntilIdle();
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("voice_speed_comparison"));
    walkTheVoiceSteps(*coordinator);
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
