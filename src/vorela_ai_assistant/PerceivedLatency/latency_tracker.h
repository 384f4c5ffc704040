#pragma once
// Perceived latency: from a read request to the first audible word, and from the end of a
// dictation recording to the delivered transcript. Main thread only.

#include "Foundation/clock.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vorela::readaloud {

struct LatencyResult
{
    qint64 milliseconds = 0;
    bool timedOut = false;

    bool operator==(const LatencyResult&) const = default;
};

// One pending start at most; a completion within the time-out is published in milliseconds.
class LatencyTrackerCore final : public QObject
{
    Q_OBJECT

public:
    using Now = std::function<fdn::ContinuousInstant()>;

    // Without `now`, the default clock's continuous time, read at each call.
    explicit LatencyTrackerCore(fdn::Duration timeout, Now now = {}, QObject* parent = nullptr);

    fdn::Duration timeout() const { return m_timeout; }
    bool isPending() const { return m_startInstant.has_value(); }

    // Replaces a pending start: a measurement runs from the latest one.
    void start();
    // Nothing when no start is pending; each start completes at most once.
    std::optional<LatencyResult> complete();

Q_SIGNALS:
    // Each measurement within the time-out, with its fraction, delivered synchronously.
    void latencySubject(double milliseconds);

private:
    fdn::Duration m_timeout;
    Now m_now;
    std::optional<fdn::ContinuousInstant> m_startInstant;
};

class LatencyTracker final
{
public:
    // Read-request sources whose reads are measured.
    static const QStringList trackedSources;

    explicit LatencyTracker(LatencyTrackerCore::Now now = {});
    LatencyTrackerCore& core() { return m_core; }

private:
    LatencyTrackerCore m_core;
};

class DictationLatencyTracker final : public QObject
{
    Q_OBJECT

public:
    explicit DictationLatencyTracker(LatencyTrackerCore::Now now = {}, QObject* parent = nullptr);
    LatencyTrackerCore& core() { return m_core; }

    // The dictation orchestrator calls this once a start request has passed its checks.
    void notifySessionStarted() { Q_EMIT sessionStartedSubject(); }

Q_SIGNALS:
    void sessionStartedSubject();

private:
    LatencyTrackerCore m_core;
};

} // namespace vorela::readaloud
