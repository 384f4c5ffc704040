// The reducer's roads that the table cannot show in full: parked stop intents, thresholds,
// stop outcomes and edit capture, parked starts during clean-up, stale sessions.
#include "Dictation/Session/Loop/session_reducer.h"
#include "DictationSession/tests/session_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace session_testing;
using E = SessionEvent;
using P = SessionPhase;
using Intent = SessionPhase::PendingStopIntent;

ReducerResult reduce(const SessionPhase& phase, const SessionEvent& event)
{
    return SessionReducer::reduce(phase, event);
}

std::string effects(const ReducerResult& result)
{
    return effectTexts(result.effects).toStdString();
}

TEST(SessionReducerTest, EarlyStopWhileStartingAbortsAtTheThresholdItParks)
{
    const auto early = reduce(starting(), E::StopRequested{idA(), DictationStopMethod::shortcut, 0.2});
    EXPECT_EQ(early.phase, SessionPhase(P::CleaningUpPhase{idA(), DictationIdleContext::clean(), false, false, {}}));
    EXPECT_EQ(effects(early),
              "abortLaunch(id=AAAAAAAA), teardown(id=AAAAAAAA, terminal=clean), "
              "releaseRecorder(id=AAAAAAAA)");

    const auto atThreshold = reduce(starting(), E::StopRequested{idA(), DictationStopMethod::shortcut, 0.35});
    EXPECT_EQ(atThreshold.phase,
              starting(idA(), DictationActivationMode::hold, Intent::stop(DictationStopMethod::shortcut)));
    EXPECT_TRUE(atThreshold.effects.empty());
    EXPECT_FALSE(atThreshold.ignoredReason);
}

TEST(SessionReducerTest, HoldReleaseWhileStartingDependsOnHandOffAndPress)
{
    struct Case
    {
        double press;
        bool canHandOff;
        std::optional<Intent> parked; // none: the start is aborted
    };
    const std::vector<Case> cases{
        {0.05, true, Intent::holdRelease(0.05)},
        {0.2, false, std::nullopt},
        {0.35, false, Intent::stop(DictationStopMethod::shortcut)},
    };
    for (const auto& c : cases) {
        const auto result = reduce(starting(), E::HoldReleased{idA(), c.press, c.canHandOff});
        if (c.parked)
            EXPECT_EQ(result.phase, starting(idA(), DictationActivationMode::hold, c.parked)) << c.press;
        else
            EXPECT_TRUE(result.phase.as<P::CleaningUpPhase>()) << c.press;
    }
}

TEST(SessionReducerTest, ParkedIntentIsOneSlotAndHandsFreeClearsIt)
{
    auto phase = reduce(starting(), E::StopRequested{idA(), DictationStopMethod::stopButton, 1.0}).phase;
    phase = reduce(phase, E::TranscribeOnlyRequested{idA()}).phase;
    EXPECT_EQ(phase, starting(idA(), DictationActivationMode::hold, Intent::transcribeOnly()));
    phase = reduce(phase, E::HandsFreeActivated{idA()}).phase;
    EXPECT_EQ(phase, starting(idA(), DictationActivationMode::handsFree, std::nullopt));
}

TEST(SessionReducerTest, LaunchReplaysTheParkedIntent)
{
    const auto stop = reduce(
        starting(idA(), DictationActivationMode::hold, Intent::stop(DictationStopMethod::stopButton)),
        E::LaunchSucceeded{idA(), true});
    EXPECT_EQ(stop.phase,
              SessionPhase(P::StoppingPhase{idA(), DictationActivationMode::hold, DictationTrigger::hotkey, true,
                                            DictationStopMethod::stopButton, StopContext::clean, false}));
    EXPECT_EQ(effects(stop),
              "observeStreams(id=AAAAAAAA), commitStop(id=AAAAAAAA, method=stopButton, ctx=clean, "
              "transcribeOnly=false), armWatchdog(id=AAAAAAAA), playSound(stop)");
    EXPECT_FALSE(stop.ignoredReason);

    const auto hold = reduce(starting(idA(), DictationActivationMode::hold, Intent::holdRelease(0.05)),
                             E::LaunchSucceeded{idA(), false});
    EXPECT_EQ(hold.phase, holdStopPending(true, false));
    EXPECT_EQ(effects(hold), "observeStreams(id=AAAAAAAA), armTimer(id=AAAAAAAA, key=holdFallback, dur=0.5 seconds)");

    const auto transcribe = reduce(starting(idA(), DictationActivationMode::hold, Intent::transcribeOnly()),
                                   E::LaunchSucceeded{idA(), true});
    ASSERT_TRUE(transcribe.phase.as<P::StoppingPhase>());
    EXPECT_TRUE(transcribe.phase.as<P::StoppingPhase>()->transcribeOnly);
}

TEST(SessionReducerTest, QuickTapThresholdWhileRecording)
{
    EXPECT_FALSE(reduce(recording(), E::HoldReleased{idA(), 0.1, true}).phase.as<P::HoldStopPhase>()->isQuickTap);
    EXPECT_TRUE(reduce(recording(), E::HoldReleased{idA(), 0.09, true}).phase.as<P::HoldStopPhase>()->isQuickTap);

    const auto tap = reduce(recording(), E::HoldReleased{idA(), 0.05, false});
    EXPECT_EQ(tap.phase, SessionPhase(P::CleaningUpPhase{idA(), DictationIdleContext::clean(), false, false, {}}));
    EXPECT_EQ(effects(tap), "teardown(id=AAAAAAAA, terminal=clean), releaseRecorder(id=AAAAAAAA)");
}

TEST(SessionReducerTest, CancelWithoutProcessingEndsAtOnce)
{
    const auto result = reduce(recording(false), E::CancelRequested{idA()});
    EXPECT_EQ(effects(result),
              "trackCancelled(id=AAAAAAAA), teardown(id=AAAAAAAA, terminal=clean), "
              "releaseRecorder(id=AAAAAAAA)");
}

TEST(SessionReducerTest, NoSignalDecidesTheStopContext)
{
    auto phase = reduce(recording(), E::NoMicSignal{idA()}).phase;
    const auto silent = reduce(phase, E::StopRequested{idA(), DictationStopMethod::shortcut, 3.0});
    EXPECT_EQ(silent.phase.as<P::StoppingPhase>()->stopContext, StopContext::noMicSignal);

    phase = reduce(phase, E::MicSignalRestored{idA()}).phase;
    const auto restored = reduce(phase, E::StopRequested{idA(), DictationStopMethod::shortcut, 3.0});
    EXPECT_EQ(restored.phase.as<P::StoppingPhase>()->stopContext, StopContext::clean);

    // The no-signal flag carries through a hold release into the stop.
    const auto held = reduce(holdStopPending(false, true, true), E::TimerFired{idA(), TimerKey::holdFallback});
    EXPECT_EQ(held.phase.as<P::StoppingPhase>()->stopContext, StopContext::noMicSignal);
}

TEST(SessionReducerTest, FailuresMapToTerminalContexts)
{
    struct Case
    {
        RuntimeFailure failure;
        DictationIdleContext terminal;
    };
    const std::vector<Case> runtime{
        {RuntimeFailure::offlineSTTUnavailable(DictationError::networkUnavailable),
         DictationIdleContext::error(DictationError::networkUnavailable)},
        {RuntimeFailure::unknownManagerError(SessionErrorValue(QStringLiteral("boom"))),
         DictationIdleContext::error(DictationError::transcriptionFailed)},
        {RuntimeFailure::of(RuntimeFailure::Kind::transcriptionFailed),
         DictationIdleContext::error(DictationError::transcriptionFailed)},
        {RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked),
         DictationIdleContext::error(DictationError::permissionDenied)},
        {RuntimeFailure::of(RuntimeFailure::Kind::microphoneInterrupted),
         DictationIdleContext::error(DictationError::microphoneInterrupted)},
    };
    for (const auto& c : runtime) {
        const auto result = reduce(recording(), E::ManagerFailed{idA(), c.failure});
        EXPECT_EQ(result.phase.as<P::CleaningUpPhase>()->terminal, c.terminal) << c.failure.description().toStdString();
        EXPECT_EQ(result.effects.size(), 2u);
    }

    const auto network = reduce(starting(),
                                E::LaunchFailed{idA(), StartupFailure::of(StartupFailure::Kind::networkUnavailable)});
    EXPECT_EQ(effects(network),
              "abortLaunch(id=AAAAAAAA), teardown(id=AAAAAAAA, "
              "terminal=error(DictationFlow.DictationError.networkUnavailable)), "
              "releaseRecorder(id=AAAAAAAA)");
    const auto failed = reduce(
        starting(), E::LaunchFailed{idA(), StartupFailure::startFailed(SessionErrorValue(QStringLiteral("x")))});
    EXPECT_EQ(failed.phase.as<P::CleaningUpPhase>()->terminal,
              DictationIdleContext::error(DictationError::startFailed));
}

TEST(SessionReducerTest, StaleEventsChangeNothing)
{
    const auto late = reduce(recording(), E::StopCommitted{idB(), successOutcome(QStringLiteral("old"))});
    EXPECT_EQ(late.ignoredReason, IgnoreReason::staleSessionID(idB(), idA()));
    EXPECT_EQ(late.phase, recording());
    EXPECT_TRUE(late.effects.empty());

    const auto idle = reduce(SessionPhase::idle(DictationIdleContext::clean()), E::CancelRequested{idB()});
    EXPECT_EQ(idle.ignoredReason, IgnoreReason::staleSessionID(idB(), std::nullopt));
}

TEST(SessionReducerTest, CrossCuttingEvents)
{
    const auto errorIdle = SessionPhase::idle(DictationIdleContext::error(DictationError::startFailed));
    const auto user = reduce(errorIdle, E::AuthUserChanged{});
    EXPECT_FALSE(user.ignoredReason);
    EXPECT_EQ(user.phase, SessionPhase::idle(DictationIdleContext::clean()));
    ASSERT_EQ(user.effects.size(), 1u);
    EXPECT_EQ(user.effects[0].as<SessionEffect::SetLastTranscription>()->text, std::nullopt);

    // Handed to a phase handler directly, they are answered by scope.
    const auto direct = SessionReducer::reduceRecording(*recording().as<P::ActivePhase>(), E::AuthUserChanged{});
    EXPECT_EQ(direct.ignoredReason, IgnoreReason::of(IgnoreReason::Kind::routerScopeEvent));
    const auto directIdle = SessionReducer::reduceIdle(P::Idle{DictationIdleContext::clean()},
                                                       E::RetryRequested{QUuid()});
    EXPECT_EQ(directIdle.ignoredReason, IgnoreReason::of(IgnoreReason::Kind::crossCuttingHandledEarlier));

    const P::PendingStart pending{idC(), DictationActivationMode::hold, DictationTrigger::click};
    const auto cleaning = reduce(cleaningUp(pending), E::AuthUserChanged{});
    EXPECT_EQ(cleaning.phase, cleaningUp());
    EXPECT_EQ(effects(cleaning), "releaseRecorder(id=CCCCCCCC), setLastTranscription(chars=0)");
}

TEST(SessionReducerTest, BlockedStartsWhileIdle)
{
    const auto secure = reduce(
        SessionPhase::idle(DictationIdleContext::clean()),
        E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, SessionStartBlock::secureInput});
    EXPECT_EQ(secure.phase, SessionPhase::idle(DictationIdleContext::secureInputBlocked()));
    EXPECT_TRUE(secure.effects.empty());
    EXPECT_FALSE(secure.ignoredReason);

    const auto denied = reduce(SessionPhase::idle(DictationIdleContext::clean()),
                               E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey,
                                                 SessionStartBlock::microphonePermissionDenied});
    EXPECT_EQ(denied.phase, SessionPhase::idle(DictationIdleContext::error(DictationError::permissionDenied)));
    EXPECT_EQ(effects(denied), "playSound(error)");

    const auto fresh = reduce(
        SessionPhase::idle(DictationIdleContext::clean()),
        E::StartRequested{DictationActivationMode::handsFree, DictationTrigger::click, std::nullopt});
    const auto* startup = fresh.phase.as<P::StartupPhase>();
    ASSERT_TRUE(startup);
    EXPECT_EQ(startup->mode, DictationActivationMode::handsFree);
    EXPECT_EQ(startup->trigger, DictationTrigger::click);
    for (const auto& effect : fresh.effects)
        EXPECT_EQ(effect.sessionID(), startup->sessionID);
}

TEST(SessionReducerTest, HoldStopPendingRoads)
{
    const auto tap = reduce(holdStopPending(true, false), E::TimerFired{idA(), TimerKey::holdFallback});
    EXPECT_EQ(tap.phase, SessionPhase(P::CleaningUpPhase{idA(), DictationIdleContext::clean(), false, false, {}}));
    EXPECT_EQ(effects(tap),
              "resolveHold(id=AAAAAAAA, outcome=alreadyCleaned), teardown(id=AAAAAAAA, terminal=clean), "
              "releaseRecorder(id=AAAAAAAA)");

    const auto handsFree = reduce(holdStopPending(), E::HandsFreeActivated{idA()});
    EXPECT_EQ(handsFree.phase, recording(true, false, DictationActivationMode::handsFree));
    // The fallback timer that was already under way is then not legal.
    EXPECT_EQ(reduce(handsFree.phase, E::TimerFired{idA(), TimerKey::holdFallback}).ignoredReason,
              IgnoreReason::of(IgnoreReason::Kind::eventNotLegalInPhase));

    const auto lost = reduce(holdStopPending(), E::MicDisconnected{idA()});
    EXPECT_EQ(lost.phase,
              SessionPhase(P::StoppingPhase{idA(), DictationActivationMode::hold, DictationTrigger::hotkey, true,
                                            DictationStopMethod::stopButton, StopContext::micDisconnected, false}));

    const auto cancelNoProcessing = reduce(holdStopPending(false, false), E::CancelRequested{idA()});
    EXPECT_EQ(effects(cancelNoProcessing),
              "cancelTimer(id=AAAAAAAA, key=holdFallback), resolveHold(id=AAAAAAAA, "
              "outcome=superseded), trackCancelled(id=AAAAAAAA), teardown(id=AAAAAAAA, "
              "terminal=clean), releaseRecorder(id=AAAAAAAA)");
}

TEST(SessionReducerTest, StopOutcomeRule)
{
    struct Case
    {
        const char* name;
        TranscriptionOutcome transcription;
        DictationIdleContext context;
        bool processing;
        bool transcribeOnly;
        DictationIdleContext terminal;
        bool projectInserting;
        std::optional<QString> last;
    };
    const QString text = QStringLiteral("hello");
    const std::vector<Case> cases{
        {"silence ends as no speech", TranscriptionOutcome::userSilence(), DictationIdleContext::clean(), true, false,
         DictationIdleContext::noSpeech(), false, std::nullopt},
        {"silence keeps another context", TranscriptionOutcome::userSilence(), DictationIdleContext::copyOffer(), true,
         false, DictationIdleContext::copyOffer(), false, std::nullopt},
        {"time-out keeps the context", TranscriptionOutcome::sttTimeout(), DictationIdleContext::clean(), true, false,
         DictationIdleContext::clean(), false, std::nullopt},
        {"error keeps the context", TranscriptionOutcome::sttError(SessionErrorValue(QStringLiteral("e"))),
         DictationIdleContext::micDisconnected(), true, false, DictationIdleContext::micDisconnected(), false,
         std::nullopt},
        {"text shows inserting", TranscriptionOutcome::success(text), DictationIdleContext::clean(), true, false,
         DictationIdleContext::clean(), true, text},
        {"transcribe-only does not", TranscriptionOutcome::success(text), DictationIdleContext::clean(), true, true,
         DictationIdleContext::clean(), false, text},
        {"no processing does not", TranscriptionOutcome::success(text), DictationIdleContext::clean(), false, false,
         DictationIdleContext::clean(), false, text},
        {"empty text is passed on, not inserting", TranscriptionOutcome::success(QString()),
         DictationIdleContext::clean(), true, false, DictationIdleContext::clean(), false, QString()},
        {"secure input hides the text", TranscriptionOutcome::success(text), DictationIdleContext::secureInputBlocked(),
         true, false, DictationIdleContext::secureInputBlocked(), true, std::nullopt},
    };
    for (const auto& c : cases) {
        StopOutcomeValue outcome;
        outcome.transcriptionOutcome = c.transcription;
        outcome.idleContext = c.context;
        const auto result = reduce(stopping(c.processing, c.transcribeOnly), E::StopCommitted{idA(), outcome});
        const auto* cleaning = result.phase.as<P::CleaningUpPhase>();
        ASSERT_TRUE(cleaning) << c.name;
        EXPECT_EQ(cleaning->terminal, c.terminal) << c.name;
        EXPECT_EQ(cleaning->processingRequired, c.processing) << c.name;
        EXPECT_EQ(cleaning->projectInsertingBeforeIdle, c.projectInserting) << c.name;
        ASSERT_GE(result.effects.size(), 2u);
        EXPECT_TRUE(result.effects[0].as<SessionEffect::DisarmWatchdog>()) << c.name;
        EXPECT_EQ(result.effects[1].as<SessionEffect::SetLastTranscription>()->text, c.last) << c.name;
    }
}

TEST(SessionReducerTest, EditCaptureRule)
{
    StopOutcomeValue armed = successOutcome(QStringLiteral("typed text"));
    armed.didInsertText = true;
    armed.targetBundleId = QStringLiteral("org.gnome.TextEditor");
    armed.ownBundleId = QStringLiteral("com.vorela.ai-assistant");
    armed.editCaptureServerSessionId = QStringLiteral("server-1");
    armed.targetProcessIdentifier = 4242;
    armed.targetElementIdentifier = 77;
    armed.editCaptureInsertionAnchor = EditCaptureInsertionAnchor{QStringLiteral("before"), 3, 1, true};

    const auto result = reduce(stopping(), E::StopCommitted{idA(), armed});
    EXPECT_EQ(effects(result),
              "disarmWatchdog(id=AAAAAAAA), setLastTranscription(chars=10), armEditCapture, "
              "teardown(id=AAAAAAAA, terminal=clean), releaseRecorder(id=AAAAAAAA)");
    const auto* capture = result.effects[2].as<SessionEffect::ArmEditCapture>();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->id, idA());
    EXPECT_EQ(capture->baseline, QStringLiteral("typed text"));
    EXPECT_EQ(capture->serverSessionId, armed.editCaptureServerSessionId);
    EXPECT_EQ(capture->targetBundleId, armed.targetBundleId);
    EXPECT_EQ(capture->insertionAnchor, armed.editCaptureInsertionAnchor);
    EXPECT_EQ(capture->targetProcessIdentifier, armed.targetProcessIdentifier);
    EXPECT_EQ(capture->targetElementIdentifier, armed.targetElementIdentifier);

    const auto ownBundle = [&] {
        auto o = armed;
        o.ownBundleId = o.targetBundleId;
        return o;
    };
    const std::vector<std::pair<const char*, StopOutcomeValue>> withoutCapture{
        {"own application", ownBundle()},
        {"no target",
         [&] {
        auto o = armed;
        o.targetBundleId = std::nullopt;
        return o;
         }()},
        {"nothing inserted",
         [&] {
        auto o = armed;
        o.didInsertText = false;
        return o;
         }()},
        {"already armed",
         [&] {
        auto o = armed;
        o.editCaptureAlreadyArmed = true;
        return o;
         }()},
        {"no success",
         [&] {
        auto o = armed;
        o.transcriptionOutcome = TranscriptionOutcome::sttTimeout();
        return o;
         }()},
        };
    for (const auto& [name, outcome] : withoutCapture) {
        const auto plain = reduce(stopping(), E::StopCommitted{idA(), outcome});
        for (const auto& effect : plain.effects)
            EXPECT_FALSE(effect.as<SessionEffect::ArmEditCapture>()) << name;
    }
    auto noOwn = armed;
    noOwn.ownBundleId = std::nullopt;
    EXPECT_EQ(reduce(stopping(), E::StopCommitted{idA(), noOwn}).effects.size(), 5u);
}

TEST(SessionReducerTest, WedgedStopsDoNotDisarmTheWatchdog)
{
    const auto recoverable = reduce(stopping(), E::StopWedged{idA(), true});
    EXPECT_EQ(recoverable.phase.as<P::CleaningUpPhase>()->terminal, DictationIdleContext::clipboardFallback());
    const auto lost = reduce(stopping(), E::StopWedged{idA(), false});
    EXPECT_EQ(lost.phase.as<P::CleaningUpPhase>()->terminal,
              DictationIdleContext::error(DictationError::transcriptionFailed));
    EXPECT_EQ(effects(lost),
              "abortStop(id=AAAAAAAA), teardown(id=AAAAAAAA, "
              "terminal=error(DictationFlow.DictationError.transcriptionFailed)), "
              "releaseRecorder(id=AAAAAAAA)");
}

TEST(SessionReducerTest, StartDuringCancelledIsParkedAndLaunchedAfterTeardown)
{
    const auto parked = reduce(
        cancelled(), E::StartRequested{DictationActivationMode::handsFree, DictationTrigger::click, std::nullopt});
    const auto* cleaning = parked.phase.as<P::CleaningUpPhase>();
    ASSERT_TRUE(cleaning && cleaning->pendingStart);
    const SessionID next = cleaning->pendingStart->sessionID;
    EXPECT_NE(next, idA());
    EXPECT_EQ(parked.effects.back().as<SessionEffect::BeginPreroll>()->id, next);

    const auto launched = reduce(parked.phase, E::TeardownComplete{idA()});
    EXPECT_EQ(
        launched.phase,
        SessionPhase(P::StartupPhase{next, DictationActivationMode::handsFree, DictationTrigger::click, std::nullopt}));
    EXPECT_EQ(launched.effects.size(), 2u);
    EXPECT_EQ(launched.effects[0].as<SessionEffect::BuildRuntime>()->id, next);
    EXPECT_EQ(launched.effects[1].as<SessionEffect::Launch>()->id, next);

    // Events of the parked session pass the stale check.
    EXPECT_FALSE(reduce(parked.phase, E::HandsFreeActivated{next}).ignoredReason);

    const auto denied = reduce(cancelled(),
                               E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey,
                                                 SessionStartBlock::microphonePermissionDenied});
    EXPECT_EQ(effects(denied),
              "trackCancelled(id=AAAAAAAA), cancelTimer(id=AAAAAAAA, key=undo), playSound(error), "
              "teardown(id=AAAAAAAA, terminal=error(DictationFlow.DictationError.permissionDenied)), "
              "releaseRecorder(id=AAAAAAAA)");
}

TEST(SessionReducerTest, ParkedStartDuringCleaningUp)
{
    const P::PendingStart holdStart{idC(), DictationActivationMode::hold, DictationTrigger::hotkey};
    const P::PendingStart handsFreeStart{idC(), DictationActivationMode::handsFree, DictationTrigger::hotkey};

    const auto replaced = reduce(
        cleaningUp(holdStart),
        E::StartRequested{DictationActivationMode::handsFree, DictationTrigger::click, std::nullopt});
    EXPECT_EQ(effects(replaced), "releaseRecorder(id=CCCCCCCC), beginPreroll(id=NEW)");
    const auto& newer = replaced.phase.as<P::CleaningUpPhase>()->pendingStart;
    ASSERT_TRUE(newer);
    EXPECT_NE(newer->sessionID, idC());
    EXPECT_EQ(newer->mode, DictationActivationMode::handsFree);

    const auto released = reduce(cleaningUp(holdStart), E::HoldReleased{idC(), 0.3, false});
    EXPECT_EQ(released.phase, cleaningUp());
    EXPECT_EQ(effects(released), "releaseRecorder(id=CCCCCCCC)");
    EXPECT_EQ(reduce(cleaningUp(handsFreeStart), E::HoldReleased{idC(), 0.3, false}).ignoredReason,
              IgnoreReason::of(IgnoreReason::Kind::holdReleaseWithoutPendingHold));

    // A start whose key turned out to be part of a shortcut of the user's is dropped, whatever its mode.
    for (const auto& start : {holdStart, handsFreeStart}) {
        const auto discarded = reduce(cleaningUp(start), E::DiscardRequested{idC()});
        EXPECT_EQ(discarded.phase, cleaningUp());
        EXPECT_EQ(effects(discarded), "releaseRecorder(id=CCCCCCCC)");
    }

    const auto switched = reduce(cleaningUp(holdStart), E::HandsFreeActivated{idA()});
    EXPECT_EQ(switched.phase, cleaningUp(handsFreeStart));

    const auto denied = reduce(cleaningUp(holdStart),
                               E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey,
                                                 SessionStartBlock::microphonePermissionDenied});
    EXPECT_EQ(denied.phase, cleaningUp(std::nullopt, DictationIdleContext::error(DictationError::permissionDenied)));
    EXPECT_EQ(effects(denied), "releaseRecorder(id=CCCCCCCC), playSound(error)");
    const auto secure = reduce(
        cleaningUp(holdStart),
        E::StartRequested{DictationActivationMode::hold, DictationTrigger::hotkey, SessionStartBlock::secureInput});
    EXPECT_EQ(secure.phase, cleaningUp(std::nullopt, DictationIdleContext::secureInputBlocked()));
    EXPECT_EQ(effects(secure), "releaseRecorder(id=CCCCCCCC)");

    // A stale identifier is neither the cleaning session nor the parked one.
    EXPECT_EQ(reduce(cleaningUp(holdStart), E::TeardownComplete{idB()}).ignoredReason,
              IgnoreReason::staleSessionID(idB(), idA()));
}

} // namespace
} // namespace vorela
