#include "Dictation/Session/Executors/session_runtime.h"

#include "runtime_test_support.h"

#include "Dictation/Input/Recording/record_session_values.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class SessionRuntimeTest : public runtime_testing::RuntimeTest
{
protected:
    // The launch as the launch executor runs it: in a task kept in the runtime.
    fdn::TaskHandle<void> startLaunch(const std::shared_ptr<SessionRuntime>& runtime)
    {
        auto body = [runtime, context = makeContext()](std::stop_token token) -> QCoro::Task<void> {
            co_await runtime->launch(context, token);
        };
        fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
        runtime->launchTask() = task;
        return task;
    }
    void finish(const fdn::TaskHandle<void>& task) { fdn::testing::runTask(launch_testing::endOf(task)); }
};

TEST_F(SessionRuntimeTest, EachLaunchOutcomeBecomesOneEventForTheRuntimesSession)
{
    struct Case
    {
        const char* name;
        std::exception_ptr providerError;
        bool cancelled;
        QString event;
        bool keepsManager;
    };
    const std::vector<Case> cases = {
        {"succeeded", nullptr, false, QStringLiteral("launchSucceeded"), true},
        {"failed", std::make_exception_ptr(RecordSessionError::noDevicesAvailable()), false,
         QStringLiteral("launchFailed"), false},
        {"cancelled", nullptr, true, QStringLiteral("cancelRequested"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitted.clear();
        providerError = c.providerError;
        managed = launch_testing::ManagedSession();
        const SessionID runtimeId = SessionID::make();
        session = ActiveDictationSession::make(runtimeId.rawValue, false, QStringLiteral("user-1"), std::nullopt,
                                               std::nullopt);
        const auto runtime = makeRuntime(runtimeId);
        const fdn::TaskHandle<void> task = startLaunch(runtime);
        if (c.cancelled)
            task.cancel();
        finish(task);

        ASSERT_EQ(emittedNames(), std::vector<QString>{c.event});
        EXPECT_EQ(emitted.front().sessionID(), std::optional<SessionID>(runtimeId));
        EXPECT_EQ(runtime->manager() != nullptr, c.keepsManager);
        if (const auto* succeeded = emitted.front().as<SessionEvent::LaunchSucceeded>()) {
            EXPECT_TRUE(succeeded->processingRequired);
            EXPECT_EQ(runtime->manager(), std::shared_ptr<DictationSessionManaging>(managed.manager));
        }
        if (const auto* failed = emitted.front().as<SessionEvent::LaunchFailed>()) {
            EXPECT_EQ(failed->error.kind(), StartupFailure::Kind::noMicrophoneAvailable);
        }
        fdn::testing::runTask(managed.manager->cancelSession());
    }
}

TEST_F(SessionRuntimeTest, TearDownStopsWhatTheRuntimeRunsAndHandsTheManagerBackOnce)
{
    const auto runtime = makeRuntime(id);
    finish(startLaunch(runtime));
    ASSERT_TRUE(runtime->manager());
    runtime->timers().arm(TimerKey::undo, 5s);
    runtime->observer().start(runtime->manager());
    runtime->stopController().armWatchdog(60s, [] { return false; });
    const fdn::TaskHandle<void> watchdog = *runtime->stopController().watchdog();
    const auto pendingLaunch = fdn::spawn([this]() -> QCoro::Task<void> { co_await clock.sleep(1h); });
    runtime->launchTask() = pendingLaunch;

    const std::shared_ptr<DictationSessionManaging> handedBack = runtime->tearDown();
    EXPECT_EQ(handedBack, std::shared_ptr<DictationSessionManaging>(managed.manager));
    EXPECT_EQ(runtime->manager(), nullptr);
    EXPECT_EQ(runtime->timers().runningCount(), 0u);
    EXPECT_FALSE(runtime->observer().hasTasks());
    EXPECT_TRUE(watchdog.isCancelled());
    EXPECT_FALSE(runtime->stopController().watchdog().has_value());
    EXPECT_TRUE(pendingLaunch.isCancelled());
    EXPECT_FALSE(runtime->launchTask().has_value());
    // The manager is the caller's to finish; the runtime did not cancel it.
    EXPECT_EQ(managed.manager->calls(FakeSessionManager::Operation::cancelSession), 0);

    EXPECT_EQ(runtime->tearDown(), nullptr);
    fdn::testing::runTask(managed.manager->cancelSession());
    fdn::testing::runUntilIdle(clock);
    clock.advance(2h);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(emittedNames(), std::vector<QString>{QStringLiteral("launchSucceeded")});
}

TEST_F(SessionRuntimeTest, TearDownOfARuntimeThatNeverLaunchedStillStopsTimersAndObserver)
{
    const auto runtime = makeRuntime(id);
    runtime->timers().arm(TimerKey::holdFallback, 1s);
    runtime->observer().updateSilence(true);
    EXPECT_TRUE(runtime->observer().hasTasks());

    EXPECT_EQ(runtime->tearDown(), nullptr);
    EXPECT_EQ(runtime->timers().runningCount(), 0u);
    EXPECT_FALSE(runtime->observer().hasTasks());
    clock.advance(20s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(emitted.empty());
}

TEST_F(SessionRuntimeTest, TheObserverReadsVoiceActivityEventsUnlessTheRemoteFlagSaysNo)
{
    const QString key = RemoteFeatures::backendVADUIEventsEnabled.key;
    struct Case
    {
        const char* name;
        std::optional<FakeFeatureFlagValuesSource::Value> remote;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no remote value", std::nullopt, true},
        {"remote off", false, false},
        {"remote on", true, true},
        {"a value of another kind", QStringLiteral("false"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remote)
            orchestrator->flags->setRemoteValue(key, *c.remote);
        else
            orchestrator->flags->removeRemoteValue(key);
        EXPECT_EQ(makeRuntime(SessionID::make())->observer().useBackendVadEvents(), c.expected);
    }
    // No flag service at all.
    const SessionRuntimeFactory unresolved(nullptr, clock);
    EXPECT_TRUE(unresolved.makeRuntime(makeInputs(id))->observer().useBackendVadEvents());
    const SessionRuntimeFactory sourceless(std::make_shared<RemoteFeatures>(nullptr), clock);
    EXPECT_TRUE(sourceless.makeRuntime(makeInputs(id))->observer().useBackendVadEvents());
}

} // namespace
} // namespace vorela
