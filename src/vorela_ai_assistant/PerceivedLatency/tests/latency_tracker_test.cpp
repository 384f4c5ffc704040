#include "PerceivedLatency/latency_tracker.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <deque>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;

// A `now` that answers the given instants in turn (milliseconds from an origin).
struct ScriptedNow
{
    std::shared_ptr<std::deque<double>> instants = std::make_shared<std::deque<double>>();

    LatencyTrackerCore::Now function() const
    {
        return [instants = instants] {
            const double ms = instants->front();
            instants->pop_front();
            return fdn::ContinuousInstant{
                std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double, std::milli>(ms))};
        };
    }
};

TEST(LatencyTrackerCoreTest, CompletingWithoutAPendingStartGivesNothingAndPublishesNothing)
{
    ScriptedNow now;
    *now.instants = {0, 100};
    LatencyTrackerCore core(15s, now.function());
    QSignalSpy published(&core, &LatencyTrackerCore::latencySubject);

    EXPECT_EQ(core.complete(), std::nullopt);
    core.start();
    EXPECT_TRUE(core.complete().has_value());
    EXPECT_EQ(core.complete(), std::nullopt) << "each start completes at most once";
    EXPECT_EQ(published.count(), 1);
}

struct MeasureCase
{
    const char* name;
    fdn::Duration timeout;
    std::vector<double> startsMs; // each start() reads one instant
    double completeMs;
    std::optional<double> published;
    LatencyResult result;
};

class LatencyMeasureTest : public ::testing::TestWithParam<MeasureCase>
{
};

TEST_P(LatencyMeasureTest, MeasuresFromTheLatestStart)
{
    const MeasureCase& c = GetParam();
    ScriptedNow now;
    for (double start : c.startsMs)
        now.instants->push_back(start);
    now.instants->push_back(c.completeMs);
    LatencyTrackerCore core(c.timeout, now.function());
    QSignalSpy published(&core, &LatencyTrackerCore::latencySubject);

    for (std::size_t i = 0; i < c.startsMs.size(); ++i)
        core.start();
    const std::optional<LatencyResult> result = core.complete();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.result);
    if (c.published) {
        ASSERT_EQ(published.count(), 1);
        EXPECT_NEAR(published.at(0).at(0).toDouble(), *c.published, 1e-6);
    } else {
        EXPECT_EQ(published.count(), 0);
    }
    EXPECT_FALSE(core.isPending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatencyMeasureTest,
    ::testing::Values(MeasureCase{"quarterSecond", 15s, {1000}, 1250, 250.0, {250, false}},
                      MeasureCase{"fractionRoundsHalfAway", 15s, {0}, 842.6, 842.6, {843, false}},
                      MeasureCase{"halfRoundsUp", 15s, {0}, 10.5, 10.5, {11, false}},
                      MeasureCase{"exactlyTheTimeOutCounts", 15s, {0}, 15000, 15000.0, {15000, false}},
                      MeasureCase{"pastTheTimeOut", 15s, {0}, 15000.001, std::nullopt, {15000, true}},
                      MeasureCase{"dictationPastItsTimeOut", 60s, {0}, 61000, std::nullopt, {60000, true}},
                      MeasureCase{"secondStartWins", 15s, {0, 400}, 500, 100.0, {100, false}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LatencyTrackerTest, ReadAloudAndDictationTrackersUseTheirTimeOuts)
{
    EXPECT_EQ(LatencyTracker().core().timeout(), 15s);
    EXPECT_EQ(DictationLatencyTracker().core().timeout(), 60s);
    EXPECT_EQ(LatencyTracker::trackedSources, QStringList{QStringLiteral("play")});
}

class FakeClockLatencyTest : public fdn::testing::FakeClockTest
{
};

TEST_F(FakeClockLatencyTest, AnUncompletedStartTimesOutAtTheNextFirstAudio)
{
    LatencyTracker tracker{[this] { return clock.continuousNow(); }};
    QSignalSpy published(&tracker.core(), &LatencyTrackerCore::latencySubject);

    tracker.core().start();
    clock.advance(16s); // the read failed before any audio; the next reading's first audio completes it
    const std::optional<LatencyResult> late = tracker.core().complete();
    tracker.core().start();
    clock.advance(120ms);
    const std::optional<LatencyResult> next = tracker.core().complete();

    EXPECT_EQ(late, (LatencyResult{15000, true}));
    EXPECT_EQ(next, (LatencyResult{120, false}));
    ASSERT_EQ(published.count(), 1);
    EXPECT_DOUBLE_EQ(published.at(0).at(0).toDouble(), 120.0);
}

} // namespace
} // namespace vorela::readaloud
