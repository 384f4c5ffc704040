#include "ReadAloud/Panels/playback_latency_tracking.h"

namespace vorela::readaloud {

PlaybackLatencyTracking::PlaybackLatencyTracking(LatencyTrackerCore& core) : m_core(core) {}

void PlaybackLatencyTracking::complete()
{
    m_core.complete();
}

} // namespace vorela::readaloud
