#include "Dictation/Session/Executors/launch_executor.h"

#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/tests/launch_test_support.h"

#include <chrono>

using namespace std::chrono_literals;

namespace vorela {
namespace {

using Operation = FakeSessionManager::Operation;

QCoro::Task<std::optional<DictationStateEvent>> nextOf(fdn::AsyncStream<DictationStateEvent>& stream)
{
    std::optional<DictationStateEvent> value = co_await stream.next();
    co_return value;
}

class LaunchExecutorTest : public launch_testing::LaunchTest
{
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        orchestrator->networkMonitorValue = network;
        orchestrator->startupTrace() = trace;
        orchestrator->testSessionManagerProviderValue =
            [this]() -> QCoro::Task<std::shared_ptr<DictationSessionManaging>> {
            ++providerCalls;
            providerCalledAt = clock.continuousNow();
            if (auto gate = providerGate) {
                [[maybe_unused]] const auto opened = co_await gate->wait();
            }
            std::shared_ptr<DictationSessionManaging> made = managed.manager;
            co_return made;
        };
    }

    std::shared_ptr<SessionRuntime> addRuntime()
    {
        SessionRuntimeInputs inputs;
        inputs.id = id;
        inputs.session = session;
        inputs.dictationSessionState = orchestrator->dictationSessionState();
        inputs.clipboard = orchestrator->clipboard();
        inputs.soundPlayer = orchestrator->soundPlayer();
        inputs.networkMonitor = network;
        inputs.managedRecorder = orchestrator->managedRecorder();
        inputs.prefCache = orchestrator->prefCache();
        inputs.eventTracker = orchestrator->eventTracker();
        inputs.failureReporter = orchestrator->failureReporter();
        inputs.authIntegration = user;
        inputs.emit = [this](SessionEvent event) { emitted.push_back(std::move(event)); };
        inputs.silenceLog = []() -> QCoro::Task<void> { co_return; };
        inputs.isRecordingGate = [] { return false; };
        auto runtime = orchestrator->sessionRuntimeFactory().makeRuntime(std::move(inputs));
        orchestrator->runtimes().insert_or_assign(id, runtime);
        return runtime;
    }

    fdn::TaskHandle<void> execute(SessionEffect effect)
    {
        return fdn::spawn(fdn::mainExecutor(),
                          [this, effect]() -> QCoro::Task<void> { co_await executor.execute(effect); });
    }

    template<typename Case>
    int emittedCount() const
    {
        return int(std::count_if(emitted.begin(), emitted.end(),
                                 [](const SessionEvent& event) { return event.as<Case>() != nullptr; }));
    }

    LaunchExecutor executor{*orchestrator, clock};
    std::vector<SessionEvent> emitted;
    std::optional<fdn::ContinuousInstant> providerCalledAt;
};

TEST_F(LaunchExecutorTest, ALaunchWithoutARuntimeReportsItMissingAndStartsNothing)
{
    orchestrator->coreLoop().send(
        SessionEvent::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    fdn::testing::runUntilIdle(clock);
    const auto* starting = orchestrator->coreLoop().phase().as<SessionPhase::StartupPhase>();
    ASSERT_TRUE(starting);
    id = starting->sessionID;

    fdn::testing::runTask(executor.execute(SessionEffect::Launch{id}), clock);

    EXPECT_FALSE(orchestrator->coreLoop().phase().as<SessionPhase::StartupPhase>())
        << "the core loop heard of the missing runtime";
    EXPECT_EQ(providerCalls, 0);
}

TEST_F(LaunchExecutorTest, ALaunchWithoutAPreviousCleanUpStartsAtOnceAndEndsInLaunchSucceeded)
{
    const auto runtime = addRuntime();
    const auto start = clock.continuousNow();
    fdn::testing::runTask(executor.execute(SessionEffect::Launch{id}), clock);

    ASSERT_TRUE(providerCalledAt);
    EXPECT_EQ(*providerCalledAt - start, 0s);
    EXPECT_FALSE(trace->entries().empty());
    for (const DictationStartupTrace::Entry& entry : trace->entries())
        EXPECT_NE(entry.label, QStringLiteral("coordinator.prevSessionCleanupWait"));
    EXPECT_EQ(emittedCount<SessionEvent::LaunchSucceeded>(), 1);
    EXPECT_EQ(runtime->manager(), managed.manager);
    ASSERT_TRUE(runtime->launchTask());
    EXPECT_TRUE(runtime->launchTask()->isFinished());
}

struct DrainCase
{
    const char* name;
    fdn::Duration cleanUpLength;
    fdn::Duration expectedWait;
    bool rewarms;
};

class PreviousSessionDrainTest : public LaunchExecutorTest, public ::testing::WithParamInterface<DrainCase>
{
};

TEST_P(PreviousSessionDrainTest, TheLaunchWaitsForThePreviousCleanUpAtMostItsBudget)
{
    const DrainCase& c = GetParam();
    addRuntime();
    orchestrator->managedRecorder()->warmUp();
    fdn::testing::runUntilIdle(clock);
    const std::size_t recordersBefore = orchestrator->recorders.size();
    const fdn::Duration length = c.cleanUpLength;
    auto cleanUp = fdn::spawn(fdn::mainExecutor(),
                              [this, length]() -> QCoro::Task<void> { co_await clock.sleep(length); });
    orchestrator->previousSessionDrain() = cleanUp;
    const auto start = clock.continuousNow();

    auto launching = execute(SessionEffect::Launch{id});
    fdn::testing::runUntilIdle(clock);
    while (!providerCalledAt && clock.advanceToNextDeadline())
        fdn::testing::runUntilIdle(clock);

    ASSERT_TRUE(providerCalledAt);
    EXPECT_EQ(*providerCalledAt - start, c.expectedWait);
    EXPECT_FALSE(orchestrator->previousSessionDrain()) << "cleared whatever the outcome";
    EXPECT_FALSE(cleanUp.isCancelled()) << "the previous clean-up is never cancelled";
    bool spanned = false;
    for (const DictationStartupTrace::Entry& entry : trace->entries()) {
        if (entry.label == QLatin1String("coordinator.prevSessionCleanupWait")) {
            spanned = true;
            EXPECT_NEAR(entry.duration.value_or(-1), std::chrono::duration<double>(c.expectedWait).count(), 0.01);
        }
    }
    EXPECT_TRUE(spanned);
    fdn::testing::runTask(launch_testing::endOf(launching), clock);
    EXPECT_EQ(orchestrator->recorders.size() > recordersBefore, c.rewarms)
        << "a launch after an overlong clean-up starts on a fresh recorder";
    EXPECT_EQ(emittedCount<SessionEvent::LaunchSucceeded>(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drains, PreviousSessionDrainTest,
                         ::testing::Values(DrainCase{"EndsWithinBudget", 1s, 1s, false},
                                           DrainCase{"TakesLongerThanBudget", 10s, LaunchExecutor::drainBudget, true}),
                         [](const ::testing::TestParamInfo<DrainCase>& param) {
    return std::string(param.param.name);
});

TEST_F(LaunchExecutorTest, AbortWhileLaunchingCancelsTheLaunchAndTheManagerIsUndone)
{
    const auto runtime = addRuntime();
    providerGate = fdn::OneShot<bool>();
    auto launching = execute(SessionEffect::Launch{id});
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(providerCalls, 1);

    fdn::testing::runTask(executor.execute(SessionEffect::AbortLaunch{id}), clock);
    fdn::testing::runTask(launch_testing::endOf(launching), clock);

    EXPECT_EQ(emittedCount<SessionEvent::CancelRequested>(), 1);
    EXPECT_EQ(emittedCount<SessionEvent::LaunchSucceeded>(), 0);
    EXPECT_EQ(emittedCount<SessionEvent::LaunchFailed>(), 0);
    EXPECT_EQ(runtime->manager(), nullptr);
    ASSERT_TRUE(runtime->launchTask()) << "abort cancels the task but leaves the field to the teardown";
    EXPECT_TRUE(runtime->launchTask()->isCancelled());
    // The manager the provider delivers after the abort is cancelled, never kept.
    providerGate->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(managed.manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(runtime->manager(), nullptr);
}

struct OutcomeCase
{
    const char* name;
    // How the launch is made to end.
    enum class Ending { succeeds, failsToStartRecording, isAborted } ending;
    int succeeded;
    int failed;
    int cancelled;
};

class LaunchOutcomeTest : public LaunchExecutorTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(LaunchOutcomeTest, EachLaunchEndsInExactlyOneOutcome)
{
    const OutcomeCase& c = GetParam();
    addRuntime();
    if (c.ending == OutcomeCase::Ending::failsToStartRecording)
        managed.manager->fail(Operation::startRecording, std::make_exception_ptr(std::runtime_error("no start")));
    if (c.ending == OutcomeCase::Ending::isAborted)
        providerGate = fdn::OneShot<bool>();
    auto launching = execute(SessionEffect::Launch{id});
    fdn::testing::runUntilIdle(clock);
    if (c.ending == OutcomeCase::Ending::isAborted) {
        fdn::testing::runTask(executor.execute(SessionEffect::AbortLaunch{id}), clock);
        providerGate->resolve(true);
    }
    fdn::testing::runTask(launch_testing::endOf(launching), clock);
    for (int i = 0; i < 10 && clock.advanceToNextDeadline(); ++i)
        fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(emittedCount<SessionEvent::LaunchSucceeded>(), c.succeeded);
    EXPECT_EQ(emittedCount<SessionEvent::LaunchFailed>(), c.failed);
    EXPECT_EQ(emittedCount<SessionEvent::CancelRequested>(), c.cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LaunchOutcomeTest,
    ::testing::Values(OutcomeCase{"Succeeds", OutcomeCase::Ending::succeeds, 1, 0, 0},
                      OutcomeCase{"FailsToStartRecording", OutcomeCase::Ending::failsToStartRecording, 0, 1, 0},
                      OutcomeCase{"IsAborted", OutcomeCase::Ending::isAborted, 0, 0, 1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) { return std::string(param.param.name); });

TEST_F(LaunchExecutorTest, ASecondLaunchCancelsTheFirstAndTakesItsPlace)
{
    const auto runtime = addRuntime();
    providerGate = fdn::OneShot<bool>();
    auto first = execute(SessionEffect::Launch{id});
    fdn::testing::runUntilIdle(clock);
    const fdn::TaskHandle<void> firstTask = *runtime->launchTask();
    auto second = execute(SessionEffect::Launch{id});
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(firstTask.isCancelled());
    ASSERT_TRUE(runtime->launchTask());
    EXPECT_NE(runtime->launchTask()->stopToken(), firstTask.stopToken());
    EXPECT_FALSE(runtime->launchTask()->isCancelled());
    providerGate->resolve(true);
    fdn::testing::runTask(launch_testing::endOf(second), clock);
    fdn::testing::runTask(launch_testing::endOf(first), clock);
}

TEST_F(LaunchExecutorTest, AbortWithoutARuntimeOrWithoutALaunchDoesNothing)
{
    fdn::testing::runTask(executor.execute(SessionEffect::AbortLaunch{id}), clock);
    const auto runtime = addRuntime();
    fdn::testing::runTask(executor.execute(SessionEffect::AbortLaunch{id}), clock);
    EXPECT_FALSE(runtime->launchTask());
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(orchestrator->phaseChanges.empty());
}

struct RecordingStateCase
{
    const char* name;
    // The core loop starts this session before the launch.
    bool sessionStarting;
    int expectedEvents;
};

class RecordingStateEventTest : public LaunchExecutorTest, public ::testing::WithParamInterface<RecordingStateCase>
{
};

TEST_P(RecordingStateEventTest, TheRecordingStateIsPublishedOnlyForTheSessionBeingStarted)
{
    const RecordingStateCase& c = GetParam();
    if (c.sessionStarting) {
        orchestrator->coreLoop().send(
            SessionEvent::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
        fdn::testing::runUntilIdle(clock);
        id = orchestrator->coreLoop().phase().as<SessionPhase::StartupPhase>()->sessionID;
        session = ActiveDictationSession::make(id.rawValue, false, QStringLiteral("user-1"), std::nullopt,
                                               std::nullopt);
    }
    addRuntime();
    auto events = orchestrator->statePublisher()->stateEventBroadcaster.subscribe();
    fdn::testing::runTask(executor.execute(SessionEffect::Launch{id}), clock);
    orchestrator->statePublisher()->stateEventBroadcaster.finish();

    int recording = 0;
    while (true) {
        const auto event = fdn::testing::runTask(nextOf(events), clock);
        if (!event)
            break;
        recording += event->state == DictationState::recording() ? 1 : 0;
    }
    EXPECT_EQ(recording, c.expectedEvents);
}

INSTANTIATE_TEST_SUITE_P(States, RecordingStateEventTest,
                         ::testing::Values(RecordingStateCase{"StartingThisSession", true, 1},
                                           RecordingStateCase{"IdleCoreLoop", false, 0}),
                         [](const ::testing::TestParamInfo<RecordingStateCase>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace vorela
