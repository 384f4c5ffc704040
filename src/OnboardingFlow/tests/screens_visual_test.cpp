// The flow's root view and the first screens on the headless desktop, driven by a coordinator on
// fakes: each screen light and dark by screenshot, with the items that carry its state.
#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/Screens/cross_applications_step.h"
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/Screens/listening_ready_step.h"
#include "OnboardingFlow/Screens/screenshot_demo_step.h"
#include "OnboardingFlow/Screens/language_selection_step.h"
#include "OnboardingFlow/Screens/microphone_test_step.h"
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/Screens/setup_steps.h"
#include "OnboardingFlow/Screens/shortcut_step.h"
#include "OnboardingFlow/Screens/survey_step.h"
#include "OnboardingFlow/Screens/speed_picker_step.h"
#include "OnboardingFlow/Screens/voice_picker_step.h"
#include "OnboardingFlow/Screens/voice_speed_comparison_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/Views/onboarding_media.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/testing/scripted_read_aloud_services.h"
#include "OnboardingFlow/testing/scripted_voice_services.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"
#include "OnboardingFlow/testing/scripted_authentication_service.h"
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using VRLDesignKit::Appearance;

class OnboardingScreensVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    // The coordinator's view models go with the event loop: deleted while the clock they sleep on
    // lives, not in the next test.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fdn::testing::runUntilIdle(clock);
    }

    std::unique_ptr<OnboardingFlowCoordinator> make(QByteArray graph = {})
    {
        OnboardingFlowConfiguration configuration;
        configuration.clock = &clock;
        configuration.analyticsService = analytics;
        configuration.conditionProvider = std::make_shared<ScriptedConditionProvider>();
        configuration.progressPersistence = persistence;
        configuration.authenticationService = authentication;
        configuration.shortcutService = shortcuts;
        configuration.readingService = reading;
        configuration.screenshotService = screenshots;
        configuration.voiceService = voices;
        configuration.voicePreviewService = preview;
        configuration.speedService = speeds;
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

    // A coordinator whose last run stopped at working across applications, not started yet.
    std::unique_ptr<OnboardingFlowCoordinator> makeResumedAtWorkingAcrossApplications()
    {
        UserPersonalizationModel stored;
        stored.lastCheckpointNodeID = QStringLiteral("cross_applications");
        persistence->savePersonalization(stored);
        persistence->lockedFlowGraph = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
        return make();
    }

    template<typename ViewModel>
    static ViewModel* current(OnboardingFlowCoordinator& coordinator)
    {
        auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
        return view ? qobject_cast<ViewModel*>(view->viewModel()) : nullptr;
    }

    // The root view over `coordinator`, shown and settled.
    std::unique_ptr<QQuickView> showFlow(OnboardingFlowCoordinator& coordinator)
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
        auto view = VisualTesting::loadSnippet(
            appearance, clock,
            "import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingScreensTest\n"
            "OnboardingFlowView { objectName: \"shot\"; width: 1100; height: 720; "
            "coordinator: TestFlow.coordinator }");
        if (view)
            fdn::testing::runUntilIdle(clock);
        return view;
    }

    // The root view over `coordinator` in both appearances; `check` sees the view before each shot.
    template<typename Check>
    void shootBoth(OnboardingFlowCoordinator& coordinator, const char* name, Check check)
    {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance.setForcedDark(dark);
            auto view = showFlow(coordinator);
            ASSERT_TRUE(view);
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

    // The comparison at its start and after its timeline, left through its own button.
    void walkTheSpeedComparison(OnboardingFlowCoordinator& coordinator)
    {
        shootBoth(coordinator, "voice_speed_comparison_start", [](QQuickView& view) {
            EXPECT_EQ(item(view, "headline")->opacity(), 1.0);
            EXPECT_EQ(item(view, "bars")->opacity(), 0.0);
            EXPECT_FALSE(item(view, "nextButton")->isEnabled());
        });
        shootBoth(coordinator, "voice_speed_comparison_end", [this](QQuickView& view) {
            clock.advance(std::chrono::seconds(4));
            fdn::testing::runUntilIdle(clock);
            VisualTesting::settle(view);
            EXPECT_TRUE(item(view, "nextButton")->isEnabled());
            const double typing = item(view, "typingRow")->findChild<QQuickItem*>(QStringLiteral("bar"))->width();
            const double speaking = item(view, "speakingRow")->findChild<QQuickItem*>(QStringLiteral("bar"))->width();
            EXPECT_NEAR(typing * 4, speaking, 1.0);
        });
        current<OnboardingVoiceSpeedComparisonNodeViewModel>(coordinator)->continueTapped();
        fdn::testing::runUntilIdle(clock);
    }

    // The voices with a sample loading, and the speed picker at a limit; each step left through
    // its own button.
    void walkTheVoicePickers(OnboardingFlowCoordinator& coordinator)
    {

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
            fdn::testing::runUntilIdle(clock);
            preview->pushState(QStringLiteral("ben"), VoicePreviewPlaybackState::loading);
            fdn::testing::runUntilIdle(clock);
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
        fdn::testing::runUntilIdle(clock);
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
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(speeds->saved, std::vector<float>{4.5f});
    }

    fdn::FakeClock clock;
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<InMemoryProgressPersistence> persistence = std::make_shared<InMemoryProgressPersistence>();
    std::shared_ptr<ScriptedAuthenticationService> authentication = std::make_shared<ScriptedAuthenticationService>();
    std::shared_ptr<ScriptedShortcutService> shortcuts = makeReadAloudShortcutService(clock);
    std::shared_ptr<ScriptedReadingService> reading = std::make_shared<ScriptedReadingService>();
    std::shared_ptr<ScriptedScreenshotService> screenshots = std::make_shared<ScriptedScreenshotService>();
    std::shared_ptr<ScriptedVoiceService> voices = std::make_shared<ScriptedVoiceService>(clock);
    std::shared_ptr<RecordingVoicePreviewService> preview = std::make_shared<RecordingVoicePreviewService>(clock);
    std::shared_ptr<ScriptedSpeedService> speeds = std::make_shared<ScriptedSpeedService>();
};

TEST_F(OnboardingScreensVisual, WelcomeWithNothingAndWithDictationChosen)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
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
    // The shortcut screens are tried by holding, so all three shortcuts are the held one here.
    shortcuts->listeningSetting = shortcuts->current;
    shortcuts->screenshotSetting = shortcuts->current;
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
    auto* welcome = current<OnboardingWelcomeNodeViewModel>(*coordinator);
    welcome->toggleFeature(QStringLiteral("listen"));
    welcome->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    current<OnboardingAuthenticationNodeViewModel>(*coordinator)->signInWithGoogle();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(authentication->attempts.size(), 1u);
    authentication->attempts[0]->outcome.resolve(OnboardingAuthResult{true, QStringLiteral("u"), false});
    fdn::testing::runUntilIdle(clock);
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
    // The welcome, sign-in and intro screens draw their corners, tints and glows without shader
    // effects: they leave out the effects module and the shader tools it links, 8 MB once loaded.
    const QStringList loaded = VisualTesting::loadedEffectsLibraries();
    EXPECT_TRUE(loaded.isEmpty()) << loaded.join(QStringLiteral(", ")).toStdString();
    current<OnboardingIntroNodeViewModel>(*coordinator)->next();
    fdn::testing::runUntilIdle(clock);
    shootBoth(*coordinator, "cross_applications", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "backButton")->isVisible());
        EXPECT_TRUE(item(view, "continueButton")->isEnabled());
    });
    current<OnboardingCrossApplicationsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);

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
    fdn::testing::runUntilIdle(clock);
    auto* languages = current<OnboardingLanguageSelectionNodeViewModel>(*coordinator);
    ASSERT_TRUE(languages);
    languages->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    // Everything granted: the permissions step shows its success pane and lets the walk go on.
    shootBoth(*coordinator, "permissions_granted_in_flow", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "successAnimation")->isVisible());
        EXPECT_TRUE(item(view, "nextButton")->isEnabled());
    });
    current<OnboardingPermissionsNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    shootBoth(*coordinator, "setup_voice_typing", [](QQuickView& view) { EXPECT_TRUE(item(view, "mascot")); });
    // Each showing waits anew; the shots are gone, so the screen is shown once more.
    current<OnboardingSetupVoiceTypingNodeViewModel>(*coordinator)->viewAppeared();
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::seconds(2));
    fdn::testing::runUntilIdle(clock);
    // Reading aloud chosen: its shortcut, tried; the voice and the speed; the practice and its
    // ready screen; the screenshot shortcut, recording with a refusal, and its practice.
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
        fdn::testing::runUntilIdle(clock);
    };
    shootBoth(*coordinator, "listening_shortcut_pressed", [&](QQuickView& view) {
        send(ShortcutsKit::ShortcutAction::holdStarted());
        VisualTesting::settle(view);
        EXPECT_EQ(item(view, "keyCaps")->property("highlighted"), true);
        EXPECT_TRUE(item(view, "footer")->property("isContinueEnabled").toBool());
    });
    listening->appear();
    fdn::testing::runUntilIdle(clock);
    send(ShortcutsKit::ShortcutAction::holdEnded(1));
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("voice_picker"));
    walkTheVoicePickers(*coordinator);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("listening_demo"));
    current<OnboardingListeningDemoNodeViewModel>(*coordinator)->completeDemo();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("listening_ready"));
    current<OnboardingListeningReadyNodeViewModel>(*coordinator)->completeStep();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("screenshot_shortcut"));
    auto* screenshot = current<OnboardingShortcutStepModel>(*coordinator);
    ASSERT_TRUE(screenshot);
    shootBoth(*coordinator, "screenshot_shortcut_conflict", [&](QQuickView& view) {
        screenshot->beginCustomizing();
        shortcuts->answers.push_back(QStringLiteral("Read aloud"));
        shortcuts->recording->complete(ShortcutsKit::KeyCombo::make(0, 0x800));
        fdn::testing::runUntilIdle(clock);
        VisualTesting::settle(view);
        EXPECT_TRUE(item(view, "recordingContent")->isVisible());
        EXPECT_EQ(item(view, "shortcutCard")->width(), 340);
        EXPECT_FALSE(screenshot->conflictMessage().isEmpty());
        EXPECT_FALSE(item(view, "footer")->property("isContinueEnabled").toBool());
    });
    screenshot->finish();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("screenshot_demo"));
    current<OnboardingScreenshotDemoNodeViewModel>(*coordinator)->finish();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("setup_complete"));
    // The celebration runs on the player's own timer and thread, not the shot's clock: a shot taken
    // while it plays lands on whichever frame real time has reached. The shot is its settled look,
    // each animation on its last frame (reduced motion), taken once both players have drawn it.
    VRLDesignKit::DesktopAppearance still;
    still.animationsEnabled = false;
    appearance.setDesktop(still);
    shootBoth(*coordinator, "setup_complete", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "finishButton")->isEnabled());
        for (const char* name : {"congrat", "confetti"}) {
            QQuickItem* player = VisualTesting::itemNamed(item(view, name), QStringLiteral("player"));
            ASSERT_TRUE(player) << name;
            EXPECT_TRUE(fdn::testing::eventually([player] { return player->property("done").toBool(); }))
                << name << " never drew its last frame";
        }
        VisualTesting::settle(view);
    });
    appearance.setDesktop({});
}

// Dictation chosen, past the microphone test: the demo (on the placeholder services it can only
// be skipped through), then speaking against typing.
TEST_F(OnboardingScreensVisual, TheDictationDemoThenSpeakingAgainstTyping)
{
    auto coordinator = make(
        graphJson(QStringLiteral("dictation_demo"),
                  {screen(QStringLiteral("dictation_demo"), QStringLiteral("dictation_demo"),
                          QStringLiteral("voice_speed_comparison")),
                   screen(QStringLiteral("voice_speed_comparison"), QStringLiteral("voice_speed_comparison"),
                          QStringLiteral("setup_complete")),
                   screen(QStringLiteral("setup_complete"), QStringLiteral("setup_complete"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    auto* demo = current<OnboardingDictationDemoNodeViewModel>(*coordinator);
    ASSERT_TRUE(demo);
    // The microphone's loop runs on the player's own timer, not the shot's clock: the shot is its
    // settled look, the loop on its last frame (reduced motion), taken once the player has drawn it.
    VRLDesignKit::DesktopAppearance still;
    still.animationsEnabled = false;
    appearance.setDesktop(still);
    shootBoth(*coordinator, "dictation_demo", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "transitionNextButton"));
        QQuickItem* player = VisualTesting::itemNamed(item(view, "transitionAnimation"), QStringLiteral("player"));
        ASSERT_TRUE(player);
        EXPECT_TRUE(fdn::testing::eventually([player] { return player->property("done").toBool(); }))
            << "the microphone's loop never drew its last frame";
        VisualTesting::settle(view);
    });
    appearance.setDesktop({});
    skipThroughDictationDemo(*demo, clock);
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("voice_speed_comparison"));
    walkTheSpeedComparison(*coordinator);
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("setup_complete"));
}

TEST_F(OnboardingScreensVisual, TheResumeGreetingAndTheStartUpError)
{
    auto resumed = makeResumedAtWorkingAcrossApplications();
    fdn::testing::runTask(resumed->start(), clock);
    ASSERT_TRUE(resumed->showResumeWelcome());
    shootBoth(*resumed, "resume_greeting", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "resumeWelcomeArea")->isVisible());
        EXPECT_FALSE(item(view, "page")->isVisible());
    });

    persistence = std::make_shared<InMemoryProgressPersistence>();
    auto failed = make(graphJson(QStringLiteral("missing"), QJsonArray{}));
    fdn::testing::runTask(failed->start(), clock);
    shootBoth(*failed, "startup_error", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "startupError")->isVisible());
        EXPECT_FALSE(item(view, "screenArea")->isVisible());
    });
}

// The start-up error by keys: Tab and Return close the error's alert, then reach and press the
// screen's retry, and the flow tries to start again.
TEST_F(OnboardingScreensVisual, TheStartUpErrorIsRetriedByKeys)
{
    auto failed = make(graphJson(QStringLiteral("missing"), QJsonArray{}));
    fdn::testing::runTask(failed->start(), clock);
    auto view = showFlow(*failed);
    ASSERT_TRUE(view);
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(failed->hasPresentedError());
    const auto tabTo = [&](const char* name) {
        for (int presses = 0; presses < 5 && !item(*view, name)->hasActiveFocus(); ++presses) {
            QTest::keyClick(view.get(), Qt::Key_Tab);
            VisualTesting::settle(*view);
        }
        return item(*view, name)->hasActiveFocus();
    };
    ASSERT_TRUE(tabTo("tryAgainButton"));
    QTest::keyClick(view.get(), Qt::Key_Return);
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    EXPECT_FALSE(failed->hasPresentedError());
    ASSERT_TRUE(tabTo("retryButton"));
    // The graph is still missing: the retry clears the failure, fails again and says so again.
    QSignalSpy failures(failed.get(), &OnboardingFlowCoordinator::startupFailedChanged);
    QTest::keyClick(view.get(), Qt::Key_Return);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(failures.count(), 2);
    EXPECT_TRUE(failed->hasPresentedError());
}

// A start that resumes at a checkpoint: the greeting is up from its first frame and the resumed
// screen behind it does not show (a screen reader would find its controls) until Continue.
TEST_F(OnboardingScreensVisual, AResumedStartShowsTheGreetingBeforeItsScreen)
{
    auto resumed = makeResumedAtWorkingAcrossApplications();
    // Seen just after the start decided to resume, before any animation step.
    std::optional<bool> pageShown;
    std::optional<qreal> greetingOpacity;
    QObject::connect(resumed.get(), &OnboardingFlowCoordinator::showResumeWelcomeChanged, resumed.get(), [&] {
        QMetaObject::invokeMethod(
            resumed.get(),
            [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(window);
                QQuickItem* page = quick ? quick->contentItem()->findChild<QQuickItem*>(QStringLiteral("page"))
                                         : nullptr;
                if (page && !pageShown) {
                    pageShown = page->isVisible();
                    greetingOpacity =
                        quick->contentItem()->findChild<QQuickItem*>(QStringLiteral("resumeWelcomeArea"))->opacity();
                }
            }
            },
            Qt::QueuedConnection);
    });
    auto view = showFlow(*resumed);
    ASSERT_TRUE(view);
    ASSERT_TRUE(resumed->showResumeWelcome());
    ASSERT_EQ(resumed->currentNodeID(), QStringLiteral("cross_applications"));
    ASSERT_TRUE(pageShown && greetingOpacity);
    EXPECT_FALSE(*pageShown) << "the resumed screen showed under the greeting";
    EXPECT_EQ(*greetingOpacity, 1.0) << "the greeting faded in over the resumed screen";

    // Continue: the greeting fades and the screen comes.
    resumed->continueAfterResumeWelcome();
    VisualTesting::advanceAnimations(1000);
    EXPECT_TRUE(item(*view, "page")->isVisible());
    EXPECT_EQ(item(*view, "page")->opacity(), 1.0);
    EXPECT_FALSE(item(*view, "resumeWelcomeArea")->isVisible());
}

// The sign-in screen: the three ways in, a Google sign-in running, and the e-mail form with a
// long right-to-left error that wraps in its column.
TEST_F(OnboardingScreensVisual, TheSignInScreenInEachState)
{
    auto coordinator = make();
    fdn::testing::runTask(coordinator->start(), clock);
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->toggleFeature(QStringLiteral("dictate"));
    current<OnboardingWelcomeNodeViewModel>(*coordinator)->continueToNextStep();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("authentication"));
    shootBoth(*coordinator, "authentication_social", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "socialSection")->isVisible());
        EXPECT_FALSE(item(view, "emailSection")->isVisible());
        EXPECT_FALSE(item(view, "errorLine")->isVisible());
    });

    current<OnboardingAuthenticationNodeViewModel>(*coordinator)->signInWithGoogle();
    fdn::testing::runUntilIdle(clock);
    shootBoth(*coordinator, "authentication_google_running", [](QQuickView& view) {
        EXPECT_EQ(item(view, "googleButton")->property("isBusy"), true);
        EXPECT_EQ(item(view, "appleButton")->property("isBlocked"), true);
        EXPECT_EQ(item(view, "emailButton")->property("isBlocked"), true);
    });
    authentication->attempts[0]->outcome.resolve(std::make_exception_ptr(std::runtime_error(
        "\u05D4\u05D4\u05EA\u05D7\u05D1\u05E8\u05D5\u05EA \u05E0\u05DB\u05E9\u05DC\u05D4. <b>not bold</b> "
        "The sign-in service did not answer in time; check the connection and try once more.")));
    fdn::testing::runUntilIdle(clock);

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
        appearance, clock,
        "import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingScreensTest\n"
        "OnboardingFlowView { width: 1100; height: 720; coordinator: TestFlow.coordinator }");
    ASSERT_TRUE(view);
    fdn::testing::runUntilIdle(clock);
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
    // Its icons are tinted as they are painted, not through the effects module.
    const QStringList loaded = VisualTesting::loadedEffectsLibraries();
    EXPECT_TRUE(loaded.isEmpty()) << loaded.join(QStringLiteral(", ")).toStdString();
}

// The sections cross-fade and the error line fades in and out, keeping its message while it goes;
// with the desktop's animations off each change is there at once. Each change is looked at before
// any frame: a fade has not moved yet, a change without one is done.
TEST_F(OnboardingScreensVisual, TheSignInScreenFadesUnlessMotionIsReduced)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        VRLDesignKit::DesktopAppearance desktop;
        if (reduced)
            desktop.animationsEnabled = false;
        appearance.setDesktop(desktop);
        persistence = std::make_shared<InMemoryProgressPersistence>();
        auto coordinator = make();
        fdn::testing::runTask(coordinator->start(), clock);
        current<OnboardingWelcomeNodeViewModel>(*coordinator)->toggleFeature(QStringLiteral("dictate"));
        current<OnboardingWelcomeNodeViewModel>(*coordinator)->continueToNextStep();
        fdn::testing::runUntilIdle(clock);
        auto* model = current<OnboardingAuthenticationNodeViewModel>(*coordinator);
        ASSERT_TRUE(model);
        auto view = showFlow(*coordinator);
        ASSERT_TRUE(view);
        const auto atOnce = [reduced](QQuickItem* shown, qreal before, qreal after) {
            EXPECT_EQ(shown->opacity(), reduced ? after : before);
        };

        QQuickItem* emailButton = item(*view, "emailButton");
        QTest::mouseClick(
            view.get(), Qt::LeftButton, {},
            emailButton->mapToScene(QPointF(emailButton->width() / 2, emailButton->height() / 2)).toPoint());
        atOnce(item(*view, "emailSection"), 0, 1);
        atOnce(item(*view, "socialSection"), 1, 0);
        VisualTesting::settle(*view);

        QQuickItem* error = item(*view, "errorLine");
        model->setErrorMessage(QStringLiteral("Wrong password for this account"));
        atOnce(error, 0, 1);
        VisualTesting::settle(*view);
        EXPECT_EQ(error->opacity(), 1);

        model->clearError();
        EXPECT_EQ(error->isVisible(), !reduced);
        if (!reduced) {
            EXPECT_EQ(error->property("text").toString(), QStringLiteral("Wrong password for this account"));
        }
        VisualTesting::settle(*view);
        EXPECT_FALSE(error->isVisible());
    }
}

} // namespace

namespace {

// Each shot shows the screen anew, and each showing starts the practice over: the state is
// reached inside the shot.
TEST_F(OnboardingScreensVisual, TheReadAloudPracticeInEachStep)
{
    auto coordinator = make(graphJson(
        QStringLiteral("listening_demo"),
        {screen(QStringLiteral("listening_demo"), QStringLiteral("listening_demo"), QStringLiteral("listening_ready")),
         screen(QStringLiteral("listening_ready"), QStringLiteral("listening_ready"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    auto* model = current<OnboardingListeningDemoNodeViewModel>(*coordinator);
    ASSERT_TRUE(model);
    const QString selection = QStringLiteral("Select a sentence or a whole paragraph");
    const auto settle = [this](QQuickView& view) {
        fdn::testing::runUntilIdle(clock);
        VisualTesting::settle(view);
        fdn::testing::runUntilIdle(clock);
    };
    const auto tap = [this](qint64 originMs) {
        shortcuts->send(shortcutEvent(shortcuts->listeningSetting, ShortcutsKit::ShortcutAction::tap(), originMs));
        fdn::testing::runUntilIdle(clock);
    };

    // The demonstration highlight part-way over the first sentence, with its handles.
    shootBoth(*coordinator, "listening_demo_ghost", [&](QQuickView& view) {
        clock.advance(std::chrono::milliseconds(28 * 20));
        settle(view);
        EXPECT_GT(model->ghostHighlightLength(), 0);
        EXPECT_TRUE(item(view, "startHandle")->isVisible());
        EXPECT_TRUE(item(view, "finishHandle")->isVisible());
        EXPECT_FALSE(item(view, "shortcutBlock")->isVisible());
    });

    shootBoth(*coordinator, "listening_demo_press_shortcut", [&](QQuickView& view) {
        model->handleSelectionChanged(selection, 44);
        settle(view);
        EXPECT_TRUE(item(view, "shortcutBlock")->isVisible());
        EXPECT_TRUE(item(view, "optionAKeys")->isVisible());
        EXPECT_FALSE(item(view, "completionBlock")->isVisible());
        EXPECT_FALSE(item(view, "startHandle")->isVisible());
        // The info symbol brings the keyboard hint.
        QQuickItem* info = item(view, "infoIcon");
        QTest::mouseMove(&view, info->mapToScene(QPointF(info->width() / 2, info->height() / 2)).toPoint());
        settle(view);
        EXPECT_TRUE(item(view, "keyboardHintPopover")->isVisible());
    });

    qint64 origin = 1000;
    shootBoth(*coordinator, "listening_demo_playing", [&](QQuickView& view) {
        model->handleSelectionChanged(selection, 44);
        tap(origin += 1000);
        reading->send(ScriptedReadingService::playing(9, 8));
        clock.advance(std::chrono::seconds(5));
        settle(view);
        EXPECT_TRUE(item(view, "listeningPill")->isVisible());
        EXPECT_TRUE(item(view, "completionBlock")->isVisible());
        EXPECT_TRUE(item(view, "nextButton")->isEnabled());
        EXPECT_EQ(model->highlightedWordRange(), (TextSpan{53, 61}));
        EXPECT_EQ(model->playbackSeconds(), 5);
        QQuickItem* sample = item(view, "sampleTextView");
        EXPECT_EQ(sample->property("wordRects").toList().size(), 1);
        // The pointing hand over the pill, though the text lies beneath it; the I-beam beside it.
        QQuickItem* pill = item(view, "listeningPill");
        QTest::mouseMove(&view, pill->mapToScene(QPointF(pill->width() - 6, pill->height() / 2)).toPoint());
        settle(view);
        EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(&view, sample->mapToScene(QPointF(40, 20)).toPoint());
        settle(view);
        EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(&view, QPoint(1, view.height() - 1));
    });

    shootBoth(*coordinator, "listening_demo_select_nudge", [&](QQuickView& view) {
        tap(origin += 1000);
        settle(view);
        EXPECT_TRUE(item(view, "selectNudge")->isVisible());
        EXPECT_FALSE(item(view, "idleHint")->isVisible());
    });
}

TEST_F(OnboardingScreensVisual, TheListeningReadyScreenRevealsItsParts)
{
    auto coordinator = make(
        graphJson(QStringLiteral("first"),
                  {screen(QStringLiteral("first"), QStringLiteral("setup_complete"), QStringLiteral("ready")),
                   screen(QStringLiteral("ready"), QStringLiteral("listening_ready"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    coordinator->makeCurrentView();
    auto* complete = current<OnboardingSetupCompleteNodeViewModel>(*coordinator);
    ASSERT_TRUE(complete);
    complete->finish();
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(current<OnboardingListeningReadyNodeViewModel>(*coordinator));
    shootBoth(*coordinator, "listening_ready", [](QQuickView& view) {
        EXPECT_TRUE(item(view, "backButton")->isVisible());
        EXPECT_TRUE(item(view, "nextButton")->isEnabled());
        EXPECT_EQ(item(view, "art")->opacity(), 1.0);
    });
}

// Each shot shows the screen anew and each showing starts over: the step is reached in the shot.
TEST_F(OnboardingScreensVisual, TheScreenshotPracticeInEachStep)
{
    auto coordinator = make(graphJson(
        QStringLiteral("first"),
        {screen(QStringLiteral("first"), QStringLiteral("listening_ready"), QStringLiteral("screenshot_demo")),
         screen(QStringLiteral("screenshot_demo"), QStringLiteral("screenshot_demo"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    current<OnboardingListeningReadyNodeViewModel>(*coordinator)->completeStep();
    fdn::testing::runUntilIdle(clock);
    auto* model = current<OnboardingScreenshotDemoNodeViewModel>(*coordinator);
    ASSERT_TRUE(model);
    const auto tap = [this] {
        shortcuts->send(shortcutEvent(shortcuts->screenshotSetting, ShortcutsKit::ShortcutAction::tap()));
        fdn::testing::runUntilIdle(clock);
    };
    // The key caps are pictures drawn after the first frame: a shot waits for them.
    const auto settle = [this](QQuickView& view) {
        fdn::testing::runUntilIdle(clock);
        QQuickItem* keys = VisualTesting::findItem(view, QStringLiteral("screenshotKeys"));
        if (keys && keys->property("hasKeys").toBool()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return keys->property("renderCount").toInt() > 0; }, 5000));
        }
        VisualTesting::settle(view);
    };

    shootBoth(*coordinator, "screenshot_demo_ready", [&](QQuickView& view) {
        settle(view);
        EXPECT_TRUE(item(view, "screenshotKeys")->isVisible());
        EXPECT_FALSE(item(view, "footer")->property("isContinueEnabled").toBool());
    });
    shootBoth(*coordinator, "screenshot_demo_reading", [&](QQuickView& view) {
        tap();
        screenshots->readingStarted();
        reading->send(ScriptedReadingService::spokenWord(0, QStringLiteral("text")));
        settle(view);
        EXPECT_EQ(model->step(), ScreenshotDemoStep::reading);
        EXPECT_EQ(item(view, "sampleTextView")->property("wordRects").toList().size(), 1);
        EXPECT_TRUE(item(view, "footer")->property("isContinueEnabled").toBool());
        screenshots->answer(OnboardingScreenshotResult::success);
    });
    shootBoth(*coordinator, "screenshot_demo_failed", [&](QQuickView& view) {
        tap();
        screenshots->answer(OnboardingScreenshotResult::failed);
        settle(view);
        EXPECT_EQ(item(view, "status.failed")->opacity(), 1.0);
        EXPECT_TRUE(item(view, "retryButton"));
        EXPECT_FALSE(item(view, "status.ready")->isVisible());
    });
}

// Without a pointer drag the practice never reads, so Continue stays shut: a keyboard user Tabs
// to Skip and presses Space, and the flow goes on to the next screen.
TEST_F(OnboardingScreensVisual, TheScreenshotPracticeIsLeftByKeyboardWithoutARun)
{
    auto coordinator = make(graphJson(
        QStringLiteral("screenshot_demo"),
        {screen(QStringLiteral("screenshot_demo"), QStringLiteral("screenshot_demo"), QStringLiteral("setup_complete")),
         screen(QStringLiteral("setup_complete"), QStringLiteral("setup_complete"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    ASSERT_EQ(coordinator->currentNodeID(), QStringLiteral("screenshot_demo"));
    auto view = showFlow(*coordinator);
    ASSERT_TRUE(view);
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_FALSE(item(*view, "footer")->property("isContinueEnabled").toBool());

    QQuickItem* skip = item(*view, "skipButton");
    ASSERT_TRUE(skip);
    for (int presses = 0; presses < 10 && !skip->hasActiveFocus(); ++presses) {
        QTest::keyClick(view.get(), Qt::Key_Tab);
        VisualTesting::settle(*view);
    }
    ASSERT_TRUE(skip->hasActiveFocus()) << "Tab never reached Skip";
    QTest::keyClick(view.get(), Qt::Key_Space);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(coordinator->currentNodeID(), QStringLiteral("setup_complete"));
    EXPECT_TRUE(std::any_of(analytics->events.begin(), analytics->events.end(), [](const auto& event) {
        return event.properties.value(QStringLiteral("result")) == QStringLiteral("screenshot_demo_completed")
            && event.properties.value(QStringLiteral("step")) == QStringLiteral("ready");
    })) << "the practice's result says it was left at ready";
}

// The pointer as a user moves it: pressed before "Select", dragged to the end of "sentence",
// released; the practice then waits for the shortcut with exactly those words.
TEST_F(OnboardingScreensVisual, DraggingThePointerOverThePassageSelectsIt)
{
    auto coordinator = make(graphJson(QStringLiteral("listening_demo"),
                                      {screen(QStringLiteral("listening_demo"), QStringLiteral("listening_demo"))}));
    fdn::testing::runTask(coordinator->start(), clock);
    auto* model = current<OnboardingListeningDemoNodeViewModel>(*coordinator);
    ASSERT_TRUE(model);
    auto view = showFlow(*coordinator);
    ASSERT_TRUE(view);
    VisualTesting::settle(*view);
    QQuickItem* edit = item(*view, "sampleText");
    ASSERT_TRUE(edit);

    const QString words = QStringLiteral("Select a sentence");
    const int from = static_cast<int>(model->sampleText().indexOf(words));
    ASSERT_GE(from, 0);
    const auto screenPoint = [&](int position, qreal dx) {
        QRectF box;
        EXPECT_TRUE(
            QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, position)));
        return view->mapToGlobal(edit->mapToScene(QPointF(box.x() + dx, box.center().y())).toPoint());
    };
    const QPoint start = screenPoint(from, 1);
    const QPoint end = screenPoint(from + static_cast<int>(words.size()), -1);
    const auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(process.waitForFinished(5000)) << "xdotool is missing (scripts/bootstrap installs it)";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    const auto pump = [this] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        fdn::testing::runUntilIdle(clock);
    };
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(start.x()),
             QString::number(start.y())});
    pump();
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    pump();
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = start + (end - start) * step / 4;
        xdotool(
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
        pump();
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    pump();

    EXPECT_EQ(model->selectedText(), words);
    EXPECT_EQ(model->step(), ListeningDemoStep::pressShortcut);
    VisualTesting::settle(*view);
    EXPECT_TRUE(item(*view, "shortcutBlock")->isVisible());
}

// The sample text's ranges, in UTF-16 units of its text: a ghost cut at the text's end, none
// beyond it; a word box per line it covers, none for a word past the end; the first spoken word
// clears the user's selection.
TEST_F(OnboardingScreensVisual, TheSampleTextBoxesFollowTheirRanges)
{
    auto view = VisualTesting::loadSnippet(appearance, clock,
                                           "import QtQuick\nimport Vorela.OnboardingFlow\n"
                                           "SelectableSampleTextView { width: 220; height: 200; "
                                           "text: \"One two three four five six seven eight nine ten\" }");
    ASSERT_TRUE(view);
    QQuickItem* sample = view->rootObject();
    const auto rects = [&](const char* name) { return sample->property(name).toList().size(); };
    const int size = static_cast<int>(sample->property("text").toString().size());
    struct Ghost
    {
        int start;
        int length;
        int boxes;
        bool handles;
    };
    for (const Ghost& g :
         {Ghost{0, 3, 1, true}, Ghost{size - 3, 10, 1, true}, Ghost{size, 5, 0, false}, Ghost{2, 0, 0, false}}) {
        sample->setProperty("ghostStart", g.start);
        sample->setProperty("ghostLength", g.length);
        VisualTesting::settle(*view);
        EXPECT_EQ(rects("ghostRects"), g.boxes) << g.start << "+" << g.length;
        EXPECT_EQ(item(*view, "startHandle")->isVisible(), g.handles);
        EXPECT_EQ(item(*view, "finishHandle")->isVisible(), g.handles);
    }

    QQuickItem* edit = item(*view, "sampleText");
    QMetaObject::invokeMethod(edit, "select", Q_ARG(int, 4), Q_ARG(int, 7));
    EXPECT_EQ(edit->property("selectedText").toString(), QStringLiteral("two"));
    // "three four five six" wraps at 220 points: two boxes, then one past the end: none.
    sample->setProperty("wordStart", 8);
    sample->setProperty("wordLength", 19);
    VisualTesting::settle(*view);
    EXPECT_GE(rects("wordRects"), 2);
    EXPECT_TRUE(edit->property("selectedText").toString().isEmpty());
    sample->setProperty("wordStart", size - 2);
    sample->setProperty("wordLength", 5);
    EXPECT_EQ(rects("wordRects"), 0);
}

TEST_F(OnboardingScreensVisual, ThePillShowsMinutesAndSecondsAndIgnoresPressesWhileBuffering)
{
    auto view = VisualTesting::loadSnippet(appearance, clock,
                                           "import QtQuick\nimport Vorela.OnboardingFlow\n"
                                           "DemoListeningPill { property int toggles: 0; property int closes: 0; "
                                           "onTogglePlayback: toggles++; onClose: closes++ }");
    ASSERT_TRUE(view);
    QQuickItem* pill = view->rootObject();
    for (const auto& [seconds, shown] :
         {std::pair{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {75, "1:15"}, {600, "10:00"}}) {
        pill->setProperty("elapsedSeconds", seconds);
        EXPECT_EQ(pill->property("elapsedText").toString(), QString::fromLatin1(shown));
    }
    const auto click = [&](const char* name) {
        QQuickItem* control = item(*view, name);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
        VisualTesting::settle(*view);
    };
    pill->setProperty("isBuffering", true);
    VisualTesting::settle(*view);
    EXPECT_TRUE(item(*view, "spinner")->isVisible());
    click("playPause");
    click("more");
    EXPECT_EQ(pill->property("toggles").toInt(), 0);
    pill->setProperty("isBuffering", false);
    pill->setProperty("isPlaying", true);
    VisualTesting::settle(*view);
    EXPECT_FALSE(item(*view, "spinner")->isVisible());
    EXPECT_TRUE(item(*view, "pauseSymbol")->isVisible());
    click("playPause");
    click("closePill");
    EXPECT_EQ(pill->property("toggles").toInt(), 1);
    EXPECT_EQ(pill->property("closes").toInt(), 1);
}

TEST_F(OnboardingScreensVisual, OnlyOptionWithAGetsTheKeyArt)
{
    auto view = VisualTesting::loadSnippet(appearance, clock,
                                           "import QtQuick\nimport Vorela.OnboardingFlow\n"
                                           "OnboardingListeningDemoNodeView { width: 900; height: 700 }");
    ASSERT_TRUE(view);
    const struct
    {
        QStringList parts;
        bool art;
    } cases[] = {
        {{QStringLiteral("\u2325"), QStringLiteral("A")}, true},
        {{QStringLiteral("Alt"), QStringLiteral("a")}, true},
        {{QStringLiteral("A"), QStringLiteral("Option")}, true},
        {{QStringLiteral("\u2325"), QStringLiteral("\u21E7"), QStringLiteral("A")}, false},
        {{QStringLiteral("\u2318"), QStringLiteral("A")}, false},
        {{QStringLiteral("Alt"), QStringLiteral("X")}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        QVariant art;
        ASSERT_TRUE(QMetaObject::invokeMethod(view->rootObject(), "isOptionAKeys", Q_RETURN_ARG(QVariant, art),
                                              Q_ARG(QVariant, QVariant(c.parts))));
        EXPECT_EQ(art.toBool(), c.art) << c.parts.join(QLatin1Char('+')).toStdString();
    }
}

// Qt's player reads a keyframe's values from arrays only: a bare number reads as 0, so a layer
// faded in by one stays transparent and the animation ends on an empty frame.
TEST_F(OnboardingScreensVisual, EveryVectorAnimationDrawsItsLastFrame)
{
    using namespace std::chrono_literals;
    const struct
    {
        const char* name;
        // The confetti falls out of the picture and fades: its keyframes alone are checked.
        bool endsDrawn;
    } cases[] = {
        {"onboarding_permission_ok_loop", true}, {"onboarding_congrat", true},
        {"onboarding_congrat_confetti", false},  {"onboarding_dictation_loop", true},
        {"onboarding_listening_loop", true},     {"onboarding_survey_laptop", true},
        {"onboarding_survey_loupe", true},
    };
    for (const auto& [name, endsDrawn] : cases) {
        SCOPED_TRACE(name);
        QFile file(QLatin1Char(':') + animationUrl(QString::fromLatin1(name)).path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::function<void(const QJsonValue&)> valuesAreArrays = [&](const QJsonValue& value) {
            if (value.isArray()) {
                for (const QJsonValue& element : value.toArray())
                    valuesAreArrays(element);
                return;
            }
            const QJsonObject object = value.toObject();
            if (object.contains(QLatin1String("t"))) {
                for (const char* key : {"s", "e"}) {
                    if (object.contains(QLatin1String(key))) {
                        EXPECT_TRUE(object.value(QLatin1String(key)).isArray()) << "a keyframe's " << key;
                    }
                }
            }
            for (const QJsonValue& member : object)
                valuesAreArrays(member);
        };
        valuesAreArrays(QJsonDocument::fromJson(file.readAll()).object());

        // With reduced motion the view shows the animation's last frame, played until it is drawn.
        VRLDesignKit::DesktopAppearance still;
        still.animationsEnabled = false;
        appearance.setDesktop(still);
        const QByteArray qml = "import QtQuick\nimport Vorela.OnboardingFlow\n"
                               "Rectangle { width: 250; height: 250; color: \"#808080\"\n"
                               "  OnboardingAnimationView { anchors.fill: parent; resourceName: \""
            + QByteArray(name) + "\" } }";
        auto view = VisualTesting::loadSnippet(appearance, qml);
        appearance.setDesktop({});
        ASSERT_TRUE(view);
        if (!endsDrawn)
            continue;
        const auto drawnPixels = [&] {
            const QImage frame = view->grabWindow().convertToFormat(QImage::Format_RGB32);
            qsizetype drawn = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    const QRgb pixel = frame.pixel(x, y);
                    drawn += std::abs(qRed(pixel) - 128) + std::abs(qGreen(pixel) - 128) + std::abs(qBlue(pixel) - 128)
                        > 60;
                }
            return drawn;
        };
        const qsizetype enough = qsizetype(view->width()) * view->height() / 100;
        EXPECT_TRUE(fdn::testing::eventually([&] { return drawnPixels() > enough; }, 5s))
            << drawnPixels() << " pixels drawn at the end";
    }
}

} // namespace
