#include "oracle_core/capture_poll.h"
#include "oracle_core/engine_setup.h"

#include "oracle_core/tests/capture_poll_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace oracle_core::detail {
namespace {

using namespace std::chrono_literals;
using Obs = TickObservation;
using OK = TickObservation::Kind;

using Sink = poll_testing::RecordingSink;

// Converge answers and watch observations in script order; the last one repeats.
class ScriptedTicks : public PollTicks
{
public:
    std::deque<std::optional<ConvergeOutcome>> converges; // nullopt: throws
    std::deque<Obs> watches;
    // The host's finalize, sent the moment the field is found.
    std::shared_ptr<CommandChannel> finalizeOnMatch;
    int convergeCalls = 0;
    int watchCalls = 0;

    ConvergeOutcome converge(const PollContext&) override
    {
        ++convergeCalls;
        std::optional<ConvergeOutcome> next = converges.front();
        if (converges.size() > 1)
            converges.pop_front();
        if (!next)
            throw std::runtime_error("converge");
        if (finalizeOnMatch && next->kind == ConvergeOutcome::Kind::match)
            finalizeOnMatch->send(FinalizeTrigger::manual);
        return *next;
    }
    Obs watch(const WatchedSource&) override
    {
        ++watchCalls;
        Obs next = watches.front();
        if (watches.size() > 1)
            watches.pop_front();
        if (next.kind == OK::failed)
            throw std::runtime_error("watch");
        return next;
    }
};

ConvergeOutcome match()
{
    return {ConvergeOutcome::Kind::match, WatchedSource{}};
}
ConvergeOutcome noMatch()
{
    return {ConvergeOutcome::Kind::noMatch, std::nullopt};
}
Obs region(std::string text)
{
    return {OK::region, std::move(text), false};
}
Obs seen(OK kind, bool invalid = false)
{
    return {kind, {}, invalid};
}

constexpr PollTiming fast{40ms, 5ms};

struct PollRun
{
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    std::shared_ptr<CaptureSession> session;
    PollContext context;

    explicit PollRun(std::chrono::milliseconds window = 200ms)
    {
        session = std::make_shared<CaptureSession>(CaptureHeader{}, "teh cat", "I saw ", ".", sink);
        context.prefix = "I saw ";
        context.suffix = ".";
        context.window = window;
    }
    CaptureOutcome only() const
    {
        EXPECT_EQ(sink->rows.size(), 1u);
        return sink->rows.empty() ? CaptureOutcome{} : sink->rows[0].outcome;
    }
};

TEST(CapturePoll, ConvergeEndsAsTheFieldAndTrustDecide)
{
    struct Case
    {
        const char* name;
        std::deque<std::optional<ConvergeOutcome>> converges;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"never matches", {noMatch()}, "baseline_not_found"},
        {"untrusted", {ConvergeOutcome{ConvergeOutcome::Kind::untrusted, {}}}, "ax_untrusted"},
        {"tick fails", {std::nullopt}, "other"},
    };
    for (const Case& c : cases) {
        PollRun run;
        ScriptedTicks ticks;
        ticks.converges = c.converges;
        runPoll(run.session, run.context, ticks, fast);
        const CaptureOutcome outcome = run.only();
        EXPECT_EQ(outcome.lifecycleState, LifecycleState::notArmed) << c.name;
        EXPECT_EQ(outcome.lifecycleReason, c.reason) << c.name;
    }
}

TEST(CapturePoll, ALateMatchArmsAndTheWindowEndFinalizesWithItsLength)
{
    PollRun run(60ms);
    ScriptedTicks ticks;
    ticks.converges = {noMatch(), noMatch(), match()};
    ticks.watches = {region("teh cat"), region("the cat"), region("the cat")};
    runPoll(run.session, run.context, ticks, fast);
    EXPECT_EQ(ticks.convergeCalls, 3);
    const CaptureOutcome outcome = run.only();
    EXPECT_EQ(outcome.lifecycleState, LifecycleState::emitted);
    EXPECT_EQ(outcome.lifecycleReason, "timeout");
    EXPECT_EQ(run.sink->pairs, std::vector<std::string>{"the cat"});
    // The first region is always delivered, repeats only once.
    EXPECT_EQ(run.sink->live, (std::vector<std::string>{"teh cat", "the cat"}));
    const std::vector<CaptureEvent> events = run.session->events();
    ASSERT_FALSE(events.empty());
    const auto* last = std::get_if<CaptureEvent::Snapshot>(&events.back().value);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->tMs, 60u);
}

TEST(CapturePoll, WatchObservationsDecideTheTerminal)
{
    struct Case
    {
        const char* name;
        std::deque<Obs> watches;
        LifecycleState state;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"app gone", {region("the cat"), region("the cat"), seen(OK::appGone)}, LifecycleState::emitted, "app_quit"},
        {"value gone", {seen(OK::valueGone)}, LifecycleState::completedClean, "element_gone"},
        {"value gone after broken bookends",
         {seen(OK::bookendMissing), seen(OK::valueGone)},
         LifecycleState::aborted,
         "bookend_break"},
        {"invalid element at once", {seen(OK::readError, true)}, LifecycleState::aborted, "element_destroyed"},
        {"three read errors",
         {seen(OK::readError), seen(OK::readError), seen(OK::readError)},
         LifecycleState::aborted,
         "element_destroyed"},
        {"oversized drops the edit",
         {region("x"), region("x"), seen(OK::oversized)},
         LifecycleState::aborted,
         "internal_error"},
        {"failed tick keeps a stable edit",
         {region("x"), region("x"), seen(OK::failed)},
         LifecycleState::emitted,
         "internal_error"},
    };
    for (const Case& c : cases) {
        PollRun run(5s);
        ScriptedTicks ticks;
        ticks.converges = {match()};
        ticks.watches = c.watches;
        runPoll(run.session, run.context, ticks, fast);
        const CaptureOutcome outcome = run.only();
        EXPECT_EQ(outcome.lifecycleState, c.state) << c.name;
        EXPECT_EQ(outcome.lifecycleReason, c.reason) << c.name;
    }
}

TEST(CapturePoll, TwoReadErrorsAndAGoodReadDoNotEndTheSession)
{
    PollRun run(80ms);
    ScriptedTicks ticks;
    ticks.converges = {match()};
    ticks.watches = {seen(OK::readError), seen(OK::readError), region("teh cat"),
                     seen(OK::readError), seen(OK::readError), region("teh cat")};
    runPoll(run.session, run.context, ticks, fast);
    EXPECT_EQ(run.only().lifecycleReason, "timeout");
}

TEST(CapturePoll, AFinalizeTakesOneFinalRead)
{
    struct Case
    {
        const char* name;
        Obs final;
        LifecycleState state;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"region", region("the cat"), LifecycleState::emitted, "manual"},
        {"skipped", seen(OK::skipped), LifecycleState::completedClean, "manual"},
        {"bookends missing", seen(OK::bookendMissing), LifecycleState::aborted, "bookend_break"},
        {"value gone", seen(OK::valueGone), LifecycleState::completedClean, "element_gone"},
        {"read error", seen(OK::readError), LifecycleState::aborted, "element_destroyed"},
        {"app gone", seen(OK::appGone), LifecycleState::aborted, "app_quit"},
    };
    for (const Case& c : cases) {
        PollRun run(5s);
        ScriptedTicks ticks;
        ticks.converges = {match()};
        ticks.watches = {c.final};
        ticks.finalizeOnMatch = run.session->commands();
        // The trigger waits before the first watch tick: the finish's read is the only one.
        runPoll(run.session, run.context, ticks, fast);
        EXPECT_EQ(ticks.watchCalls, 1) << c.name;
        const CaptureOutcome outcome = run.only();
        EXPECT_EQ(outcome.lifecycleState, c.state) << c.name;
        EXPECT_EQ(outcome.lifecycleReason, c.reason) << c.name;
    }
}

TEST(CapturePoll, AFinalizeWhileConvergingIsNeverArmed)
{
    PollRun run;
    ScriptedTicks ticks;
    ticks.converges = {noMatch()};
    run.session->commands()->send(FinalizeTrigger::reArm);
    runPoll(run.session, run.context, ticks, PollTiming{5s, 5ms});
    EXPECT_EQ(run.only().lifecycleReason, "never_armed");
}

TEST(CapturePoll, AnAbortFromTheHostStopsThePollWithoutASecondRow)
{
    PollRun run(10s);
    auto ticks = std::make_shared<ScriptedTicks>();
    ticks->converges = {match()};
    ticks->watches = {region("the cat")};
    const PollStarter start = pollThreadStarter(ticks, fast);
    ASSERT_TRUE(start(run.session, run.context));
    std::this_thread::sleep_for(30ms);
    run.session->recordTerminal(CaptureEvent::aborted(AbortCause::appQuit), true);
    std::this_thread::sleep_for(30ms);
    std::lock_guard lock(run.sink->mutex);
    ASSERT_EQ(run.sink->rows.size(), 1u);
    EXPECT_EQ(run.sink->rows[0].outcome.lifecycleState, LifecycleState::aborted);
    EXPECT_TRUE(run.sink->pairs.empty());
}

TEST(CapturePoll, AReleasedHandleStillEndsAtTheWindow)
{
    PollRun run(40ms);
    ScriptedTicks ticks;
    ticks.converges = {match()};
    ticks.watches = {region("teh cat")};
    run.session->commands()->closeSender();
    runPoll(run.session, run.context, ticks, fast);
    EXPECT_EQ(run.only().lifecycleReason, "timeout");
}

TEST(CapturePollDeathTest, TheEndOfTheProcessStopsWatchingThreadsWithoutARow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child: the stop holds for the rest of the process.
    EXPECT_EXIT(
        {
            PollRun run(60s);
            auto ticks = std::make_shared<ScriptedTicks>();
            ticks->converges = {match()};
            ticks->watches = {region("the cat")};
            const PollStarter start = pollThreadStarter(ticks, PollTiming{5s, 20ms});
            if (!start(run.session, run.context))
                std::_Exit(2);
            const auto watching = [&] {
                std::lock_guard lock(run.sink->mutex);
                return !run.sink->live.empty();
            };
            for (int i = 0; i < 500 && !watching(); ++i)
                std::this_thread::sleep_for(10ms);
            if (!watching())
                std::_Exit(3);
            const bool stopped = stopCapturePollThreads(2s);
            std::lock_guard lock(run.sink->mutex);
            std::_Exit(stopped && run.sink->rows.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace oracle_core::detail
