#include "oracle_core/capture_session.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace oracle_core::detail {
namespace {

constexpr std::int32_t ownPid = 4242;
constexpr std::int32_t targetPid = 5151;

// Every delivery in arrival order.
class RecordingSink : public CaptureSink
{
public:
    struct Pair
    {
        std::string baseline;
        std::string edited;
        std::optional<std::string> serverSessionId;
        bool operator==(const Pair&) const = default;
    };
    using Delivery = std::variant<CaptureRow, Pair>;

    bool onRow(const CaptureRow& row) override
    {
        std::lock_guard lock(mutex);
        deliveries.emplace_back(row);
        if (throwOnRow)
            throw std::runtime_error("row");
        return answer;
    }
    void onEditPair(const std::string& baseline, const std::string& edited,
                    const std::optional<std::string>& serverSessionId) override
    {
        std::lock_guard lock(mutex);
        deliveries.emplace_back(Pair{baseline, edited, serverSessionId});
        if (throwOnPair)
            throw std::runtime_error("pair");
    }
    void onLiveEdit(const std::string&) override {}

    std::vector<CaptureRow> rows() const
    {
        std::lock_guard lock(mutex);
        std::vector<CaptureRow> found;
        for (const Delivery& d : deliveries) {
            if (const auto* row = std::get_if<CaptureRow>(&d))
                found.push_back(*row);
        }
        return found;
    }
    std::vector<Pair> pairs() const
    {
        std::lock_guard lock(mutex);
        std::vector<Pair> found;
        for (const Delivery& d : deliveries) {
            if (const auto* pair = std::get_if<Pair>(&d))
                found.push_back(*pair);
        }
        return found;
    }

    mutable std::mutex mutex;
    std::vector<Delivery> deliveries;
    bool answer = true;
    bool throwOnRow = false;
    bool throwOnPair = false;
};

CaptureHeader header(std::string id)
{
    CaptureHeader h;
    h.captureId = std::move(id);
    h.clientSessionId = "client";
    h.serverSessionId = "server";
    return h;
}

CaptureArmWitness witness(std::string prefix, std::string inserted, std::string suffix)
{
    CaptureArmWitness w;
    w.prefix = std::move(prefix);
    w.inserted = std::move(inserted);
    w.suffix = std::move(suffix);
    w.expectedPid = targetPid;
    return w;
}

// Stands in for the poll thread: keeps what it was given and starts nothing.
struct FakePoll
{
    std::vector<std::shared_ptr<CaptureSession>> sessions;
    std::vector<PollContext> contexts;
    bool starts = true;

    PollStarter starter()
    {
        return [this](std::shared_ptr<CaptureSession> session, PollContext context) {
            sessions.push_back(std::move(session));
            contexts.push_back(std::move(context));
            return starts;
        };
    }
};

class CaptureSessionTest : public testing::Test
{
protected:
    std::shared_ptr<CaptureHandle> arm(const CaptureArmWitness& w,
                                       const std::shared_ptr<CaptureHandle>& predecessor = {},
                                       std::uint64_t timeoutMs = 45'000, std::string id = "c1")
    {
        return armSession(header(std::move(id)), w, timeoutMs, predecessor, sink, poll.starter(), ownPid);
    }

    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    FakePoll poll;
};

TEST_F(CaptureSessionTest, AnOwnerThatMustNotBeWatchedFailsBeforeAnyWork)
{
    for (const std::int32_t pid : {0, -1, ownPid}) {
        sink->deliveries.clear();
        CaptureArmWitness w = witness("a ", "b", " c");
        w.expectedPid = pid;
        EXPECT_FALSE(arm(w)) << pid;
        ASSERT_EQ(sink->rows().size(), 1u) << pid;
        EXPECT_EQ(sink->rows()[0].outcome.lifecycleState, LifecycleState::notArmed);
        EXPECT_EQ(sink->rows()[0].outcome.lifecycleReason, "ownership_mismatch");
        EXPECT_EQ(sink->rows()[0].header.captureId, "c1");
    }
    EXPECT_TRUE(poll.sessions.empty());
}

TEST_F(CaptureSessionTest, AnInvalidWitnessAbortsAWatchingPredecessorFirst)
{
    const auto older = arm(witness("Hi ", "there", "!"), {}, 45'000, "older");
    ASSERT_TRUE(older);
    const std::shared_ptr<CaptureSession> watched = poll.sessions.at(0);
    watched->append(CaptureEvent::armed("there", 3, 1));
    watched->append(CaptureEvent::snapshot("their", 100));
    watched->append(CaptureEvent::snapshot("their", 200));

    EXPECT_FALSE(arm(witness("Hi their!", "", ""), older, 45'000, "newer"));
    const std::vector<CaptureRow> rows = sink->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].header.captureId, "older");
    EXPECT_EQ(rows[0].outcome.lifecycleState, LifecycleState::aborted);
    EXPECT_EQ(rows[0].outcome.lifecycleReason, "unattributed_rearm");
    EXPECT_FALSE(rows[0].outcome.edited);
    EXPECT_EQ(rows[1].header.captureId, "newer");
    EXPECT_EQ(rows[1].outcome.lifecycleReason, "baseline_not_found");
    EXPECT_TRUE(sink->pairs().empty());
    EXPECT_EQ(poll.sessions.size(), 1u);
}

TEST_F(CaptureSessionTest, TheSizeCapCountsUtf16UnitsOfBothPrePasteForms)
{
    struct Case
    {
        const char* name;
        CaptureArmWitness witness;
        bool arms;
    };
    const std::string half(500'000, 'a');
    CaptureArmWitness longReplaced = witness("x", "y", "z");
    longReplaced.replaced = std::string(1'000'000, 'r');
    std::string emoji;
    for (int i = 0; i < 249'999; ++i)
        emoji += "\U0001F600";
    const std::vector<Case> cases = {
        {"exactly the cap", witness(half, std::string(499'999, 'b'), "c"), true},
        {"one unit more", witness(half, std::string(500'000, 'b'), "c"), false},
        {"emoji count two", witness(half, emoji, "cc"), true},
        {"emoji one more", witness(half, emoji, "ccc"), false},
        {"long replaced", longReplaced, false},
    };
    for (const Case& c : cases) {
        sink->deliveries.clear();
        const bool armed = arm(c.witness) != nullptr;
        EXPECT_EQ(armed, c.arms) << c.name;
        if (!c.arms) {
            ASSERT_EQ(sink->rows().size(), 1u) << c.name;
            EXPECT_EQ(sink->rows()[0].outcome.lifecycleReason, "baseline_not_found") << c.name;
        }
    }
}

TEST_F(CaptureSessionTest, TheWindowIsClampedAndTheTargetNormalized)
{
    const std::vector<std::pair<std::uint64_t, std::int64_t>> windows = {
        {0, 30'000}, {5'000, 30'000}, {45'000, 45'000}, {600'000, 120'000}};
    for (const auto& [given, window] : windows)
        EXPECT_EQ(clampedWindow(given).count(), window) << given;

    CaptureArmWitness w = witness("Caf\u00e9\u00a0", "ne\u0301e", "\r\n");
    w.elementHint = 77;
    w.valueSource = CaptureValueSourceKind::scoped;
    ASSERT_TRUE(arm(w, {}, 600'000));
    ASSERT_EQ(poll.contexts.size(), 1u);
    EXPECT_EQ(poll.contexts[0].targetValue, "Caf\u00e9 n\u00e9e\n");
    EXPECT_EQ(poll.contexts[0].window.count(), 120'000);
    EXPECT_EQ(poll.contexts[0].expectedPid, targetPid);
    EXPECT_EQ(poll.contexts[0].elementHint, 77u);
    EXPECT_EQ(poll.contexts[0].valueSource, CaptureValueSourceKind::scoped);
    EXPECT_TRUE(sink->rows().empty());
}

struct PredecessorCase
{
    const char* name;
    bool armed;
    std::vector<CaptureEvent> observed;
    std::string newPrePaste;
    LifecycleState state;
    std::string reason;
    std::optional<std::string> edited;
    std::optional<std::uint64_t> firstChange;
};

class PredecessorTest : public CaptureSessionTest, public testing::WithParamInterface<PredecessorCase>
{
};

TEST_P(PredecessorTest, TheLastWriterEndsTheOlderSession)
{
    const PredecessorCase& c = GetParam();
    const auto older = arm(witness("Dear Ann, ", "see you", ". Bob"), {}, 45'000, "older");
    ASSERT_TRUE(older);
    const std::shared_ptr<CaptureSession> session = poll.sessions.at(0);
    if (c.armed)
        session->append(CaptureEvent::armed("see you", 10, 5));
    for (const CaptureEvent& event : c.observed)
        session->append(event);

    ASSERT_TRUE(arm(witness(c.newPrePaste, "again", ""), older, 45'000, "newer"));
    const std::vector<CaptureRow> rows = sink->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].header.captureId, "older");
    EXPECT_EQ(rows[0].outcome.lifecycleState, c.state);
    EXPECT_EQ(rows[0].outcome.lifecycleReason, c.reason);
    EXPECT_EQ(rows[0].outcome.timeToFirstChangeMs, c.firstChange);
    const std::vector<RecordingSink::Pair> pairs = sink->pairs();
    if (c.edited) {
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0], (RecordingSink::Pair{"see you", *c.edited, "server"}));
    } else {
        EXPECT_TRUE(pairs.empty());
    }
    // Ended once: later calls on the handle deliver nothing.
    captureAbort(older, AbortCause::appQuit);
    captureFinalize(older, FinalizeTrigger::manual);
    EXPECT_EQ(sink->rows().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PredecessorTest,
    testing::Values(PredecessorCase{"ArmedEdited",
                                    true,
                                    {CaptureEvent::snapshot("see you soon", 700)},
                                    "Dear Ann, see you soon. Bob",
                                    LifecycleState::emitted,
                                    "re_arm",
                                    "see you soon",
                                    700},
                    PredecessorCase{"ArmedUnchanged",
                                    true,
                                    {},
                                    "Dear Ann, see you. Bob",
                                    LifecycleState::completedClean,
                                    "re_arm",
                                    std::nullopt,
                                    std::nullopt},
                    PredecessorCase{"ConvergingSame",
                                    false,
                                    {},
                                    "Dear Ann, see you. Bob",
                                    LifecycleState::completedClean,
                                    "re_arm",
                                    std::nullopt,
                                    std::nullopt},
                    // Equal only under normalization: the located text is the edit, with no moment of change.
                    PredecessorCase{"ConvergingSameOnlyNormalized",
                                    false,
                                    {},
                                    "Dear Ann, see\u00a0you. Bob",
                                    LifecycleState::emitted,
                                    "re_arm",
                                    "see\u00a0you",
                                    std::nullopt},
                    PredecessorCase{"ConvergingDifferent",
                                    false,
                                    {},
                                    "Dear Ann, bye. Bob",
                                    LifecycleState::notArmed,
                                    "never_armed",
                                    std::nullopt,
                                    std::nullopt},
                    PredecessorCase{
                        "ArmedBookendsGone",
                        true,
                        {CaptureEvent::snapshot("see you soon", 700), CaptureEvent::snapshot("see you soon", 800)},
                        "Hello Ann, see you soon. Bob",
                        LifecycleState::aborted,
                        "unattributed_rearm",
                        std::nullopt,
                        std::nullopt},
                    PredecessorCase{"ConvergingBookendsGone",
                                    false,
                                    {},
                                    "something else",
                                    LifecycleState::notArmed,
                                    "never_armed",
                                    std::nullopt,
                                    std::nullopt}),
    [](const testing::TestParamInfo<PredecessorCase>& param) { return std::string(param.param.name); });

TEST_F(CaptureSessionTest, AbortAttributesNoCachedTextAndEndsOnce)
{
    const auto handle = arm(witness("a ", "b", " c"));
    ASSERT_TRUE(handle);
    const std::shared_ptr<CaptureSession> session = poll.sessions.at(0);
    session->append(CaptureEvent::armed("b", 2, 2));
    session->append(CaptureEvent::snapshot("bee", 100));
    session->append(CaptureEvent::snapshot("bee", 200));

    captureAbort(handle, AbortCause::appQuit);
    captureAbort(handle, AbortCause::bookendBreak);
    captureFinalize(handle, FinalizeTrigger::manual);
    ASSERT_EQ(sink->rows().size(), 1u);
    EXPECT_EQ(sink->rows()[0].outcome.lifecycleState, LifecycleState::aborted);
    EXPECT_EQ(sink->rows()[0].outcome.lifecycleReason, "app_quit");
    EXPECT_FALSE(sink->rows()[0].outcome.edited);
    EXPECT_TRUE(sink->pairs().empty());
    EXPECT_FALSE(session->append(CaptureEvent::snapshot("late", 300)));
}

TEST_F(CaptureSessionTest, FinalizeGoesToThePollThreadOrIsRecordedOnceItHasEnded)
{
    const auto handle = arm(witness("a ", "b", " c"));
    ASSERT_TRUE(handle);
    const std::shared_ptr<CaptureSession> session = poll.sessions.at(0);
    session->append(CaptureEvent::armed("b", 2, 2));
    session->append(CaptureEvent::snapshot("bee", 100));

    captureFinalize(handle, FinalizeTrigger::manual);
    EXPECT_TRUE(sink->rows().empty());
    EXPECT_EQ(session->commands()->receive(std::chrono::milliseconds(0)), FinalizeTrigger::manual);

    session->commands()->closeReceiver();
    captureFinalize(handle, FinalizeTrigger::timeout);
    captureFinalize(handle, FinalizeTrigger::manual);
    ASSERT_EQ(sink->rows().size(), 1u);
    EXPECT_EQ(sink->rows()[0].outcome.lifecycleState, LifecycleState::emitted);
    EXPECT_EQ(sink->rows()[0].outcome.lifecycleReason, "timeout");
    EXPECT_EQ(sink->pairs(), (std::vector<RecordingSink::Pair>{{"b", "bee", "server"}}));
}

TEST_F(CaptureSessionTest, ReleasingTheHandleClosesItsCommandsButEndsNothing)
{
    auto handle = arm(witness("a ", "b", " c"));
    ASSERT_TRUE(handle);
    const std::shared_ptr<CaptureSession> session = poll.sessions.at(0);
    handle.reset();
    EXPECT_TRUE(session->commands()->isSenderClosed());
    EXPECT_FALSE(session->hasTerminal());
    EXPECT_TRUE(sink->rows().empty());
}

TEST_F(CaptureSessionTest, APollThreadThatCannotStartLeavesANeverArmedRow)
{
    poll.starts = false;
    EXPECT_FALSE(arm(witness("a ", "b", " c")));
    PollStarter none;
    EXPECT_FALSE(armSession(header("c2"), witness("a ", "b", " c"), 0, {}, sink, none, ownPid));
    const std::vector<CaptureRow> rows = sink->rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const CaptureRow& row : rows) {
        EXPECT_EQ(row.outcome.lifecycleState, LifecycleState::notArmed);
        EXPECT_EQ(row.outcome.lifecycleReason, "never_armed");
    }
}

TEST_F(CaptureSessionTest, FailuresEscapingTheSinkAreContained)
{
    sink->throwOnRow = true;
    sink->throwOnPair = true;
    const auto handle = arm(witness("a ", "b", " c"));
    ASSERT_TRUE(handle);
    const std::shared_ptr<CaptureSession> session = poll.sessions.at(0);
    session->append(CaptureEvent::armed("b", 2, 2));
    EXPECT_TRUE(session->recordTerminal(CaptureEvent::finalized(FinalizeTrigger::manual), false,
                                        CaptureEvent::Snapshot{"bee", 50}));
    EXPECT_EQ(session->rowPersisted(), false);
    // The edit pair went out regardless of the row's answer.
    EXPECT_EQ(sink->pairs().size(), 1u);

    sink->throwOnRow = false;
    sink->answer = true;
    const auto other = arm(witness("a ", "b", " c"), {}, 45'000, "c2");
    poll.sessions.at(1)->recordTerminal(CaptureEvent::aborted(AbortCause::appQuit), true);
    EXPECT_EQ(poll.sessions.at(1)->rowPersisted(), true);
}

TEST_F(CaptureSessionTest, AnAbortRacingThePollThreadsTerminalDeliversOneRow)
{
    for (int round = 0; round < 200; ++round) {
        auto local = std::make_shared<RecordingSink>();
        FakePoll racePoll;
        const auto handle = armSession(header("race"), witness("a ", "b", " c"), 45'000, {}, local, racePoll.starter(),
                                       ownPid);
        ASSERT_TRUE(handle);
        const std::shared_ptr<CaptureSession> session = racePoll.sessions.at(0);
        session->append(CaptureEvent::armed("b", 2, 2));
        std::thread poller(
            [session] { session->recordTerminal(CaptureEvent::finalized(FinalizeTrigger::timeout), false); });
        captureAbort(handle, AbortCause::appQuit);
        poller.join();
        ASSERT_EQ(local->rows().size(), 1u) << round;
    }
}

} // namespace
} // namespace oracle_core::detail
