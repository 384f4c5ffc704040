#include "Shortcuts/dictation_shortcut_neighbours.h"

#include "Shortcuts/dictation_orchestrator.h"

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
} // namespace

DictationStartupTrace::DictationStartupTrace(QString origin, QDateTime startedAt)
    : m_origin(std::move(origin))
    , m_startedAt(std::move(startedAt))
{
    m_clock.start();
}

void DictationStartupTrace::record(const QString& name, const QDateTime& at)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back({name, double(m_startedAt.msecsTo(at)) / 1000.0});
}

void DictationStartupTrace::mark(const QString& name)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back({name, double(m_clock.nsecsElapsed()) / 1e6});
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
    std::lock_guard lock(currentTraceLock());
    currentTraceSlot() = std::move(trace);
}

} // namespace vorela
