#pragma once
// The decision core of a dictation session: one pure, total operation from the current phase and
// one event to the next phase, the ordered effects and, for an event that changes nothing, why.

#include "DictationSession/session_phase.h"

#include <chrono>

namespace vorela {

namespace session_timing {
// While starting, a stop (or a hold release without hand-off) sooner than this aborts the start.
inline constexpr double earlyStopThreshold = 0.35;
// The elapsed time of a stop rebuilt from a parked stop intent.
inline constexpr double replayedElapsedTime = 0.35;
// A shorter press is a tap, not a hold.
inline constexpr double quickTapThreshold = 0.1;
inline constexpr std::chrono::nanoseconds holdFallback = std::chrono::milliseconds(500);
inline constexpr std::chrono::nanoseconds undoWindow = std::chrono::seconds(5);
} // namespace session_timing

class SessionReducer
{
public:
    // Never fails. The only value it makes is a fresh session identifier for an accepted start.
    static ReducerResult reduce(SessionPhase phase, const SessionEvent& event);

    static std::optional<ReducerResult> reduceCrossCutting(const SessionPhase& phase, const SessionEvent& event);
    static std::optional<ReducerResult> checkStaleSession(const SessionPhase& phase, const SessionEvent& event);

    static ReducerResult reduceIdle(const SessionPhase::Idle& phase, const SessionEvent& event);
    static ReducerResult reduceStarting(const SessionPhase::StartupPhase& phase, const SessionEvent& event);
    static ReducerResult reduceRecording(const SessionPhase::ActivePhase& phase, const SessionEvent& event);
    static ReducerResult reduceHoldStopPending(const SessionPhase::HoldStopPhase& phase, const SessionEvent& event);
    static ReducerResult reduceStopping(const SessionPhase::StoppingPhase& phase, const SessionEvent& event);
    static ReducerResult reduceCancelled(const SessionPhase::CancelledPhase& phase, const SessionEvent& event);
    static ReducerResult reduceCleaningUp(const SessionPhase::CleaningUpPhase& phase, const SessionEvent& event);
};

// The terminal context of a failed launch and of a failed running session.
DictationIdleContext terminalContext(const StartupFailure& failure);
DictationIdleContext terminalContext(const RuntimeFailure& failure);

} // namespace vorela
