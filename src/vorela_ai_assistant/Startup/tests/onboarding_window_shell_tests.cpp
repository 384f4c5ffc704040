#include "Startup/onboarding_window_shell.h"

#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"
#include "Onboarding/Adapters/tests/onboarding_shortcut_dependencies.h"
#include "Settings/one_time_actions.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/tests/fake_shortcuts_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "OnboardingFlow/no_op_services.h"
#include "OnboardingFlow/testing/in_memory_progress_persistence.h"
#include "OnboardingFlow/testing/scripted_condition_provider.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"
#include "AppUI/service_contracts.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"

#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/paths.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/run.h"
#include "Foundation/thread_pool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorela {
namespace {

using namespace OnboardingFlow;

TEST(OnboardingWindowSizeTest, FollowsTheAvailableHeightWithinItsBounds)
{
    struct Row
    {
        std::optional<int> available;
        QSize size;
    };
    for (const Row& row :
         {Row{1000, {1028, 682}}, Row{300, {1028, 400}}, Row{600, {1028, 552}}, Row{std::nullopt, {1028, 682}}}) {
        EXPECT_EQ(onboardingWindowSize(row.available), row.size) << row.available.value_or(-1);
    }
}

TEST(ReauthOutcomeTest, TheSameUserReturnsAndAnotherAccountStartsOver)
{
    UserPersonalizationModel completed;
    completed.hasCompletedFullOnboarding = true;
    UserPersonalizationModel signedUp;
    signedUp.authStatus = OnboardingAuthStatus::newUser;

    EXPECT_EQ(decideReauthOutcome(completed, std::nullopt),
              (ReauthOutcome{ReauthOutcomeKind::completeAsSameUser, false, {}}));
    EXPECT_EQ(decideReauthOutcome(completed, QStringLiteral("u")),
              (ReauthOutcome{ReauthOutcomeKind::completeAsSameUser, true, {}}));
    const ReauthOutcome other = decideReauthOutcome(signedUp, QStringLiteral("u"));
    ASSERT_EQ(other.kind, ReauthOutcomeKind::transitionToFullOnboarding);
    EXPECT_EQ(other.seed.authStatus, OnboardingAuthStatus::newUser);
    EXPECT_EQ(other.seed.hasCompletedFullOnboarding, false);
    EXPECT_EQ(other.seed.lastCheckpointNodeID, QStringLiteral("welcome"));
    EXPECT_EQ(decideReauthOutcome(std::nullopt, QStringLiteral("u")).seed.authStatus,
              OnboardingAuthStatus::authenticated);
}

class OnboardingWindowShellTest : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;
    // The window's views are made in it, as the program makes them in its one engine.
    QQmlEngine engine;

    OnboardingWindowShellTest()
    {
        VRLDesignKit::setEngineAppearance(engine, appearance);
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"),
                              QStringLiteral("vendor"));
        services.replaceInstance<AppObservability>(appObservabilityKey,
                                                   std::make_shared<DefaultAppObservability>(telemetry));
        services.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
        observer->suite = fdn::UserDefaults::suite(QStringLiteral("shell-user-")
                                                   + QUuid::createUuid().toString(QUuid::Id128));
    }
    ~OnboardingWindowShellTest() override
    {
        launcher.reset();
        fdn::testing::runUntilIdle();
        // The closed window goes by deleteLater, before the engine its views were made in; no
        // event loop runs here to deliver that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fdn::testing::runUntilIdle();
    }

    OnboardingShellEnvironment environment()
    {
        OnboardingShellEnvironment e;
        // The window's QML colours follow the appearance it is given.
        e.appearance = &appearance;
        e.engine = &engine;
        e.makeServices = [this] {
            OnboardingFlowConfiguration::Services flow;
            flow.readingService = std::make_shared<NoOpReadingService>();
            flow.conditionProvider = std::make_shared<OnboardingFlow::testing::ScriptedConditionProvider>();
            flow.voiceService = std::make_shared<NoOpVoiceService>();
            flow.voicePreviewService = std::make_shared<NoOpVoicePreviewService>();
            flow.progressPersistence = persistence;
            flow.dictationService = std::make_shared<OnboardingFlow::testing::ScriptedDictationService>();
            AppOnboardingShortcutService::Dependencies dependencies = onboardingShortcutDependencies(
                [this]() -> std::shared_ptr<CurrentUserObservingService> { return observer; }, telemetry,
                [] { return std::make_shared<shortcuts_testing::FakeShortcutsService>(); });
            dependencies.notices = services.resolve(fdn::notificationCenterKey);
            auto shortcuts = std::make_shared<AppOnboardingShortcutService>(std::move(dependencies));
            shortcutServices.push_back(shortcuts);
            flow.shortcutService = shortcuts;
            return flow;
        };
        e.analytics = analytics;
        e.services = &services;
        e.currentUserObserver = observer;
        e.hidePill = [this](bool hidden) { pillHidden.push_back(hidden); };
        e.suspendReadAloud = [this](bool suspended) { readAloudSuspended.push_back(suspended); };
        e.hostDictationDemo = [this](bool active) { demoHosting.push_back(active); };
        e.applyVoice = [this](const QString& voiceId) { appliedVoices.push_back(voiceId); };
        e.setDemoContextProvider = [this](std::function<std::optional<OnboardingDemoContext>()> provider) {
            demoContext = std::move(provider);
            ++demoContextChanges;
        };
        e.standardDefaults = defaults.get();
        e.center = services.resolve(fdn::notificationCenterKey);
        return e;
    }
    void start()
    {
        launcher = makeOnboardingWindowShell([this] { return environment(); });
        launcher->setFinishedHandler([this](OnboardingOutput output, bool) { outputs.push_back(output); });
        launcher->start(false);
        fdn::testing::detail::pumpUntil([] { return window() != nullptr; }, {});
        fdn::testing::runUntilIdle();
    }
    static QQuickWindow* window()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("onboardingWindow") && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    fdn::ServiceContainer services;
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<OnboardingFlow::testing::InMemoryProgressPersistence> persistence =
        std::make_shared<OnboardingFlow::testing::InMemoryProgressPersistence>();
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("shell-test-") + QUuid::createUuid().toString(QUuid::Id128));
    std::shared_ptr<OnboardingShellCoordinator> launcher;
    std::vector<OnboardingOutput> outputs;
    std::vector<bool> pillHidden;
    std::vector<bool> readAloudSuspended;
    std::vector<bool> demoHosting;
    std::vector<QString> appliedVoices;
    std::function<std::optional<OnboardingDemoContext>()> demoContext;
    int demoContextChanges = 0;
    // One for each flow built, in order.
    std::vector<std::shared_ptr<AppOnboardingShortcutService>> shortcutServices;
};

// Out of processes (the test's own process in a pids group with nothing to spare): an engine made
// now would wait for good for its loader thread; the window's views are made in the one given.
TEST_F(OnboardingWindowShellTest, TheWindowOpensWithNoThreadToSpareInTheEngineItIsGiven)
{
    // As the program does at its start: the raster engine's fills wait on these.
    ASSERT_TRUE(fdn::keepDrawingThreadsStarted(4, std::chrono::seconds(5)));
    fdn::testing::ProcessBudget budget;
    ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
    start();
    QQuickWindow* shown = window();
    ASSERT_NE(shown, nullptr);
    const QList<QQuickItem*> views = shown->contentItem()->childItems();
    ASSERT_FALSE(views.isEmpty());
    EXPECT_EQ(qmlEngine(views.front()), &engine);
    shown->close();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(outputs, std::vector{OnboardingOutput::cancelled});
}

TEST_F(OnboardingWindowShellTest, AFixedDarkWindowWhoseCloseEndsTheShowingOnceAsCancelled)
{
    const std::optional<bool> forcedBefore = appearance.forcedDark();
    start();
    QQuickWindow* shown = window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(launcher->isRunning());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize expected = onboardingWindowSize(screen ? std::optional(screen->availableGeometry().height())
                                                       : std::nullopt);
    EXPECT_EQ(shown->size(), expected);
    EXPECT_EQ(shown->minimumSize(), expected);
    EXPECT_EQ(shown->maximumSize(), expected);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(readAloudSuspended, std::vector{true});

    // Asked again while it runs: the same window, brought forward.
    launcher->start(false);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(window(), shown);

    shown->close();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(outputs, std::vector{OnboardingOutput::cancelled});
    EXPECT_FALSE(launcher->isRunning());
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(appearance.forcedDark(), forcedBefore);
    EXPECT_EQ(readAloudSuspended, (std::vector{true, false}));
    ASSERT_FALSE(pillHidden.empty());
    EXPECT_FALSE(pillHidden.back()) << "the pill's override is lifted at the end";
    EXPECT_TRUE(backend->hasEventStartingWith(QStringLiteral("Onboarding Ended")));
    const QStringList names = backend->names();
    EXPECT_EQ(names.count(QStringLiteral("Onboarding Ended")), 1);
    EXPECT_FALSE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults));
    ASSERT_EQ(shortcutServices.size(), 1u);
    EXPECT_TRUE(shortcutServices[0]->isInvalidated()) << "the keyboard is let go with the flow";
}

// A scheduled showing builds its window when its turn comes, not at its start; dismissed before
// then, it builds nothing and reports no end.
TEST_F(OnboardingWindowShellTest, AScheduledWindowIsBuiltWhenItsTurnComes)
{
    for (const bool dismissedBefore : {false, true}) {
        SCOPED_TRACE(dismissedBefore ? "dismissed before" : "scheduled");
        std::function<void()> held;
        launcher = makeOnboardingWindowShell([this] { return environment(); },
                                             [&held](std::function<void()> build) { held = std::move(build); });
        launcher->setFinishedHandler([this](OnboardingOutput output, bool) { outputs.push_back(output); });
        launcher->start(false);
        fdn::testing::runUntilIdle();
        ASSERT_TRUE(held);
        EXPECT_EQ(window(), nullptr);
        EXPECT_TRUE(launcher->isRunning());
        if (dismissedBefore)
            launcher->dismiss();
        held();
        if (!dismissedBefore)
            fdn::testing::detail::pumpUntil([] { return window() != nullptr; }, {});
        fdn::testing::runUntilIdle();
        EXPECT_EQ(window() != nullptr, !dismissedBefore);
        if (QQuickWindow* shown = window()) {
            shown->close();
            fdn::testing::runUntilIdle();
        }
        EXPECT_EQ(outputs,
                  dismissedBefore ? std::vector<OnboardingOutput>{} : std::vector{OnboardingOutput::cancelled});
        outputs.clear();
        launcher.reset();
        fdn::testing::runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fdn::testing::runUntilIdle();
    }
}

// Resumed on the dictation demo with a voice chosen: the pill is hosted while the demo shows, the
// voice reaches playback, and the demos' listening sessions carry the onboarding path.
TEST_F(OnboardingWindowShellTest, TheDemoHostsThePillTheChosenVoicePlaysAndSessionsCarryThePath)
{
    UserPersonalizationModel answers;
    answers.selectedUseCases = {QStringLiteral("dictate")};
    answers.selectedVoiceID = QStringLiteral("voice-3");
    answers.lastCheckpointNodeID = QStringLiteral("dictation_demo");
    persistence->savePersonalization(answers);
    start();
    fdn::testing::detail::pumpUntil([&] { return !demoHosting.empty(); }, {});
    ASSERT_FALSE(demoHosting.empty()) << "the resumed demo never said it was active";
    EXPECT_EQ(demoHosting, std::vector{true});
    EXPECT_EQ(appliedVoices, std::vector{QStringLiteral("voice-3")});
    ASSERT_TRUE(demoContext);
    EXPECT_EQ(demoContext(), (OnboardingDemoContext{QStringLiteral("dictation"), std::nullopt}));

    window()->close();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(outputs, std::vector{OnboardingOutput::cancelled});
    EXPECT_EQ(demoHosting, (std::vector{true, false})) << "the pill is given back at the end";
    EXPECT_FALSE(demoContext) << "sessions after onboarding carry no onboarding path";
    EXPECT_EQ(demoContextChanges, 2);
}

} // namespace
} // namespace vorela

namespace vorela {
namespace {

using namespace OnboardingFlow;

class OnboardingShellCompletionTest : public OnboardingWindowShellTest
{
protected:
    // Runs one shell to the flow's end with these answers; the output it returned.
    // `shown` sees the shell once its first screen is up.
    std::optional<OnboardingOutput> complete(const UserPersonalizationModel& answers, bool reauthMode = false,
                                             const std::function<void(OnboardingShell&)>& shown = {})
    {
        persistence->savePersonalization(answers);
        auto shell = std::make_shared<OnboardingShell>(environment(), reauthMode);
        auto output = std::make_shared<std::optional<OnboardingOutput>>();
        fdn::spawn(fdn::mainExecutor(), [shell, output]() { return run(shell, output); });
        fdn::testing::detail::pumpUntil(
            [&] { return shell->flowCoordinator() && shell->flowCoordinator()->hasScreen(); }, {});
        if (shown)
            shown(*shell);
        shell->flowCoordinator()->endFlow(QStringLiteral("completed"));
        fdn::testing::detail::pumpUntil([&] { return output->has_value(); }, {});
        atCompletion = shell->personalizationAtCompletion();
        fdn::testing::runUntilIdle();
        return *output;
    }
    static QCoro::Task<void> run(std::shared_ptr<OnboardingShell> shell,
                                 std::shared_ptr<std::optional<OnboardingOutput>> output)
    {
        *output = co_await shell->start();
    }
    void signIn(const QString& uid, std::optional<QString> email)
    {
        observer->signedIn = std::make_shared<AuthenticationModule::User>(uid, std::move(email), std::nullopt,
                                                                          std::nullopt, false, false, nullptr);
    }

    std::optional<UserPersonalizationModel> atCompletion;
};

TEST_F(OnboardingShellCompletionTest, StoresTheChoicesThenMarksOnboardingFinishedForTheSignedInUser)
{
    signIn(QStringLiteral("uid-7"), QStringLiteral("ada@example.com"));
    UserPersonalizationModel answers;
    answers.selectedUseCases = {QStringLiteral("listen")};
    answers.selectedVoiceID = QStringLiteral("voice-9");
    answers.selectedSpeedFactor = 1.5f;

    EXPECT_EQ(complete(answers), OnboardingOutput::completed);

    const auto preferences = observer->preferencesInteractor();
    EXPECT_EQ(preferences->playback()->voiceId->value(), QStringLiteral("voice-9"));
    EXPECT_FLOAT_EQ(preferences->playback()->speedRate->value(), 1.5f);
    EXPECT_EQ(preferences->dictation()->pillMode->value(), DictationFlow::DictationPillMode::showDuringDictation);
    EXPECT_TRUE(observer->userDefaults().boolValue(QStringLiteral("onboarding.fullFlowCompleted")));
    EXPECT_TRUE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults));
    EXPECT_EQ(defaults->string(QStringLiteral("lastOnboardedUserIdentifier")), QStringLiteral("ada@example.com"));
    ASSERT_TRUE(atCompletion.has_value());
    EXPECT_EQ(atCompletion->selectedVoiceID, QStringLiteral("voice-9"));
    EXPECT_EQ(window(), nullptr);
}

// What the flow ran on goes with its window once the event loop turns, whoever still holds the
// shell: the signed-in shell must not run beside the flow's window and screens. The engine is the
// process's one, which the panels and the main window go on using.
TEST_F(OnboardingShellCompletionTest, TheFlowsWindowAndCoordinatorGoAtTheHandOverAndTheEngineStays)
{
    signIn(QStringLiteral("uid-11"), QStringLiteral("d@example.com"));
    for (const bool reauthMode : {false, true}) {
        SCOPED_TRACE(reauthMode ? "re-authentication" : "first run");
        UserPersonalizationModel answers;
        answers.hasCompletedFullOnboarding = reauthMode;
        QPointer<QQuickWindow> flowWindow;
        QPointer<QQuickItem> root;
        QPointer<QQmlEngine> engine;
        QPointer<QObject> coordinator;
        EXPECT_EQ(complete(
                      answers, reauthMode,
                      [&](OnboardingShell& shell) {
            flowWindow = shell.onboardingWindow();
            coordinator = shell.flowCoordinator();
            ASSERT_TRUE(flowWindow);
            ASSERT_FALSE(flowWindow->contentItem()->childItems().isEmpty());
            root = flowWindow->contentItem()->childItems().constFirst();
            engine = qmlEngine(root);
            ASSERT_EQ(engine, &this->engine) << "the flow's view was not made in the engine it was given";
                      }),
                  OnboardingOutput::completed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fdn::testing::runUntilIdle();
        EXPECT_FALSE(flowWindow);
        EXPECT_FALSE(root);
        EXPECT_EQ(engine, &this->engine);
        EXPECT_FALSE(coordinator);
    }
}

TEST_F(OnboardingShellCompletionTest, WithoutChoicesNothingIsWrittenButItStillCompletes)
{
    signIn(QStringLiteral("uid-8"), std::nullopt);
    const auto preferences = observer->preferencesInteractor();
    const QString voiceBefore = preferences->playback()->voiceId->value();
    const auto pillBefore = preferences->dictation()->pillMode->value();
    UserPersonalizationModel answers;
    answers.selectedUseCases = {QStringLiteral("dictate"), QStringLiteral("listen")};

    EXPECT_EQ(complete(answers), OnboardingOutput::completed);
    EXPECT_EQ(preferences->playback()->voiceId->value(), voiceBefore);
    EXPECT_EQ(preferences->dictation()->pillMode->value(), pillBefore);
    EXPECT_EQ(defaults->string(QStringLiteral("lastOnboardedUserIdentifier")), QStringLiteral("uid-8"));
}

TEST_F(OnboardingShellCompletionTest, AReauthenticationOfTheSameUserReturnsWithoutWritingTheFinish)
{
    signIn(QStringLiteral("uid-9"), QStringLiteral("b@example.com"));
    defaults->set(QStringLiteral("lastOnboardedUserIdentifier"), QStringLiteral("kept@example.com"));
    UserPersonalizationModel answers;
    answers.hasCompletedFullOnboarding = true;
    answers.selectedVoiceID = QStringLiteral("voice-1");

    EXPECT_EQ(complete(answers, true), OnboardingOutput::completed);
    EXPECT_FALSE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults));
    EXPECT_FALSE(observer->userDefaults().boolValue(QStringLiteral("onboarding.fullFlowCompleted")));
    EXPECT_NE(observer->preferencesInteractor()->playback()->voiceId->value(), QStringLiteral("voice-1"));
    EXPECT_EQ(defaults->string(QStringLiteral("lastOnboardedUserIdentifier")), QStringLiteral("kept@example.com"));
}

// Re-authenticated as an account that never finished: the full flow starts in the same window
// with a new shortcut service; its end then finishes onboarding for that account.
TEST_F(OnboardingShellCompletionTest, AnotherAccountGoesThroughTheWholeFlowInTheSameWindow)
{
    signIn(QStringLiteral("uid-10"), QStringLiteral("c@example.com"));
    defaults->set(QStringLiteral("lastOnboardedUserIdentifier"), QStringLiteral("old@example.com"));
    int dismissals = 0;
    const fdn::NotificationToken dismissed = services.resolve(fdn::notificationCenterKey)
                                                 ->addObserver(AppUI::UINotification::playerShouldDismiss, nullptr,
                                                               [&](const fdn::Notification&) { ++dismissals; });
    UserPersonalizationModel answers;
    answers.authStatus = OnboardingAuthStatus::newUser;
    persistence->savePersonalization(answers);

    auto shell = std::make_shared<OnboardingShell>(environment(), true);
    auto output = std::make_shared<std::optional<OnboardingOutput>>();
    fdn::spawn(fdn::mainExecutor(), [shell, output]() { return run(shell, output); });
    fdn::testing::detail::pumpUntil([&] { return shell->flowCoordinator() && shell->flowCoordinator()->hasScreen(); },
                                    {});
    QQuickWindow* const shown = window();
    OnboardingFlowCoordinator* const first = shell->flowCoordinator();
    first->endFlow(QStringLiteral("completed"));
    fdn::testing::detail::pumpUntil(
        [&] { return shell->flowCoordinator() != first && shell->flowCoordinator()->hasScreen(); }, {});

    EXPECT_FALSE(output->has_value()) << "the caller keeps waiting for the whole flow";
    EXPECT_EQ(window(), shown);
    EXPECT_FALSE(defaults->contains(QStringLiteral("lastOnboardedUserIdentifier")));
    ASSERT_EQ(shortcutServices.size(), 2u);
    EXPECT_TRUE(shortcutServices[0]->isInvalidated());
    EXPECT_FALSE(shortcutServices[1]->isInvalidated());
    EXPECT_EQ(dismissals, 0);

    shell->flowCoordinator()->endFlow(QStringLiteral("completed"));
    fdn::testing::detail::pumpUntil([&] { return output->has_value(); }, {});
    EXPECT_EQ(*output, OnboardingOutput::completed);
    EXPECT_TRUE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *defaults));
    EXPECT_TRUE(observer->userDefaults().boolValue(QStringLiteral("onboarding.fullFlowCompleted")));
    EXPECT_EQ(defaults->string(QStringLiteral("lastOnboardedUserIdentifier")), QStringLiteral("c@example.com"));
    EXPECT_TRUE(shortcutServices[1]->isInvalidated());
    EXPECT_EQ(dismissals, 1) << "the player is dismissed as onboarding ends";
    EXPECT_EQ(window(), nullptr);
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
