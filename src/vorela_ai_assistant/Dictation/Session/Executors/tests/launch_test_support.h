#pragma once
// Doubles and a fixture for the launch road's tests: the signed-in user with real dictation
// settings, a network answer, a session manager over a real recording session, and a launcher
// wired to the stand-in orchestrator's recording services.

#include "Dictation/Session/Executors/session_launcher.h"
#include "Dictation/Session/Executors/testing/fake_orchestrator.h"
#include "Dictation/Making/testing/fixed_network_monitor.h"

#include "Dictation/Observability/testing/recording_dictation_observability.h"
#include "DictationSession/dictation_session_logger.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vorela::launch_testing {

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    R value = co_await handle.value();
    co_return value;
}

inline QCoro::Task<void> endOf(fdn::AnyTask handle)
{
    co_await handle.finished();
}

// The signed-in user and that user's settings; the settings wait answers `settingsReady`, after
// `settingsGate` opens when one is set.
class FakeSignedInUser final : public CurrentUserObservingService
{
public:
    std::optional<QString> uid = QStringLiteral("user-1");
    bool settingsReady = true;
    std::optional<fdn::OneShot<bool>> settingsGate;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.ai-assistant.launch-tests"));

    AuthenticationModule::UserPtr currentUser() const override
    {
        if (!uid)
            return nullptr;
        return std::make_shared<AuthenticationModule::User>(*uid, std::nullopt, std::nullopt, std::nullopt, false,
                                                            false, nullptr);
    }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::UserDefaults& userDefaults() const override { return *suite; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        return fdn::makeStream<AuthenticationModule::UserPtr>().stream;
    }
    QCoro::Task<QString> fetchIdToken() override { co_return QStringLiteral("token"); }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<QString> forceRefreshIdToken() override { co_return QStringLiteral("token"); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString> userId, std::stop_token stop) override
    {
        if (auto gate = settingsGate) {
            [[maybe_unused]] const auto opened = co_await gate->wait(stop);
        }
        const bool ready = settingsReady && !stop.stop_requested() && userId == uid;
        co_return ready;
    }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override { uid.reset(); }

    const std::shared_ptr<DictationUserSettings>& dictation() const { return interactor->dictation(); }
};

using making_testing::FixedNetworkMonitor;

// A manager over a real recording session on a recorder the test feeds.
struct ManagedSession
{
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::shared_ptr<record_testing::KeptSessionLog> log = std::make_shared<record_testing::KeptSessionLog>();
    std::shared_ptr<FakeSessionManager> manager;

    ManagedSession()
    {
        manager = FakeSessionManager::create(RecordSession::create(recorder, detector, RecordSessionConfiguration{}));
        manager->setSessionLogger(log);
    }
};

// A launcher with the stand-in orchestrator's services and a context whose callbacks record
// what the launch did.
class LaunchTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { orchestrator->authIntegrationValue = user; }
    void TearDown() override
    {
        // Waits a test left hanging end now, so that no abandoned step outlives the test.
        if (prerollGate)
            prerollGate->resolve(true);
        if (providerGate)
            providerGate->resolve(true);
        if (managed.manager) {
            for (const auto operation :
                 {FakeSessionManager::Operation::startRecording, FakeSessionManager::Operation::stopRecording,
                  FakeSessionManager::Operation::cancelSession, FakeSessionManager::Operation::suspendRecording})
                managed.manager->release(operation);
        }
        fdn::testing::runUntilIdle(clock);
        // Let detached tasks (warm-up reports, late cancellations) finish on this clock.
        for (int i = 0; i < 20 && clock.advanceToNextDeadline(); ++i)
            fdn::testing::runUntilIdle(clock);
        DictationStartupTrace::clearCurrent();
    }

    virtual std::shared_ptr<SessionLauncher> makeLauncher()
    {
        return std::make_shared<SessionLauncher>(
            id, DictationActivationMode::hold, DictationTrigger::hotkey, network, nullptr,
            orchestrator->managedRecorder(), orchestrator->prefCache(), orchestrator->sounds, orchestrator->events,
            orchestrator->failures, user, [](SessionEvent) {}, clock);
    }

    LaunchExecutionContext makeContext()
    {
        LaunchExecutionContext context;
        context.session = session;
        context.currentActivationMode = [this] { return activationMode; };
        context.startupTrace = trace;
        context.prerollJoin = [this]() -> QCoro::Task<void> {
            if (auto gate = prerollGate) {
                [[maybe_unused]] const auto opened = co_await gate->wait();
            }
        };
        if (!withoutTestProvider)
            context.testSessionManagerProvider = [this]() -> QCoro::Task<std::shared_ptr<DictationSessionManaging>> {
                ++providerCalls;
                if (auto gate = providerGate) {
                    [[maybe_unused]] const auto opened = co_await gate->wait();
                }
                if (providerError)
                    std::rethrow_exception(providerError);
                std::shared_ptr<DictationSessionManaging> made = managed.manager;
                co_return made;
            };
        context.testPreferredLanguageCodesObserver = [this](const QStringList& codes) { observedCodes = codes; };
        context.yieldRecordingStateEvent = [this] { ++recordingStateEvents; };
        context.onShortcutTriggerConsumed = [this] { ++shortcutConsumed; };
        context.clearStartupTrace = [this] { ++startupTraceClears; };
        context.clearTraceCurrent = [this] {
            ++traceCurrentClears;
            DictationStartupTrace::clearCurrent();
        };
        context.attachSessionManager = [this](std::shared_ptr<DictationSessionManaging> manager) {
            attached = std::move(manager);
            ++attachCount;
        };
        context.detachSessionManagerIfMatches = [this](const std::shared_ptr<DictationSessionManaging>& manager) {
            if (attached == manager)
                attached.reset();
            ++detachCount;
        };
        return context;
    }

    // Starts the launch in a task of its own, cancellable through `launchStop`.
    fdn::TaskHandle<LaunchResult> startLaunch()
    {
        launcher = makeLauncher();
        auto launching = launcher;
        LaunchCommand command{id, DictationActivationMode::hold, DictationTrigger::hotkey, false};
        LaunchExecutionContext context = makeContext();
        return fdn::spawn(fdn::mainExecutor(),
                          [launching, command, context](std::stop_token token) -> QCoro::Task<LaunchResult> {
                              LaunchResult result = co_await launching->launch(command, context, token);
                              co_return result;
                          });
    }

    LaunchResult runLaunch()
    {
        auto launching = startLaunch();
        return fdn::testing::runTask(valueOf(launching), clock);
    }

    void setCodes(std::vector<QString> codes)
    {
        fdn::testing::runTask(user->dictation()->selectedLanguageCodes->set(std::move(codes)), clock);
    }

    // Declared first, so it goes last: the session logs' drains read this fixture's clock on their
    // own thread and end only once their loggers are gone.
    struct SessionLogDrainsEnd
    {
        ~SessionLogDrainsEnd() { DictationSessionLogger::waitForPendingWrites(std::chrono::seconds(5)); }
    } sessionLogDrainsEnd;
    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    std::shared_ptr<RecordingDictationObservability> observability = orchestrator->events->observability;
    std::shared_ptr<FakeSignedInUser> user = std::make_shared<FakeSignedInUser>();
    std::shared_ptr<FixedNetworkMonitor> network = std::make_shared<FixedNetworkMonitor>();
    ManagedSession managed;
    SessionID id = SessionID::make();
    std::shared_ptr<ActiveDictationSession> session = ActiveDictationSession::make(
        id.rawValue, false, QStringLiteral("user-1"), std::nullopt, std::nullopt);
    std::shared_ptr<DictationStartupTrace> trace = std::make_shared<DictationStartupTrace>(QStringLiteral("hotkey"),
                                                                                           clock);
    std::shared_ptr<SessionLauncher> launcher;
    DictationActivationMode activationMode = DictationActivationMode::hold;

    std::optional<fdn::OneShot<bool>> prerollGate;
    std::optional<fdn::OneShot<bool>> providerGate;
    std::exception_ptr providerError;
    // The launch takes the recorder and factory road instead of the test provider.
    bool withoutTestProvider = false;
    int providerCalls = 0;
    QStringList observedCodes;
    int recordingStateEvents = 0;
    int shortcutConsumed = 0;
    int startupTraceClears = 0;
    int traceCurrentClears = 0;
    std::shared_ptr<DictationSessionManaging> attached;
    int attachCount = 0;
    int detachCount = 0;
};

} // namespace vorela::launch_testing
