#include "ReadAloud/Panels/playback_latency_tracking.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;

TEST(PlaybackLatencyTrackingTest, TheFirstAudioEndsTheReadRequestsMeasurementOnce)
{
    fdn::ContinuousInstant now{};
    LatencyTrackerCore core(10s, [&now] { return now; });
    PlaybackLatencyTracking tracking(core);
    playback::LatencyTracking& asPlaybackSeesIt = tracking;
    QSignalSpy published(&core, &LatencyTrackerCore::latencySubject);

    asPlaybackSeesIt.complete();
    EXPECT_EQ(published.count(), 0) << "no read request was started";

    core.start();
    now = now + 420ms;
    asPlaybackSeesIt.complete();
    asPlaybackSeesIt.complete();
    ASSERT_EQ(published.count(), 1);
    EXPECT_DOUBLE_EQ(published.at(0).at(0).toDouble(), 420.0);
    EXPECT_FALSE(core.isPending());
}

} // namespace
} // namespace vorela::readaloud
