#include "oracle_core/capture_fold.h"

#include <gtest/gtest.h>

namespace oracle_core {
namespace {

template<typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

using E = CaptureEvent;

struct FoldCase
{
    const char* name;
    std::vector<CaptureEvent> events;
    CaptureOutcome outcome;
    std::optional<std::string> finalRegion;
};

CaptureOutcome outcome(LifecycleState state, std::string reason, bool edited, std::optional<std::uint64_t> afterLen,
                       std::uint32_t changes = 0, std::optional<std::uint64_t> first = std::nullopt,
                       std::optional<std::uint64_t> last = std::nullopt)
{
    return {state, std::move(reason), edited, afterLen, first, last, changes};
}

const std::string B = "hello wrld";
const std::string X = "hello world";

class CaptureFoldTest : public testing::TestWithParam<FoldCase>
{
};

TEST_P(CaptureFoldTest, FoldsTheLogIntoItsOutcome)
{
    const FoldCase& c = GetParam();
    const FoldedCapture folded = foldCapture(c.events);
    EXPECT_EQ(folded.outcome, c.outcome);
    EXPECT_EQ(folded.effectiveFinalRegion, c.finalRegion);
    EXPECT_EQ(reduceCapture(c.events), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    NeverArmed, CaptureFoldTest,
    testing::Values(FoldCase{"EmptyLog", {}, outcome(LifecycleState::notArmed, "never_armed", false, {}), {}},
                    FoldCase{"ArmFailed",
                             {E::armFailed(ArmFailReason::baselineNotFound)},
                             outcome(LifecycleState::notArmed, "baseline_not_found", false, {}),
                             {}},
                    FoldCase{"ArmFailedUntrusted",
                             {E::armFailed(ArmFailReason::axUntrusted)},
                             outcome(LifecycleState::notArmed, "ax_untrusted", false, {}),
                             {}},
                    FoldCase{"FinalizedBeforeArm",
                             {E::finalized(FinalizeTrigger::timeout)},
                             outcome(LifecycleState::notArmed, "never_armed", false, {}),
                             {}},
                    FoldCase{"AbortedBeforeArm",
                             {E::aborted(AbortCause::appQuit), E::armed(B, 1, 1)},
                             outcome(LifecycleState::notArmed, "never_armed", false, {}),
                             {}},
                    FoldCase{"SnapshotsBeforeArmAndNoArm",
                             {E::snapshot(X, 100), E::finalized(FinalizeTrigger::manual)},
                             outcome(LifecycleState::notArmed, "never_armed", false, {}),
                             {}}),
    caseName<FoldCase>);

INSTANTIATE_TEST_SUITE_P(
    Finalized, CaptureFoldTest,
    testing::Values(
        FoldCase{"CleanWithoutSnapshots",
                 {E::armed(B, 3, 0), E::finalized(FinalizeTrigger::timeout)},
                 outcome(LifecycleState::completedClean, "timeout", false, 10),
                 B},
        FoldCase{"ChangedAndChangedBack",
                 {E::armed(B, 0, 0), E::snapshot(X, 700), E::snapshot(B, 1500), E::finalized(FinalizeTrigger::manual)},
                 outcome(LifecycleState::completedClean, "manual", false, 10, 2, 700, 1500),
                 B},
        FoldCase{"EditedOnce",
                 {E::armed(B, 0, 0), E::snapshot(B, 500), E::snapshot(X, 1000), E::snapshot(X, 1500),
                  E::finalized(FinalizeTrigger::reArm)},
                 outcome(LifecycleState::emitted, "re_arm", true, 11, 1, 1000, 1000),
                 X},
        // The last tick decides a finalize even when it never settled.
        FoldCase{"LastUnsettledTickDecides",
                 {E::armed(B, 0, 0), E::snapshot(X, 500), E::snapshot("hello world!", 600),
                  E::finalized(FinalizeTrigger::elementGone)},
                 outcome(LifecycleState::emitted, "element_gone", true, 12, 2, 500, 600),
                 "hello world!"},
        FoldCase{
            "SameAsBaselineTicks",
            {E::armed(B, 0, 0), E::snapshot(B, 400), E::snapshot(B, 800), E::finalized(FinalizeTrigger::elementGone)},
            outcome(LifecycleState::completedClean, "element_gone", false, 10),
            B},
        FoldCase{"CapacityEvicted",
                 {E::armed(B, 0, 0), E::finalized(FinalizeTrigger::capacityEvicted)},
                 outcome(LifecycleState::completedClean, "capacity_evicted", false, 10),
                 B},
        FoldCase{"EventsAfterTerminalIgnored",
                 {E::armed(B, 0, 0), E::finalized(FinalizeTrigger::manual), E::snapshot(X, 100),
                  E::aborted(AbortCause::appQuit)},
                 outcome(LifecycleState::completedClean, "manual", false, 10),
                 B},
        FoldCase{"EarlySnapshotAndSecondArmIgnored",
                 {E::snapshot(X, 50), E::armed(B, 0, 0), E::armed(X, 0, 0), E::finalized(FinalizeTrigger::timeout)},
                 outcome(LifecycleState::completedClean, "timeout", false, 10),
                 B},
        // Characters, not bytes: four scalars in nine bytes.
        FoldCase{"AfterLenCountsCharacters",
                 {E::armed(B, 0, 0), E::snapshot("\u00E9\u20AC\U0001F600!", 10), E::finalized(FinalizeTrigger::manual)},
                 outcome(LifecycleState::emitted, "manual", true, 4, 1, 10, 10),
                 "\u00E9\u20AC\U0001F600!"},
        // Compared byte for byte: a decomposed accent is an edit of its precomposed form.
        FoldCase{"NoNormalization",
                 {E::armed("caf\u00E9", 0, 0), E::snapshot("cafe\u0301", 10), E::finalized(FinalizeTrigger::manual)},
                 outcome(LifecycleState::emitted, "manual", true, 5, 1, 10, 10),
                 "cafe\u0301"}),
    caseName<FoldCase>);

INSTANTIATE_TEST_SUITE_P(
    Abnormal, CaptureFoldTest,
    testing::Values(
        FoldCase{"StableEditSurvivesAppQuit",
                 {E::armed(B, 0, 0), E::snapshot(X, 500), E::snapshot(X, 1000), E::aborted(AbortCause::appQuit)},
                 outcome(LifecycleState::emitted, "app_quit", true, 11, 1, 500, 500),
                 X},
        FoldCase{"UnsettledEditIsDropped",
                 {E::armed(B, 0, 0), E::snapshot(X, 500), E::aborted(AbortCause::appQuit)},
                 outcome(LifecycleState::aborted, "app_quit", false, 10, 1, 500, 500),
                 B},
        // A later stable pair replaces an earlier one.
        FoldCase{"LatestStablePairWins",
                 {E::armed(B, 0, 0), E::snapshot(X, 100), E::snapshot(X, 200), E::snapshot("hi", 300),
                  E::snapshot("hi", 400), E::snapshot("h", 500), E::aborted(AbortCause::bookendBreak)},
                 outcome(LifecycleState::emitted, "bookend_break", true, 2, 3, 100, 500),
                 "hi"},
        FoldCase{"StableBaselineIsNoEdit",
                 {E::armed(B, 0, 0), E::snapshot(X, 100), E::snapshot(B, 200), E::snapshot(B, 300),
                  E::aborted(AbortCause::elementDestroyed)},
                 outcome(LifecycleState::aborted, "element_destroyed", false, 10, 2, 100, 200),
                 B},
        FoldCase{"StaleSnapshotAttributesNothing",
                 {E::armed(B, 0, 0), E::snapshot(X, 500), E::snapshot(X, 900), E::aborted(AbortCause::staleSnapshot)},
                 outcome(LifecycleState::aborted, "stale_snapshot", false, 10, 1, 500, 500),
                 B},
        FoldCase{
            "UnattributedRearmAttributesNothing",
            {E::armed(B, 0, 0), E::snapshot(X, 500), E::snapshot(X, 900), E::aborted(AbortCause::unattributedRearm)},
            outcome(LifecycleState::aborted, "unattributed_rearm", false, 10, 1, 500, 500),
            B},
        FoldCase{"MissingTerminalKeepsStableEdit",
                 {E::armed(B, 0, 0), E::snapshot(X, 500), E::snapshot(X, 900)},
                 outcome(LifecycleState::emitted, "missing_terminal", true, 11, 1, 500, 500),
                 X},
        FoldCase{"MissingTerminalClean",
                 {E::armed(B, 0, 0)},
                 outcome(LifecycleState::aborted, "missing_terminal", false, 10),
                 B},
        FoldCase{"ArmFailedAfterArmIsInternalError",
                 {E::armed(B, 0, 0), E::armFailed(ArmFailReason::other)},
                 outcome(LifecycleState::aborted, "internal_error", false, 10),
                 B},
        FoldCase{
            "ArmFailedAfterArmKeepsStableEdit",
            {E::armed(B, 0, 0), E::snapshot(X, 10), E::snapshot(X, 20), E::armFailed(ArmFailReason::baselineNotFound)},
            outcome(LifecycleState::emitted, "internal_error", true, 11, 1, 10, 10),
            X}),
    caseName<FoldCase>);

} // namespace
} // namespace oracle_core
