#include "PerceivedLatency/latency_tracker.h"

#include <QStringList>

#include <cmath>

namespace vorela::readaloud {

using namespace std::chrono_literals;

LatencyTrackerCore::LatencyTrackerCore(fdn::Duration timeout, Now now, QObject* parent)
    : QObject(parent)
    , m_timeout(timeout)
    , m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return fdn::defaultClock().continuousNow(); };
}

void LatencyTrackerCore::start()
{
    m_startInstant = m_now();
}

std::optional<LatencyResult> LatencyTrackerCore::complete()
{
    if (!m_startInstant)
        return std::nullopt;
    const fdn::ContinuousInstant started = *m_startInstant;
    m_startInstant.reset();
    const fdn::Duration elapsed = m_now() - started;
    if (elapsed > m_timeout)
        return LatencyResult{std::chrono::duration_cast<std::chrono::milliseconds>(m_timeout).count(), true};
    const double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
    Q_EMIT latencySubject(milliseconds);
    return LatencyResult{static_cast<qint64>(std::llround(milliseconds)), false};
}

const QStringList LatencyTracker::trackedSources{QStringLiteral("play")};

LatencyTracker::LatencyTracker(LatencyTrackerCore::Now now) : m_core(15s, std::move(now)) {}

DictationLatencyTracker::DictationLatencyTracker(LatencyTrackerCore::Now now, QObject* parent)
    : QObject(parent)
    , m_core(60s, std::move(now))
{
}

} // namespace vorela::readaloud
