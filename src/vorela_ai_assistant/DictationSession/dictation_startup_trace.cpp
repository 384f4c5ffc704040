#include "DictationSession/dictation_startup_trace.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vorela {

namespace {
std::mutex& currentTraceLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<DictationStartupTrace>& currentTraceSlot()
{
    static std::shared_ptr<DictationStartupTrace> slot;
    return slot;
}

double toSeconds(fdn::Duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

ParkBenchTimer ParkBenchTimer::started(QString label, const fdn::Clock& clock)
{
    return {std::move(label), clock.continuousNow()};
}

fdn::Duration ParkBenchTimer::elapsed(const fdn::Clock& clock) const
{
    return clock.continuousNow() - start;
}

std::int64_t ParkBenchTimer::elapsedMilliseconds(const fdn::Clock& clock) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed(clock)).count();
}

// The timer starts before the calendar time is read, as the spans and records measure from them.
DictationStartupTrace::DictationStartupTrace(QString origin, const fdn::Clock& clock)
    : m_origin(std::move(origin))
    , m_clock(&clock)
    , m_timer(ParkBenchTimer::started(m_origin, clock))
    , m_startedAt(clock.wallNow())
    , m_entries{{m_origin, 0.0, std::nullopt}}
{
}

double DictationStartupTrace::secondsSinceStart(fdn::ContinuousInstant at) const
{
    return toSeconds(at - m_timer.start);
}

void DictationStartupTrace::mark(const QString& label)
{
    const double offset = double(m_timer.elapsedMilliseconds(*m_clock)) / 1000.0;
    std::lock_guard lock(m_lock);
    m_entries.push_back({label, offset, std::nullopt});
}

void DictationStartupTrace::record(const QString& label, const QDateTime& at)
{
    const double offset = double(m_startedAt.msecsTo(at)) / 1000.0;
    std::lock_guard lock(m_lock);
    m_entries.push_back({label, offset, std::nullopt});
}

void DictationStartupTrace::beginSpan(const QString& label)
{
    const fdn::ContinuousInstant now = m_clock->continuousNow();
    std::lock_guard lock(m_lock);
    m_openSpans.insert_or_assign(label, now);
}

void DictationStartupTrace::endSpan(const QString& label)
{
    const fdn::ContinuousInstant now = m_clock->continuousNow();
    std::lock_guard lock(m_lock);
    const auto open = m_openSpans.find(label);
    if (open == m_openSpans.end())
        return;
    m_entries.push_back({label, secondsSinceStart(open->second), toSeconds(now - open->second)});
    m_openSpans.erase(open);
}

QString DictationStartupTrace::complete(const QString& outcome) const
{
    const std::int64_t total = m_timer.elapsedMilliseconds(*m_clock);
    std::vector<Entry> sorted = entries();
    // Entries of different threads are ordered by time; equal offsets keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    QStringList lines;
    lines.reserve(qsizetype(sorted.size()) + 1);
    lines << QStringLiteral("DictationStartupTrace origin=%1 outcome=%2 total=%3ms")
                 .arg(m_origin, outcome, QString::asprintf("%.1f", double(total)));
    for (const Entry& entry : sorted) {
        QString line = QString::asprintf("%+9.1fms", entry.offset * 1000.0);
        line += entry.duration ? QString::asprintf(" [%8.1fms]", *entry.duration * 1000.0) : QString(13, u' ');
        line += QStringLiteral("  ") + entry.label;
        lines << line;
    }
    return lines.join(u'\n');
}

bool DictationStartupTrace::adopted() const
{
    std::lock_guard lock(m_lock);
    return m_adopted;
}

void DictationStartupTrace::setAdopted(bool adopted)
{
    std::lock_guard lock(m_lock);
    m_adopted = adopted;
}

std::vector<DictationStartupTrace::Entry> DictationStartupTrace::entries() const
{
    std::lock_guard lock(m_lock);
    return m_entries;
}

std::shared_ptr<DictationStartupTrace> DictationStartupTrace::current()
{
    std::lock_guard lock(currentTraceLock());
    return currentTraceSlot();
}

void DictationStartupTrace::setCurrent(std::shared_ptr<DictationStartupTrace> trace)
{
    std::shared_ptr<DictationStartupTrace> released;
    {
        std::lock_guard lock(currentTraceLock());
        released = std::exchange(currentTraceSlot(), std::move(trace));
    }
}

void DictationStartupTrace::clearCurrent()
{
    setCurrent(nullptr);
}

std::shared_ptr<DictationStartupTrace> DictationStartupTrace::adoptOrStart(const QString& origin, double maxAgeSeconds,
                                                                           const fdn::Clock& clock)
{
    std::shared_ptr<DictationStartupTrace> trace = current();
    // A trace kept from another clock cannot be aged by this one, and its clock may be gone.
    if (!trace || trace->m_clock != &clock
        || double(trace->m_timer.elapsedMilliseconds(clock)) / 1000.0 >= maxAgeSeconds) {
        trace = std::make_shared<DictationStartupTrace>(origin, clock);
        setCurrent(trace);
    }
    trace->setAdopted(true);
    return trace;
}

void DictationStartupTrace::clearCurrentIfUnadopted(const std::shared_ptr<DictationStartupTrace>& trace)
{
    std::shared_ptr<DictationStartupTrace> released;
    std::lock_guard lock(currentTraceLock());
    if (trace && currentTraceSlot() == trace && !trace->adopted())
        released = std::exchange(currentTraceSlot(), nullptr);
}

} // namespace vorela
