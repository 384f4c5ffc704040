#include "Shortcuts/dictation_shortcut_neighbours.h"

#include "Shortcuts/dictation_orchestrator.h"

namespace vorela {

QString rawValue(DictationActivationMode mode)
{
    return mode == DictationActivationMode::hold ? QStringLiteral("hold") : QStringLiteral("handsFree");
}

QString DictationState::description() const
{
    switch (m_case) {
    case Case::recording:
        return QStringLiteral("recording");
    case Case::transcribing:
        return QStringLiteral("transcribing");
    case Case::inserting:
        return QStringLiteral("inserting");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    case Case::idle:
        break;
    }
    const char* context = "clean";
    switch (m_idleContext) {
    case IdleContext::error:
        context = "error";
        break;
    case IdleContext::clean:
        context = "clean";
        break;
    case IdleContext::micDisconnected:
        context = "micDisconnected";
        break;
    case IdleContext::clipboardFallback:
        context = "clipboardFallback";
        break;
    case IdleContext::secureInputBlocked:
        context = "secureInputBlocked";
        break;
    case IdleContext::copyOffer:
        context = "copyOffer";
        break;
    case IdleContext::noSpeech:
        context = "noSpeech";
        break;
    }
    return QStringLiteral("idle(DictationFlow.DictationState.IdleContext.") + QLatin1String(context) + QLatin1Char(')');
}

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
