#include "session_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using namespace session_testing;
using F = SessionEffect;

TEST(SessionValuesTest, LanesOfEffects)
{
    const F capture = F::ArmEditCapture{idA(), QStringLiteral("t"), {}, {}, {}, {}, {}};
    EXPECT_EQ(capture.lane(), EffectLane::telemetry());
    EXPECT_EQ(capture.sessionID(), std::nullopt);
    EXPECT_EQ(F(F::PlaySound{SoundCue::stop}).sessionID(), std::nullopt);
    EXPECT_EQ(F(F::SetLastTranscription{std::nullopt}).lane(), EffectLane::projection());
    EXPECT_EQ(F(F::BeginPreroll{idA()}).lane(), EffectLane::recorder());
    EXPECT_EQ(F(F::ReleaseRecorder{idB()}).lane(), EffectLane::recorder());
    EXPECT_EQ(F(F::ArmWatchdog{idA()}).lane(), EffectLane::watchdog(idA()));
    EXPECT_EQ(F(F::DisarmWatchdog{idA()}).lane(), EffectLane::watchdog(idA()));
    EXPECT_EQ(F(F::Teardown{idA(), DictationIdleContext::clean()}).lane(), EffectLane::session(idA()));
    EXPECT_EQ(F(F::Teardown{idA(), DictationIdleContext::clean()}).sessionID(), idA());
}

TEST(SessionValuesTest, LaneIdentity)
{
    EXPECT_NE(EffectLane::session(idA()), EffectLane::session(idB()));
    EXPECT_NE(EffectLane::session(idA()), EffectLane::watchdog(idA()));
    EXPECT_EQ(EffectLane::recorder(), EffectLane::recorder());
    EXPECT_NE(EffectLane::session(idA()).hash(), EffectLane::watchdog(idA()).hash());
    EXPECT_EQ(EffectLane::session(idA()).hash(), EffectLane::session(idA()).hash());
}

TEST(SessionValuesTest, OnlyAbortsArePreemptive)
{
    const std::vector<F> effects{
        F::AbortLaunch{idA()}, F::AbortStop{idA()}, F::Teardown{idA(), DictationIdleContext::clean()},
        F::CommitStop{idA(), DictationStopMethod::shortcut, StopContext::clean, false}, F::Launch{idA()}};
    std::vector<bool> preemptive;
    for (const auto& effect : effects)
        preemptive.push_back(effect.isPreemptive());
    EXPECT_EQ(preemptive, (std::vector<bool>{true, true, false, false, false}));
}

TEST(SessionValuesTest, EventSessionIdentifiers)
{
    using E = SessionEvent;
    EXPECT_EQ(
        E(E::StartRequested{DictationActivationMode::hold, DictationTrigger::click, SessionStartBlock::secureInput})
            .sessionID(),
        std::nullopt);
    EXPECT_EQ(E(E::RetryFinished{QUuid::createUuid(), StopOutcomeValue{}}).sessionID(), std::nullopt);
    EXPECT_EQ(E(E::AuthUserChanged{}).sessionID(), std::nullopt);
    EXPECT_EQ(E(E::TimerFired{idB(), TimerKey::undo}).sessionID(), idB());
}

TEST(SessionValuesTest, ErrorsCompareByText)
{
    const auto first = std::make_exception_ptr(std::runtime_error("device gone"));
    const auto second = std::make_exception_ptr(std::logic_error("device gone"));
    EXPECT_EQ(RuntimeFailure::unknownManagerError(SessionErrorValue(first)),
              RuntimeFailure::unknownManagerError(SessionErrorValue(second)));
    EXPECT_NE(RuntimeFailure::unknownManagerError(SessionErrorValue(first)),
              RuntimeFailure::of(RuntimeFailure::Kind::transcriptionFailed));
    EXPECT_NE(RuntimeFailure::unknownManagerError(SessionErrorValue(first)),
              RuntimeFailure::unknownManagerError(SessionErrorValue(QStringLiteral("other"))));
    EXPECT_EQ(SessionErrorValue(std::make_exception_ptr(42)).text(), QStringLiteral("unknown error"));
    EXPECT_EQ(RuntimeFailure::offlineSTTUnavailable(DictationError::networkUnavailable),
              RuntimeFailure::offlineSTTUnavailable(DictationError::networkUnavailable));
    EXPECT_NE(RuntimeFailure::offlineSTTUnavailable(DictationError::networkUnavailable),
              RuntimeFailure::offlineSTTUnavailable(DictationError::startFailed));
    EXPECT_EQ(StartupFailure::startFailed(SessionErrorValue(first)),
              StartupFailure::startFailed(SessionErrorValue(QStringLiteral("device gone"))));
}

TEST(SessionValuesTest, StopOutcomesCompareEveryField)
{
    StopOutcomeValue a = successOutcome(QStringLiteral("x"));
    StopOutcomeValue b = a;
    EXPECT_EQ(a, b);
    b.editCaptureAlreadyArmed = true;
    EXPECT_NE(a, b);
    b = a;
    b.transcriptionOutcome = TranscriptionOutcome::sttError(SessionErrorValue(QStringLiteral("x")));
    EXPECT_NE(a, b);
}

TEST(SessionValuesTest, StartBlocksInOrder)
{
    EXPECT_EQ(allSessionStartBlocks(),
              (std::vector<SessionStartBlock>{SessionStartBlock::secureInput,
                                              SessionStartBlock::microphonePermissionDenied}));
}

TEST(SessionPhaseTest, ProjectedStates)
{
    using P = SessionPhase;
    const P::PendingStart pending{idC(), DictationActivationMode::hold, DictationTrigger::click};
    struct Case
    {
        const char* name;
        SessionPhase phase;
        DictationState state;
    };
    const std::vector<Case> cases{
        {"idle", SessionPhase::idle(DictationIdleContext::noSpeech()),
         DictationState::idle(DictationIdleContext::noSpeech())},
        {"starting", starting(), DictationState::recording()},
        {"recording", recording(), DictationState::recording()},
        {"hold pending", holdStopPending(), DictationState::recording()},
        {"stopping", stopping(true), DictationState::transcribing()},
        {"stopping without processing", stopping(false), DictationState::recording()},
        {"cancelled", cancelled(), DictationState::cancelled()},
        {"pending start wins over inserting",
         P::CleaningUpPhase{idA(), DictationIdleContext::clean(), true, true, pending}, DictationState::recording()},
        {"inserting", P::CleaningUpPhase{idA(), DictationIdleContext::clean(), true, true, std::nullopt},
         DictationState::inserting()},
        {"terminal shown during teardown",
         P::CleaningUpPhase{idA(), DictationIdleContext::copyOffer(), true, false, std::nullopt},
         DictationState::idle(DictationIdleContext::copyOffer())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.phase.projectedState(), c.state) << c.name;
}

TEST(SessionPhaseTest, EqualityAndIdentifiers)
{
    EXPECT_NE(recording(true, false), recording(true, true));
    EXPECT_NE(SessionPhase::idle(DictationIdleContext::clean()), SessionPhase::idle(DictationIdleContext::noSpeech()));
    EXPECT_NE(starting(),
              starting(idA(), DictationActivationMode::hold, SessionPhase::PendingStopIntent::transcribeOnly()));
    EXPECT_EQ(SessionPhase::PendingStopIntent::holdRelease(0.2), SessionPhase::PendingStopIntent::holdRelease(0.2));
    EXPECT_NE(SessionPhase::PendingStopIntent::holdRelease(0.2), SessionPhase::PendingStopIntent::holdRelease(0.3));
    EXPECT_EQ(SessionPhase::idle(DictationIdleContext::clean()).sessionID(), std::nullopt);
    EXPECT_EQ(cleaningUp(SessionPhase::PendingStart{idC(), DictationActivationMode::hold, DictationTrigger::click})
                  .sessionID(),
              idA());
}

} // namespace
} // namespace vorela
