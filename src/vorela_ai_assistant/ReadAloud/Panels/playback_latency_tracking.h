#pragma once
// The read-aloud latency tracker as the playback service ends it: at the first audio of a reading.
// Main thread only, like the tracker.

#include "PerceivedLatency/latency_tracker.h"

#include "Playback/playback_services.h"

namespace vorela::readaloud {

class PlaybackLatencyTracking final : public playback::LatencyTracking
{
public:
    explicit PlaybackLatencyTracking(LatencyTrackerCore& core);

    void complete() override;
    LatencyTrackerCore& core() const { return m_core; }

private:
    LatencyTrackerCore& m_core;
};

} // namespace vorela::readaloud
