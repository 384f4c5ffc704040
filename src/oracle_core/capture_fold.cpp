#include "oracle_core/capture_fold.h"

#include "oracle_core/capture_text.h"

#include <variant>

namespace oracle_core {
namespace {

struct FoldState
{
    std::optional<std::string> baseline;
    std::vector<const CaptureEvent::Snapshot*> snapshots;
    // Finalized or Aborted once decided; an arm failure before the arm stays ArmFailed.
    std::optional<std::variant<CaptureEvent::ArmFailed, CaptureEvent::Finalized, CaptureEvent::Aborted>> terminal;
};

FoldState readLog(const std::vector<CaptureEvent>& events)
{
    FoldState state;
    for (const CaptureEvent& event : events) {
        if (state.terminal) {
            break;
        }
        if (const auto* armed = std::get_if<CaptureEvent::Armed>(&event.value)) {
            if (!state.baseline) {
                state.baseline = armed->baseline;
            }
        } else if (const auto* snapshot = std::get_if<CaptureEvent::Snapshot>(&event.value)) {
            if (state.baseline) {
                state.snapshots.push_back(snapshot);
            }
        } else if (const auto* failed = std::get_if<CaptureEvent::ArmFailed>(&event.value)) {
            // An arm failure after the arm is an internal fault of the session, not a failed arm.
            if (state.baseline) {
                state.terminal = CaptureEvent::Aborted{AbortCause::internalError};
            } else {
                state.terminal = *failed;
            }
        } else if (const auto* finalized = std::get_if<CaptureEvent::Finalized>(&event.value)) {
            state.terminal = *finalized;
        } else if (const auto* aborted = std::get_if<CaptureEvent::Aborted>(&event.value)) {
            state.terminal = *aborted;
        }
    }
    return state;
}

FoldedCapture neverArmed(const FoldState& state)
{
    FoldedCapture folded;
    folded.outcome.lifecycleState = LifecycleState::notArmed;
    const auto* failed = state.terminal ? std::get_if<CaptureEvent::ArmFailed>(&*state.terminal) : nullptr;
    folded.outcome.lifecycleReason = std::string(failed ? reasonName(failed->reason) : kNeverArmedReason);
    return folded;
}

} // namespace

FoldedCapture foldCapture(const std::vector<CaptureEvent>& events)
{
    const FoldState state = readLog(events);
    if (!state.baseline) {
        return neverArmed(state);
    }
    const std::string& baseline = *state.baseline;

    FoldedCapture folded;
    CaptureOutcome& outcome = folded.outcome;
    const std::string* previous = &baseline;
    const std::string* stable = nullptr;
    for (std::size_t i = 0; i < state.snapshots.size(); ++i) {
        const CaptureEvent::Snapshot& snapshot = *state.snapshots[i];
        if (snapshot.region != *previous) {
            ++outcome.changeCount;
            outcome.timeToLastChangeMs = snapshot.tMs;
        }
        if (!outcome.timeToFirstChangeMs && snapshot.region != baseline) {
            outcome.timeToFirstChangeMs = snapshot.tMs;
        }
        if (i > 0 && snapshot.region == state.snapshots[i - 1]->region) {
            stable = &snapshot.region;
        }
        previous = &snapshot.region;
    }

    const auto settle = [&](const std::string& region, LifecycleState changed, LifecycleState unchanged) {
        folded.effectiveFinalRegion = region;
        outcome.edited = region != baseline;
        outcome.lifecycleState = outcome.edited ? changed : unchanged;
    };
    // A session that ended abnormally keeps an edit only when the region had settled (two equal
    // consecutive ticks) on something other than the baseline.
    const auto settleOnStable = [&](std::string_view reason) {
        if (stable && *stable != baseline) {
            settle(*stable, LifecycleState::emitted, LifecycleState::emitted);
        } else {
            settle(baseline, LifecycleState::aborted, LifecycleState::aborted);
        }
        outcome.lifecycleReason = std::string(reason);
    };

    if (!state.terminal) {
        settleOnStable(kMissingTerminalReason);
    } else if (const auto* finalized = std::get_if<CaptureEvent::Finalized>(&*state.terminal)) {
        const std::string& last = state.snapshots.empty() ? baseline : state.snapshots.back()->region;
        settle(last, LifecycleState::emitted, LifecycleState::completedClean);
        outcome.lifecycleReason = std::string(reasonName(finalized->trigger));
    } else if (const auto* aborted = std::get_if<CaptureEvent::Aborted>(&*state.terminal)) {
        if (aborted->cause == AbortCause::staleSnapshot || aborted->cause == AbortCause::unattributedRearm) {
            // Ownership of the cached snapshots is unproven: none of them is attributed.
            settle(baseline, LifecycleState::aborted, LifecycleState::aborted);
            outcome.lifecycleReason = std::string(reasonName(aborted->cause));
        } else {
            settleOnStable(reasonName(aborted->cause));
        }
    }
    outcome.afterLen = scalarCount(*folded.effectiveFinalRegion);
    return folded;
}

CaptureOutcome reduceCapture(const std::vector<CaptureEvent>& events)
{
    return foldCapture(events).outcome;
}

} // namespace oracle_core
