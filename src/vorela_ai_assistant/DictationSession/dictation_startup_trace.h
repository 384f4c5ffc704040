#pragma once
// The steps of one dictation start, timed, from the key press to live recording, and the
// labelled stopwatch it runs on. Safe to call from any thread.

#include "Foundation/clock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

// A labelled stopwatch on the clock that keeps counting while the machine sleeps.
struct ParkBenchTimer
{
    QString label;
    fdn::ContinuousInstant start;

    static ParkBenchTimer started(QString label, const fdn::Clock& clock = fdn::defaultClock());
    fdn::Duration elapsed(const fdn::Clock& clock = fdn::defaultClock()) const;
    // Truncated toward zero.
    std::int64_t elapsedMilliseconds(const fdn::Clock& clock = fdn::defaultClock()) const;
};

// Its own lock guards each trace; one process-wide lock guards the pending trace, the one the
// latest shortcut event opened until a start adopts it or it is discarded.
class DictationStartupTrace
{
public:
    struct Entry
    {
        QString label;
        // Seconds from the trace's start; negative for what happened before it.
        double offset = 0;
        // Seconds, for spans only.
        std::optional<double> duration;

        bool operator==(const Entry&) const = default;
    };

    // The clock must outlive the trace.
    explicit DictationStartupTrace(QString origin, const fdn::Clock& clock = fdn::defaultClock());

    const QString& origin() const { return m_origin; }
    const ParkBenchTimer& timer() const { return m_timer; }
    const QDateTime& startedAt() const { return m_startedAt; }

    // A point at the trace's own elapsed time, to the millisecond.
    void mark(const QString& label);
    // A point measured elsewhere, at a calendar time.
    void record(const QString& label, const QDateTime& at);
    // Beginning an open label again restarts it; ending a label that is not open does nothing.
    void beginSpan(const QString& label);
    void endSpan(const QString& label);
    // The multi-line report; renders anew on each call and changes nothing.
    QString complete(const QString& outcome) const;

    bool adopted() const;
    void setAdopted(bool adopted);
    // In insertion order.
    std::vector<Entry> entries() const;

    static std::shared_ptr<DictationStartupTrace> current();
    static void setCurrent(std::shared_ptr<DictationStartupTrace> trace);
    static void clearCurrent();
    // The pending trace when it is younger than `maxAgeSeconds`, else a fresh one with `origin`
    // made pending; adopted either way.
    static std::shared_ptr<DictationStartupTrace> adoptOrStart(const QString& origin, double maxAgeSeconds,
                                                               const fdn::Clock& clock = fdn::defaultClock());
    // Empties the slot only when it still holds `trace` and no start has adopted it.
    static void clearCurrentIfUnadopted(const std::shared_ptr<DictationStartupTrace>& trace);

private:
    double secondsSinceStart(fdn::ContinuousInstant at) const;

    const QString m_origin;
    const fdn::Clock* m_clock;
    const ParkBenchTimer m_timer;
    const QDateTime m_startedAt;
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::map<QString, fdn::ContinuousInstant> m_openSpans;
    bool m_adopted = false;
};

} // namespace vorela
