#include "Dictation/Session/Orchestrator/tests/orchestrator_test_support.h"

#include "DictationSession/dictation_startup_trace.h"
#include "Dictation/Session/Executors/effect_executing.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/stream_reading.h"

namespace vorela {
namespace {

using namespace orchestrator_testing;
using namespace std::chrono_literals;
using P = SessionPhase;
using F = SessionEffect;
using Op = FakeSessionManager::Operation;

// Every state published, as the user interface's subscriber sees them.
struct PublishedStates
{
    fdn::testing::Collection<DictationStateEvent> events;

    PublishedStates(DictationStatePublisher& publisher, fdn::FakeClock& clock)
        : events(fdn::testing::collect(publisher.stateEventBroadcaster.subscribe(), fdn::mainExecutor()))
    {
        fdn::testing::runUntilIdle(clock);
    }
};

using OrchestratorTest = OrchestratorRoadTest;

TEST_F(OrchestratorTest, StartsIdleWithItsCollaboratorsMadeOnFirstUseAndKept)
{
    EXPECT_EQ(phase(), P::idle(DictationIdleContext::clean()));
    EXPECT_FALSE(orchestrator->currentSessionID());
    EXPECT_TRUE(orchestrator->runtimes().empty());
    EXPECT_EQ(orchestrator->statePublisher()->lastPublicState(), DictationState::idle());
    // Onboarding not finished: nothing prepared the recorder yet.
    EXPECT_EQ(madeRecorders, 0);
    const auto recorder = orchestrator->managedRecorder();
    EXPECT_EQ(orchestrator->managedRecorder(), recorder);
    EXPECT_EQ(madeRecorders, 1);
    EXPECT_EQ(orchestrator->eventTracker(), orchestrator->eventTracker());
    EXPECT_EQ(orchestrator->spanTracker(), orchestrator->spanTracker());
    EXPECT_EQ(orchestrator->failureReporter(), orchestrator->failureReporter());
}

TEST_F(OrchestratorTest, PreparesTheRecorderAtConstructionOnceOnboardingIsDone)
{
    auto s = services();
    s.didFinishOnboarding = [] { return true; };
    madeRecorders = 0;
    auto prepared = AppDictationOrchestrator::create(std::move(s));
    EXPECT_EQ(madeRecorders, 1);
}

TEST_F(OrchestratorTest, EachEffectKindReachesOneKeptExecutor)
{
    const SessionID id = SessionID::make();
    struct Case
    {
        SessionEffect effect;
        SessionEffect sameExecutorAs;
    };
    const std::vector<Case> cases{
        {F::AbortLaunch{id}, F::Launch{id}},
        {F::TrackCancelled{id}, F::CommitStop{id, DictationStopMethod::shortcut, StopContext::clean, false}},
        {F::DisarmWatchdog{id}, F::ArmWatchdog{id}},
        {F::ResumeStopFromSuspend{id}, F::SuspendRecording{id}},
        {F::ReleaseRecorder{}, F::PlaySound{SoundCue::stop}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&orchestrator->executorFor(c.effect), &orchestrator->executorFor(c.sameExecutorAs))
            << c.effect.description().toStdString();
    EXPECT_NE(&orchestrator->executorFor(F::Launch{id}),
              &orchestrator->executorFor(F::Teardown{id, DictationIdleContext::clean()}));
}

TEST(DictationStopMethodTextTest, ReadsBackExactlyItsFourTexts)
{
    for (const auto method : {DictationStopMethod::stopButton, DictationStopMethod::shortcut, DictationStopMethod::undo,
                              DictationStopMethod::cancel})
        EXPECT_EQ(dictationStopMethodFromAnalyticsText(analyticsText(method)), method);
    EXPECT_EQ(dictationStopMethodFromAnalyticsText(QStringLiteral("cancelled")), DictationStopMethod::cancel);
    for (const char* text : {"cancel", "stopButton", "", "Shortcut"})
        EXPECT_FALSE(dictationStopMethodFromAnalyticsText(QString::fromLatin1(text))) << text;
}

TEST(MicrophoneOverrideTest, AnOverrideWinsOverTheSystem)
{
    using Status = AudioRecordingKit::MicrophonePermissionStatus;
    const auto system = [] { return Status::notDetermined; };
    EXPECT_EQ(microphoneAuthStatusWithOverride(false, system)(), Status::denied);
    EXPECT_EQ(microphoneAuthStatusWithOverride(true, system)(), Status::granted);
    EXPECT_EQ(microphoneAuthStatusWithOverride(std::nullopt, system)(), Status::notDetermined);
}

TEST_F(OrchestratorTest, AChangeOfUserEndsTheRunningDictation)
{
    startRecording();
    user->userId = QStringLiteral("someone-else");
    orchestrator->authUserChanged();
    settle();
    clock.advance(10s);
    settle();
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_TRUE(orchestrator->runtimes().empty());
}

// Phase projection, driven with reports as the core loop makes them.

TEST_F(OrchestratorTest, AReportTakesItsLastTranscriptBeforeItsEffectsRun)
{
    orchestrator->phaseChanged(
        P::idle(DictationIdleContext::clean()),
        {F::SetLastTranscription{QStringLiteral("first")}, F::SetLastTranscription{QStringLiteral("second")}});
    EXPECT_EQ(orchestrator->dictationSessionState()->lastTranscription(), QStringLiteral("second"));
}

TEST_F(OrchestratorTest, OnlyTheTwoRefusalStatesArePublishedAgainWhenUnchanged)
{
    PublishedStates published(*orchestrator->statePublisher(), clock);
    struct Case
    {
        DictationIdleContext context;
        std::size_t publications;
    };
    const std::vector<Case> cases{{DictationIdleContext::secureInputBlocked(), 2},
                                  {DictationIdleContext::error(DictationError::permissionDenied), 2},
                                  {DictationIdleContext::noSpeech(), 1}};
    for (const auto& c : cases) {
        published.events.clear();
        orchestrator->phaseChanged(P::idle(c.context), {});
        orchestrator->phaseChanged(P::idle(c.context), {});
        settle();
        EXPECT_EQ(published.events.size(), c.publications) << c.context.description().toStdString();
    }
}

TEST_F(OrchestratorTest, AStartBecomingARecordingIsPublishedAndMarkedEvenWhenAlreadyRecording)
{
    PublishedStates published(*orchestrator->statePublisher(), clock);
    const SessionID id = SessionID::make();
    const P starting = P::StartupPhase{id, DictationActivationMode::hold, DictationTrigger::hotkey, std::nullopt};
    const P recording = P::ActivePhase{id, DictationActivationMode::hold, DictationTrigger::hotkey, true, false};
    orchestrator->phaseChanged(starting, {});
    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("test"));
    orchestrator->startupTrace() = trace;
    orchestrator->phaseChanged(recording, {});
    settle();
    ASSERT_EQ(published.events.size(), 2u);
    EXPECT_EQ(published.events.back().state, DictationState::recording());
    EXPECT_EQ(published.events.back().snapshot.activationMode, DictationActivationMode::hold);
    bool marked = false;
    for (const auto& entry : trace->entries())
        marked = marked || entry.label == QStringLiteral("coordinator.stateFlipPublish");
    EXPECT_TRUE(marked);
    EXPECT_EQ(orchestrator->currentSessionID(), id);
    EXPECT_TRUE(orchestrator->lastPhaseTransitionAt());
    // The dwell of the start is measured on the continuous clock.
    ASSERT_EQ(transitions->transitions.size(), 2u);

    orchestrator->phaseChanged(P::idle(DictationIdleContext::clean()), {});
    EXPECT_FALSE(orchestrator->currentSessionID());
    EXPECT_FALSE(orchestrator->lastPhaseTransitionAt());
}

TEST_F(OrchestratorTest, SettlingLastsASecondAfterTheLastPublicationForASession)
{
    const SessionID id = SessionID::make();
    orchestrator->phaseChanged(P::CleaningUpPhase{id, DictationIdleContext::noSpeech(), false, false, std::nullopt},
                               {});
    clock.advance(500ms);
    EXPECT_TRUE(orchestrator->isDictationActiveOrSettling());
    // Idle itself carries no session: the settling time still runs from the clean-up.
    orchestrator->phaseChanged(P::idle(DictationIdleContext::clean()), {});
    clock.advance(1s);
    EXPECT_FALSE(orchestrator->isDictationActiveOrSettling());
}

TEST_F(OrchestratorTest, TheSecureInputMonitorNotesSecureInputThatBeginsMidSession)
{
    orchestrator->startSecureInputSessionMonitor(false);
    settle();
    clock.advance(1200ms);
    settle();
    EXPECT_FALSE(orchestrator->secureInputObservedMidSession());
    secureInput = true;
    clock.advance(500ms);
    settle();
    EXPECT_TRUE(orchestrator->secureInputObservedMidSession());
    EXPECT_TRUE(orchestrator->secureInputSessionMonitor()->isFinished());
}

// Requests over the whole road.

TEST_F(OrchestratorTest, AHandsFreeDictationRecordsStopsAndLeavesNothingBehind)
{
    PublishedStates published(*orchestrator->statePublisher(), clock);
    const SessionID id = startRecording();
    EXPECT_EQ(orchestrator->dictationSessionState()->state(), DictationState::recording());
    EXPECT_EQ(orchestrator->dictationSessionState()->activeAppName(), QStringLiteral("gedit"));
    EXPECT_EQ(orchestrator->activeSessionManager(), lastManager());

    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, id.rawValue));
    settle();
    EXPECT_TRUE(stop.done());
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 1);
    EXPECT_TRUE(orchestrator->runtimes().empty());
    EXPECT_FALSE(orchestrator->activeSession());
    EXPECT_EQ(orchestrator->pendingIdleWaitCount(id), 0u);
    ASSERT_FALSE(published.events.empty());
    EXPECT_EQ(published.events.front().state, DictationState::recording());
    EXPECT_EQ(published.events.back().state.stateCase(), DictationState::Case::idle);
}

// A dictation whose key was part of a shortcut of the user's before any speech goes as if it
// never began: a clean idle, nothing stopped into a transcript, no stop sound, and its start cue
// cut off. A request naming another session changes nothing.
TEST_F(OrchestratorTest, ADiscardedDictationLeavesNothingBehindAndCutsOffItsStartCue)
{
    const SessionID id = startRecording(DictationActivationMode::hold);
    orchestrator->yieldToUsersShortcut(QUuid::createUuid());
    settle();
    EXPECT_TRUE(phase().as<P::ActivePhase>()) << phase().description().toStdString();

    ASSERT_FALSE(lastManager()->recordSession()->hasHeardSpeech());
    orchestrator->yieldToUsersShortcut(id.rawValue);
    settle();
    EXPECT_EQ(phase(), P::idle(DictationIdleContext::clean())) << phase().description().toStdString();
    EXPECT_EQ(orchestrator->dictationSessionState()->state(), DictationState::idle(DictationIdleContext::clean()));
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 0);
    EXPECT_TRUE(orchestrator->runtimes().empty());
    EXPECT_FALSE(orchestrator->activeSession());
    EXPECT_EQ(sounds->stops, std::vector<DictationSound>{DictationSound::startDictation});
    const std::vector<DictationSound> heard = sounds->audible();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), DictationSound::endDictation), 0);
}

// Once the recording has heard speech, the shortcut cancels the dictation as Escape does:
// nothing typed, its Undo bringing the stop (and so the text) back; the start cue, long over, is
// left alone. Unlike Escape's, the cancel keeps the session when the Undo is not taken.
TEST_F(OrchestratorTest, AShortcutAfterSpeechCancelsTheDictationWithItsUndo)
{
    const SessionID id = startRecording(DictationActivationMode::hold);
    detector->answer = [](const std::vector<float>&) {
        VADKit::VADProcessResult result;
        result.state = VADKit::VADState::speech;
        return result;
    };
    ASSERT_FALSE(recorders.empty());
    recorders.back()->deliver(record_testing::chunkAt(30));
    settle();
    ASSERT_TRUE(lastManager()->recordSession()->hasHeardSpeech());

    orchestrator->yieldToUsersShortcut(id.rawValue);
    settle();
    ASSERT_TRUE(phase().as<P::CancelledPhase>()) << phase().description().toStdString();
    EXPECT_EQ(orchestrator->dictationSessionState()->state(), DictationState::cancelled());
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 0);
    EXPECT_TRUE(sounds->stops.empty());
    EXPECT_TRUE(lastManager()->keepsWhenCancelled);

    auto undo = launch(orchestrator->undoCancellation());
    settle();
    EXPECT_TRUE(undo.done());
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 1);
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
}

TEST_F(OrchestratorTest, RequestsThatDoNotFitAreLoggedAndChangeNothing)
{
    auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
    fdn::LoggingSystem::resetForTesting();
    ASSERT_TRUE(fdn::LoggingSystem::bootstrap(
        [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); }));
    orchestrator = AppDictationOrchestrator::create(services());
    auto noSession = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, std::nullopt));
    auto noHold = launch(orchestrator->releaseHoldSession(1.0, true, std::nullopt));
    const SessionID id = startRecording();
    auto stale = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, QUuid::createUuid()));
    // Hands-free already: the hold release is a no-op.
    auto handsFree = launch(orchestrator->releaseHoldSession(1.0, true, id.rawValue));
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();
    for (const auto* pending : {&noSession, &noHold, &stale, &handsFree})
        EXPECT_TRUE(pending->done());
    EXPECT_EQ(phase().sessionID(), id);
    EXPECT_TRUE(phase().as<P::ActivePhase>());
    const QString log = captured->lines().join(u'\n');
    for (const char* line : {"stopDictation called while state is idle", "releaseHoldSession ignored - no session.",
                             "stopDictation ignored - deferred action targets a stale session.",
                             "releaseHoldSession no-op - already converted to hands-free.",
                             "startDictation called while state is recording, ignoring."})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

class HeldStartTest : public OrchestratorRoadTest
{
protected:
    DictationOrchestratorServices servicesHoldingStart()
    {
        holding = std::make_shared<HoldingMaker>(managers);
        return services(holding);
    }

    class HoldingMaker final : public DictationSessionManagerMaking
    {
    public:
        explicit HoldingMaker(std::shared_ptr<factory_testing::RecordingSessionManagerMaker> inner)
            : m_inner(std::move(inner))
        {
        }
        std::shared_ptr<DictationSessionManaging> makeManager(
            DictationSessionManagerConfiguration configuration) override
        {
            auto manager = m_inner->makeManager(std::move(configuration));
            m_inner->managers.back()->block(Op::startRecording);
            return manager;
        }

    private:
        std::shared_ptr<factory_testing::RecordingSessionManagerMaker> m_inner;
    };
    std::shared_ptr<HoldingMaker> holding;

    void SetUp() override { orchestrator = AppDictationOrchestrator::create(servicesHoldingStart()); }

    // A start whose recording is held, past the early-stop threshold.
    SessionID startHeld(DictationActivationMode mode)
    {
        orchestrator->startDictation(mode, DictationTrigger::hotkey, false, std::nullopt);
        settle();
        EXPECT_TRUE(phase().as<P::StartupPhase>()) << phase().description().toStdString();
        clock.advance(2s);
        settle();
        return *phase().sessionID();
    }
};

TEST_F(HeldStartTest, AStopWhileStartingWaitsForTheStartThenStopsTheRecording)
{
    const SessionID id = startHeld(DictationActivationMode::handsFree);
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::stopButton, std::nullopt));
    settle();
    EXPECT_FALSE(stop.done());
    ASSERT_TRUE(phase().as<P::StartupPhase>());
    EXPECT_TRUE(phase().as<P::StartupPhase>()->pendingStopIntent);

    lastManager()->release(Op::startRecording);
    settle();
    EXPECT_TRUE(stop.done());
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 1);
    EXPECT_EQ(orchestrator->pendingIdleWaitCount(id), 0u);
}

TEST_F(HeldStartTest, AStopDroppedBySwitchingToHandsFreeResumesWhenItsSessionIsTornDown)
{
    const SessionID id = startHeld(DictationActivationMode::hold);
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, std::nullopt));
    auto transcribe = launch(orchestrator->stopDictationTranscribeOnly());
    settle();
    // The loop forgets the pending stop when the session turns hands-free.
    orchestrator->updateActivationMode(DictationActivationMode::handsFree);
    settle();
    ASSERT_TRUE(phase().as<P::StartupPhase>());
    EXPECT_FALSE(phase().as<P::StartupPhase>()->pendingStopIntent);
    lastManager()->release(Op::startRecording);
    settle();
    ASSERT_TRUE(phase().as<P::ActivePhase>()) << phase().description().toStdString();
    EXPECT_FALSE(stop.done());
    EXPECT_FALSE(transcribe.done());
    EXPECT_EQ(orchestrator->pendingIdleWaitCount(id), 1u);

    orchestrator->cancelDictation();
    settle();
    clock.advance(10s);
    settle();
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_TRUE(stop.done());
    EXPECT_TRUE(transcribe.done());
}

TEST_F(OrchestratorTest, AStopTheLoopIgnoresIsLetGoOnceItsSessionIsGone)
{
    const SessionID id = startRecording();
    // An executor's bookkeeping ran ahead of the loop: the stop names a session the loop does
    // not know, so the loop ignores it and no phase change will ever settle it.
    const SessionID unknown = SessionID::make();
    orchestrator->currentSessionID() = unknown;
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, std::nullopt));
    settle();
    EXPECT_FALSE(stop.done());
    EXPECT_TRUE(phase().as<P::ActivePhase>());
    EXPECT_EQ(orchestrator->pendingIdleWaitCount(unknown), 1u);

    orchestrator->currentSessionID() = id;
    orchestrator->cancelDictation();
    settle();
    clock.advance(10s);
    settle();
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_TRUE(stop.done());
    EXPECT_EQ(orchestrator->pendingIdleWaitCount(unknown), 0u);
}

TEST_F(OrchestratorTest, ACancelWhileStoppingEndsTheSessionOnceAndFreesTheStopCaller)
{
    const SessionID id = startRecording();
    auto stop = stopWithRecorderHeld();
    ASSERT_TRUE(phase().as<P::StoppingPhase>()) << phase().description().toStdString();
    orchestrator->cancelDictation();
    settle();
    lastManager()->release(Op::stopRecording);
    settle();
    clock.advance(10s);
    settle();
    EXPECT_TRUE(stop.done());
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_TRUE(orchestrator->runtimes().empty());
    int teardowns = 0;
    for (const auto& effect : spans->effects)
        teardowns += effect.name == QStringLiteral("teardown") && effect.id == id;
    EXPECT_EQ(teardowns, 1);
}

TEST_F(OrchestratorTest, ASecondStopOrAStartWhileAStopDrainsChangesNothing)
{
    const SessionID id = startRecording();
    auto first = stopWithRecorderHeld();
    ASSERT_TRUE(phase().as<P::StoppingPhase>()) << phase().description().toStdString();
    auto second = launch(orchestrator->stopDictation(DictationStopMethod::stopButton, std::nullopt));
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();
    EXPECT_TRUE(second.done());
    EXPECT_FALSE(first.done());
    EXPECT_EQ(phase().sessionID(), id);
    lastManager()->release(Op::stopRecording);
    settle();
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_EQ(managers->managers.size(), 1u);
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 1);
}

TEST_F(OrchestratorTest, AnUndoneCancellationStopsTheRecordingAndReturnsOnceSettled)
{
    startRecording();
    orchestrator->cancelDictation();
    settle();
    ASSERT_EQ(orchestrator->dictationSessionState()->state(), DictationState::cancelled());
    auto undo = launch(orchestrator->undoCancellation());
    settle();
    EXPECT_TRUE(undo.done());
    EXPECT_TRUE(phase().as<P::Idle>()) << phase().description().toStdString();
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 1);
    // Nothing to undo any more: it returns at once.
    auto again = launch(orchestrator->undoCancellation());
    settle();
    EXPECT_TRUE(again.done());
}

TEST_F(OrchestratorTest, AHoldReleaseConvertedToHandsFreeKeepsRecordingAndFreesTheReleaseCaller)
{
    const SessionID id = startRecording(DictationActivationMode::hold);
    EXPECT_TRUE(orchestrator->isDictationActive());
    auto release = launch(orchestrator->releaseHoldSession(2.0, true, id.rawValue));
    settle();
    ASSERT_TRUE(phase().as<P::HoldStopPhase>()) << phase().description().toStdString();
    EXPECT_FALSE(release.done());
    EXPECT_TRUE(orchestrator->isDictationActive());

    orchestrator->updateActivationMode(DictationActivationMode::handsFree);
    settle();
    EXPECT_TRUE(release.done());
    ASSERT_TRUE(phase().as<P::ActivePhase>());
    EXPECT_EQ(phase().as<P::ActivePhase>()->mode, DictationActivationMode::handsFree);
    EXPECT_FALSE(orchestrator->isDictationActive());
    EXPECT_EQ(lastManager()->calls(Op::stopRecording), 0);
}

TEST_F(OrchestratorTest, ATranscribeOnlyStopAnswersTheLastTranscription)
{
    startRecording();
    auto transcript = launch(orchestrator->stopDictationTranscribeOnly());
    settle();
    ASSERT_TRUE(transcript.done());
    EXPECT_EQ(**transcript.result, orchestrator->dictationSessionState()->lastTranscription().value_or(QString()));
    // No session: the last transcription at once.
    orchestrator->dictationSessionState()->setLastTranscription(QStringLiteral("kept"));
    auto idle = launch(orchestrator->stopDictationTranscribeOnly());
    settle();
    EXPECT_EQ(**idle.result, QStringLiteral("kept"));
}

// The start preflight.

TEST_F(OrchestratorTest, SecureInputRefusesAStartByTheTargetDecision)
{
    const QString credentialApp = QStringLiteral("org.keepassxc.KeePassXC");
    const QString editor = QStringLiteral("org.gnome.gedit");
    using C = screenshot::SecureInputCause;
    struct Case
    {
        C cause;
        QString frontmost;
        bool cacheFallback;
        bool refused;
    };
    const std::vector<Case> cases{
        {C::focusedFieldIsSecure, editor, false, true},      {C::elsewhereOnSystem, editor, true, false},
        {C::elsewhereOnSystem, credentialApp, false, false}, {C::elsewhereOnSystem, credentialApp, true, true},
        {C::handsFreeUndeliverable, editor, false, false},   {C::ambiguous, credentialApp, false, true},
    };
    ASSERT_TRUE(screenshot::SecureInputTargetAssessor::isCredentialManager(credentialApp));
    for (const auto& c : cases) {
        decision = {c.cause, std::nullopt, c.cacheFallback, c.frontmost};
        telemetry->events.clear();
        EXPECT_EQ(orchestrator->passesStartPreflight(DictationActivationMode::hold, DictationTrigger::hotkey, true),
                  !c.refused)
            << screenshot::caseName(c.cause).toStdString() << " " << c.frontmost.toStdString();
        ASSERT_EQ(telemetry->events.size(), 1u);
        EXPECT_EQ(telemetry->events[0].name(), QStringLiteral("dictation.secure_input.target_decision"));
        settle();
    }
    EXPECT_EQ(startBlocks->reasons, (std::vector<QString>(3, QStringLiteral("secure_input"))));
}

TEST_F(OrchestratorTest, ADictationStartedUnderAllowedSecureInputIsNotStored)
{
    secureInput = true;
    decision = {screenshot::SecureInputCause::elsewhereOnSystem, std::nullopt, false,
                QStringLiteral("org.gnome.gedit")};
    orchestrator->startDictation(DictationActivationMode::handsFree, DictationTrigger::hotkey, false, std::nullopt);
    settle();
    EXPECT_TRUE(orchestrator->pendingSkipPersistence());
    EXPECT_FALSE(orchestrator->secureInputSessionMonitor());
    ASSERT_FALSE(managers->configurations.empty());
    EXPECT_FALSE(managers->configurations.back().persistsSession);
}

TEST_F(OrchestratorTest, ADeniedMicrophoneRefusesTheStartThroughTheLoop)
{
    microphone = AudioRecordingKit::MicrophonePermissionStatus::denied;
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();
    EXPECT_EQ(orchestrator->dictationSessionState()->state(),
              DictationState::idle(DictationIdleContext::error(DictationError::permissionDenied)));
    EXPECT_EQ(startBlocks->reasons, std::vector<QString>{QStringLiteral("mic_denied")});
    EXPECT_TRUE(managers->managers.empty());
}

TEST_F(OrchestratorTest, AnUnaskedMicrophoneIsAskedOnceEveryThirtySeconds)
{
    microphone = AudioRecordingKit::MicrophonePermissionStatus::notDetermined;
    const auto start = [&] {
        orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
        settle();
    };
    start();
    clock.advance(10s);
    start();
    clock.advance(21s);
    start();
    EXPECT_EQ(startBlocks->reasons,
              (std::vector<QString>{QStringLiteral("mic_not_determined"), QStringLiteral("mic_prompt_pending"),
                                    QStringLiteral("mic_not_determined")}));
    EXPECT_TRUE(phase().as<P::Idle>());

    // Granted: the recorder is prepared, but nothing starts.
    accessAnswer = true;
    clock.advance(20ms);
    settle();
    EXPECT_FALSE(orchestrator->microphonePermissionPromptedAt());
    EXPECT_EQ(madeRecorders, 1);
    EXPECT_TRUE(phase().as<P::Idle>());
    EXPECT_TRUE(managers->managers.empty());
}

TEST_F(OrchestratorTest, ARefusedPromptIsReportedOnlyWhileNoDictationRuns)
{
    microphone = AudioRecordingKit::MicrophonePermissionStatus::notDetermined;
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();
    accessAnswer = false;
    clock.advance(20ms);
    settle();
    EXPECT_EQ(orchestrator->dictationSessionState()->state(),
              DictationState::idle(DictationIdleContext::error(DictationError::permissionDenied)));
    EXPECT_TRUE(orchestrator->microphonePermissionPromptedAt());
}

} // namespace
} // namespace vorela
