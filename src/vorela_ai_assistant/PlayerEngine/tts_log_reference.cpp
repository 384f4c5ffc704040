#include "PlayerEngine/tts_log_reference.h"

#include <atomic>
#include <chrono>

namespace vorela::speech {
namespace {
std::atomic<qint64> g_referenceNs{0};
}

void setTtsLogReferenceTime(fdn::ContinuousInstant instant)
{
    g_referenceNs.store(instant.sinceOrigin.count(), std::memory_order_relaxed);
}

fdn::ContinuousInstant ttsLogReferenceTime()
{
    return fdn::ContinuousInstant{fdn::Duration(g_referenceNs.load(std::memory_order_relaxed))};
}

QString ttsLogPrefix(const QString& tag, const fdn::Clock& clock)
{
    const fdn::Duration elapsed = clock.continuousNow() - ttsLogReferenceTime();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return QLatin1Char('[') + tag + QLatin1Char('+') + QString::number(ms) + QLatin1String("ms] ");
}

} // namespace vorela::speech
