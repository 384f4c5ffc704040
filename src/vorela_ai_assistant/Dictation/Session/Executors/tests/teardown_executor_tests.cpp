// The teardown executor on the stand-in orchestrator and its real core loop: what a session leaves
// behind, the waiters, the lanes, the one teardownComplete and the chained clean-ups.
#include "session_executor_test_support.h"

#include "Dictation/Session/Executors/teardown_executor.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace executor_testing;
using Operation = FakeSessionManager::Operation;

AudioRecordingKit::AudioInputDevice headset()
{
    AudioRecordingKit::AudioInputDevice device;
    device.id = 7;
    device.name = QStringLiteral("Headset");
    return device;
}

class TeardownTest : public ExecutorTest
{
protected:
    void SetUp() override { runTask(manager->startRecording(false), clock); }

    // Starts a session in the core loop (its effects are kept, not run) and gives its id.
    SessionID startSession()
    {
        orchestrator->coreLoop().send(
            SessionEvent::StartRequested{DictationActivationMode::handsFree, DictationTrigger::hotkey, std::nullopt});
        runUntilIdle(clock);
        const auto id = orchestrator->coreLoop().phase().sessionID();
        EXPECT_TRUE(id);
        return id.value_or(sessionIdA());
    }
    void failLaunch(const SessionID& id)
    {
        orchestrator->coreLoop().send(
            SessionEvent::LaunchFailed{id, StartupFailure::of(StartupFailure::Kind::noMicrophoneAvailable)});
        runUntilIdle(clock);
    }
    void tearDown(const SessionID& id, DictationIdleContext terminal = DictationIdleContext::clean())
    {
        runTask(executor.execute(SessionEffect::Teardown{id, terminal}), clock);
        runUntilIdle(clock);
    }
    int idlePhases() const
    {
        int count = 0;
        for (const auto& [phase, effects] : orchestrator->phaseChanges)
            count += phase.as<SessionPhase::Idle>() ? 1 : 0;
        return count;
    }
    // Per-session fields a new session would own.
    void fillSessionFields()
    {
        state->setActiveAppName(QStringLiteral("Editor"));
        state->setActiveAppBundleId(QStringLiteral("org.example.editor"));
        state->setLastSecureInputCause(static_cast<SecureInputCause>(0));
        orchestrator->shortcutTriggerDescription() = QStringLiteral("Left Alt");
        orchestrator->secureInputObservedMidSession() = true;
        orchestrator->secureInputSessionMonitor() = fdn::spawn(
            fdn::mainExecutor(), [this](std::stop_token token) { return clock.sleep(std::chrono::hours(1), token); });
        orchestrator->websiteHostnameTask() = fdn::spawn(
            fdn::mainExecutor(), []() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(QStringLiteral("example.org"));
            });
        orchestrator->events->websiteHostname = QStringLiteral("example.org");
    }

    std::shared_ptr<DictationObservableState> state = orchestrator->dictationSessionState();
    TeardownExecutor executor{*orchestrator};
};

TEST_F(TeardownTest, ASessionEndsOnceWithNothingLeftRunningAndItsManagerInTheCleanUp)
{
    orchestrator->setEffectRunner([this](SessionEffect effect) -> QCoro::Task<void> {
        if (effect.as<SessionEffect::Teardown>())
            co_await executor.execute(effect);
    });
    const SessionID id = startSession();
    const auto runtime = addRuntime(id);
    const auto log = std::make_shared<CountingSessionLog>();
    manager->setSessionLogger(log);
    runtime->session()->didPauseAudioForDictation = true;
    runtime->observer().start(manager);
    runtime->timers().arm(TimerKey::undo, 30s);
    orchestrator->activeSession() = runtime->session();
    orchestrator->prefCache()->engine = DictationFlow::DictationEngine::parakeetMultilingual;
    orchestrator->events->device = headset();
    orchestrator->prerollTasks()[id] = fdn::spawn(
        fdn::mainExecutor(), [this](std::stop_token token) { return clock.sleep(std::chrono::hours(1), token); });
    const auto preroll = orchestrator->prerollTasks()[id];
    const auto level = addLevelTask(id);
    orchestrator->startupTrace() = std::make_shared<DictationStartupTrace>(QStringLiteral("hotkey"), clock);
    orchestrator->startupTrace()->beginSpan(QStringLiteral("preroll.beginPreroll"));
    clock.advance(120ms);
    orchestrator->startupTrace()->endSpan(QStringLiteral("preroll.beginPreroll"));
    DictationStartupTrace::setCurrent(orchestrator->startupTrace());
    recorder->current = headset();
    state->setLastTranscription(QStringLiteral("hello there"));
    state->setAudioLevel(0.4f);
    state->setIsCaptureLive(true);
    state->setHasNoMicSignal(true);
    fillSessionFields();
    runUntilIdle(clock);

    failLaunch(id);

    // One teardownComplete: the core loop went back to idle once.
    EXPECT_TRUE(orchestrator->coreLoop().phase().as<SessionPhase::Idle>());
    EXPECT_EQ(idlePhases(), 1);
    EXPECT_FALSE(orchestrator->runtimes().contains(id));
    EXPECT_TRUE(preroll.isCancelled() && level.isCancelled());
    EXPECT_TRUE(orchestrator->prerollTasks().empty() && orchestrator->audioLevelTasks().empty());
    EXPECT_FALSE(orchestrator->startupTrace());
    EXPECT_FALSE(DictationStartupTrace::current());
    EXPECT_FALSE(runtime->observer().hasTasks());
    EXPECT_EQ(runtime->timers().runningCount(), 0u);
    EXPECT_FALSE(runtime->manager());
    EXPECT_FALSE(orchestrator->coreLoop().dispatcher()->isOpen(EffectLane::session(id)));
    EXPECT_FALSE(orchestrator->coreLoop().dispatcher()->isOpen(EffectLane::watchdog(id)));

    ASSERT_EQ(orchestrator->spans->finished.size(), 1u);
    const auto& span = orchestrator->spans->finished[0];
    EXPECT_EQ(span.session, runtime->session());
    EXPECT_EQ(span.terminal, DictationIdleContext::error(DictationError::noMicrophoneAvailable));
    EXPECT_EQ(span.mode, state->activationMode());
    EXPECT_EQ(span.engineName, QStringLiteral("Vorela On Device"));
    EXPECT_EQ(span.device, headset());

    EXPECT_EQ(orchestrator->playback->resumeCount, 1);
    EXPECT_EQ(orchestrator->ducking->stopCount, 1);
    EXPECT_FALSE(runtime->session()->didPauseAudioForDictation);
    EXPECT_FLOAT_EQ(state->audioLevel(), 0);
    EXPECT_FALSE(state->isCaptureLive() || state->isSilent() || state->hasNoMicSignal());
    EXPECT_EQ(orchestrator->lastSessionTeardownAt(), clock.continuousNow());
    EXPECT_EQ(orchestrator->resumedIdleWaits, std::vector<SessionID>{id});
    ASSERT_EQ(orchestrator->transcribeOnlyAnswers.size(), 1u);
    EXPECT_EQ(orchestrator->transcribeOnlyAnswers[0], std::make_pair(id, QStringLiteral("hello there")));
    EXPECT_FALSE(orchestrator->activeSession());

    // Idle reset.
    EXPECT_EQ(orchestrator->events->clearCount, 1);
    EXPECT_FALSE(orchestrator->websiteHostnameTask());
    EXPECT_FALSE(state->activeAppName() || state->activeAppBundleId() || state->formattingContextOverride());
    EXPECT_FALSE(state->lastSecureInputCause());
    EXPECT_FALSE(orchestrator->shortcutTriggerDescription());
    EXPECT_FALSE(orchestrator->secureInputSessionMonitor());
    EXPECT_FALSE(orchestrator->secureInputObservedMidSession());

    // The manager is cancelled by the clean-up task, which the next launch waits for.
    ASSERT_TRUE(orchestrator->previousSessionDrain());
    EXPECT_TRUE(orchestrator->previousSessionDrain()->isFinished());
    EXPECT_EQ(manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(manager->calls(Operation::stopRecording), 0);

    // The start-up never reached recording: its warm-up report says so.
    const auto& warmups = orchestrator->events->observability->warmups;
    ASSERT_EQ(warmups.size(), 1u);
    EXPECT_EQ(warmups[0].sessionId, runtime->session()->observabilityId);
    EXPECT_EQ(warmups[0].warmup.outcome, QStringLiteral("aborted"));
    EXPECT_EQ(warmups[0].warmup.device, headset());
    EXPECT_EQ(warmups[0].warmup.prerollMs, 120.0);
    EXPECT_FALSE(warmups[0].warmup.cueOutputIdleGapSeconds);

    // The session log is finalized a moment later.
    EXPECT_EQ(log->finalizeCount, 0);
    clock.advance(99ms);
    runUntilIdle(clock);
    EXPECT_EQ(log->finalizeCount, 0);
    clock.advance(1ms);
    runUntilIdle(clock);
    EXPECT_EQ(log->finalizeCount, 1);
}

struct NoRuntimeCase
{
    const char* name;
    bool activeSessionMatches;
};

class TeardownWithoutRuntimeTest : public TeardownTest, public ::testing::WithParamInterface<NoRuntimeCase>
{
};

TEST_P(TeardownWithoutRuntimeTest, OnlyReleasesWaitersClosesLanesAndReportsTheEnd)
{
    const SessionID id = startSession();
    failLaunch(id);
    const SessionID activeId = GetParam().activeSessionMatches ? id : sessionIdB();
    orchestrator->activeSession() = ActiveDictationSession::make(activeId.rawValue, false, std::nullopt, std::nullopt,
                                                                 std::nullopt);
    orchestrator->activeSession()->didPauseAudioForDictation = true;
    orchestrator->coreLoop().dispatcher()->continuation(EffectLane::watchdog(id));
    const auto level = addLevelTask(id);
    orchestrator->startupTrace() = std::make_shared<DictationStartupTrace>(QStringLiteral("hotkey"), clock);
    fillSessionFields();
    state->setIsCaptureLive(true);
    const std::optional<fdn::TaskHandle<void>> drain = orchestrator->previousSessionDrain();

    tearDown(id);

    EXPECT_TRUE(level.isCancelled());
    EXPECT_TRUE(orchestrator->audioLevelTasks().empty());
    EXPECT_FALSE(orchestrator->startupTrace());
    EXPECT_EQ(orchestrator->resumedIdleWaits, std::vector<SessionID>{id});
    EXPECT_EQ(orchestrator->transcribeOnlyAnswers.size(), 1u);
    EXPECT_EQ(orchestrator->transcribeOnlyAnswers[0].second, QString()) << "no transcription: the empty text";
    EXPECT_FALSE(orchestrator->coreLoop().dispatcher()->isOpen(EffectLane::watchdog(id)));
    EXPECT_TRUE(orchestrator->coreLoop().phase().as<SessionPhase::Idle>()) << "teardownComplete was sent";
    EXPECT_EQ(bool(orchestrator->activeSession()), !GetParam().activeSessionMatches);

    EXPECT_TRUE(orchestrator->spans->finished.empty());
    EXPECT_TRUE(orchestrator->events->observability->warmups.empty());
    EXPECT_EQ(orchestrator->playback->resumeCount, 0);
    EXPECT_EQ(orchestrator->ducking->stopCount, 0);
    EXPECT_TRUE(state->isCaptureLive());
    EXPECT_EQ(state->activeAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(orchestrator->shortcutTriggerDescription(), QStringLiteral("Left Alt"));
    EXPECT_TRUE(orchestrator->secureInputObservedMidSession());
    EXPECT_EQ(orchestrator->events->clearCount, 0);
    EXPECT_FALSE(orchestrator->lastSessionTeardownAt());
    EXPECT_EQ(orchestrator->previousSessionDrain().has_value(), drain.has_value());
    EXPECT_EQ(manager->calls(Operation::cancelSession), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TeardownWithoutRuntimeTest,
                         ::testing::Values(NoRuntimeCase{"activeSessionMatches", true},
                                           NoRuntimeCase{"otherActiveSession", false}),
                         [](const ::testing::TestParamInfo<NoRuntimeCase>& param) {
    return std::string(param.param.name);
});

TEST_F(TeardownTest, ASessionAlreadyStartingKeepsWhatBelongsToIt)
{
    const SessionID id = startSession();
    addRuntime(id);
    failLaunch(id);
    // A new start while the old session is cleaned up.
    orchestrator->coreLoop().send(
        SessionEvent::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt});
    runUntilIdle(clock);
    fillSessionFields();
    const auto monitor = orchestrator->secureInputSessionMonitor();

    tearDown(id);

    const auto* starting = orchestrator->coreLoop().phase().as<SessionPhase::StartupPhase>();
    ASSERT_TRUE(starting);
    EXPECT_NE(starting->sessionID, id);
    EXPECT_EQ(orchestrator->events->clearCount, 1);
    EXPECT_FALSE(orchestrator->websiteHostnameTask());
    EXPECT_EQ(state->activeAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(state->activeAppBundleId(), QStringLiteral("org.example.editor"));
    EXPECT_TRUE(state->lastSecureInputCause());
    EXPECT_EQ(orchestrator->shortcutTriggerDescription(), QStringLiteral("Left Alt"));
    ASSERT_TRUE(orchestrator->secureInputSessionMonitor());
    EXPECT_FALSE(orchestrator->secureInputSessionMonitor()->isCancelled());
    EXPECT_TRUE(orchestrator->secureInputObservedMidSession());
}

struct TerminalCase
{
    const char* name;
    DictationIdleContext terminal;
    DictationFlow::DictationEngine engine;
    bool keepsSecureInputCause;
    const char* engineName;
};

class TeardownTerminalTest : public TeardownTest, public ::testing::WithParamInterface<TerminalCase>
{
};

TEST_P(TeardownTerminalTest, SecureInputCauseAndEngineName)
{
    const TerminalCase& c = GetParam();
    addRuntime(sessionIdA());
    orchestrator->prefCache()->engine = c.engine;
    state->setLastSecureInputCause(static_cast<SecureInputCause>(0));
    tearDown(sessionIdA(), c.terminal);
    EXPECT_EQ(state->lastSecureInputCause().has_value(), c.keepsSecureInputCause);
    ASSERT_EQ(orchestrator->spans->finished.size(), 1u);
    EXPECT_EQ(orchestrator->spans->finished[0].engineName, QString::fromLatin1(c.engineName));
    EXPECT_EQ(orchestrator->spans->finished[0].terminal, c.terminal);
    EXPECT_TRUE(orchestrator->events->observability->warmups.empty()) << "no start-up trace, no report";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TeardownTerminalTest,
    ::testing::Values(TerminalCase{"secureInputBlocked", DictationIdleContext::secureInputBlocked(),
                                   DictationFlow::DictationEngine::vorelaCloud, true, "Vorela Cloud"},
                      TerminalCase{"clean", DictationIdleContext::clean(),
                                   DictationFlow::DictationEngine::parakeetMultilingual, false, "Vorela On Device"},
                      TerminalCase{"error", DictationIdleContext::error(DictationError::startFailed),
                                   DictationFlow::DictationEngine::vorelaCloud, false, "Vorela Cloud"}),
    [](const ::testing::TestParamInfo<TerminalCase>& param) { return std::string(param.param.name); });

TEST_F(TeardownTest, CleanUpsOfSuccessiveSessionsRunOneAfterAnother)
{
    const auto secondRecorder = std::make_shared<record_testing::FeedingAudioRecorder>();
    const auto secondManager = FakeSessionManager::create(RecordSession::create(secondRecorder, detector, {}),
                                                          sessionIdB().rawValue);
    runTask(secondManager->startRecording(false), clock);
    addRuntime(sessionIdA());
    addRuntime(sessionIdB())->setManager(secondManager);
    manager->block(Operation::cancelSession);

    tearDown(sessionIdA());
    const auto first = orchestrator->previousSessionDrain();
    tearDown(sessionIdB());
    const auto second = orchestrator->previousSessionDrain();
    ASSERT_TRUE(first && second);
    runUntilIdle(clock);
    EXPECT_EQ(manager->calls(Operation::cancelSession), 1);
    EXPECT_EQ(secondManager->calls(Operation::cancelSession), 0) << "waits for the first clean-up";
    EXPECT_FALSE(second->isFinished());

    manager->release(Operation::cancelSession);
    runUntilIdle(clock);
    EXPECT_TRUE(first->isFinished() && second->isFinished());
    EXPECT_EQ(secondManager->calls(Operation::cancelSession), 1);
}

TEST_F(TeardownTest, ASessionWhoseLaunchMadeNoManagerLeavesThePreviousCleanUp)
{
    addRuntime(sessionIdA());
    tearDown(sessionIdA());
    const auto drain = orchestrator->previousSessionDrain();
    ASSERT_TRUE(drain);
    addRuntime(sessionIdB(), false);
    tearDown(sessionIdB());
    ASSERT_TRUE(orchestrator->previousSessionDrain());
    EXPECT_TRUE(orchestrator->previousSessionDrain()->stopToken() == drain->stopToken());
}

struct ReportCase
{
    const char* name;
    std::vector<std::pair<const char*, std::optional<fdn::Duration>>> spans;
    std::optional<fdn::Duration> idleGap;
    std::optional<double> prerollMilliseconds;
    std::optional<double> idleGapSeconds;
};

class AbortedStartupReportTest : public fdn::testing::FakeClockTest, public ::testing::WithParamInterface<ReportCase>
{
};

TEST_P(AbortedStartupReportTest, ValuesFromTheTraceAndTheSession)
{
    const ReportCase& c = GetParam();
    DictationStartupTrace trace(QStringLiteral("hotkey"), clock);
    for (const auto& [label, length] : c.spans) {
        if (length) {
            trace.beginSpan(QString::fromLatin1(label));
            clock.advance(*length);
            trace.endSpan(QString::fromLatin1(label));
        } else {
            trace.mark(QString::fromLatin1(label));
        }
    }
    const auto session = ActiveDictationSession::make(QUuid::createUuid(), false, std::nullopt, std::nullopt,
                                                      c.idleGap);
    session->observabilityId = QUuid::createUuid();
    const AbortedStartupReport report = TeardownExecutor::abortedStartupReport(*session, trace, headset());
    EXPECT_EQ(report.sessionId, session->observabilityId);
    EXPECT_EQ(report.device, headset());
    EXPECT_EQ(report.prerollMilliseconds, c.prerollMilliseconds);
    EXPECT_EQ(report.idleGapSeconds, c.idleGapSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbortedStartupReportTest,
    ::testing::Values(ReportCase{"noPreroll", {{"launcher.settings", 40ms}}, std::nullopt, std::nullopt, std::nullopt},
                      ReportCase{"lastPrerollSpanCounts",
                                 {{"preroll.beginPreroll", 100ms}, {"preroll.beginPreroll", 250ms}},
                                 1500ms,
                                 250.0,
                                 1.5},
                      ReportCase{"lastPrerollWithoutDuration",
                                 {{"preroll.beginPreroll", 100ms}, {"preroll.beginPreroll", std::nullopt}},
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt}),
    [](const ::testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
