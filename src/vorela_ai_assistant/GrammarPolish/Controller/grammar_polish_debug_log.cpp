#include "GrammarPolish/Controller/grammar_polish_debug_log.h"

#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace vorela::grammarpolish {

bool GrammarPolishDebugHUDActivation::isEnabled() const
{
    std::lock_guard lock(m_lock);
    return m_storage;
}

void GrammarPolishDebugHUDActivation::setEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    m_storage = enabled;
}

void GrammarPolishDebugLog::record(Kind kind, const QString& title, const QString& detail, bool isDestructive)
{
    Entry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), kind, title, detail, isDestructive};
    if (m_transcript) {
        const QString line = entry.at.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + fdn::rawValue(kind)
            + (isDestructive ? QStringLiteral(" ! ") : QStringLiteral(" ")) + title + QStringLiteral(": ") + detail
            + QLatin1Char('\n');
        m_transcript->write(line.toUtf8());
        m_transcript->flush();
    }
    m_entries.append(std::move(entry));
    if (m_entries.size() > maximumEntries)
        m_entries.remove(0, m_entries.size() - maximumEntries);
    Q_EMIT entriesChanged();
}

bool GrammarPolishDebugLog::openTranscript(const QString& path)
{
    closeTranscript();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    m_transcript = std::move(file);
    return true;
}

void GrammarPolishDebugLog::closeTranscript()
{
    m_transcript.reset();
}

GrammarPolishDebugAnalyticsTee::GrammarPolishDebugAnalyticsTee(
    std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> wrapped,
    std::shared_ptr<GrammarPolishDebugLog> log)
    : m_wrapped(std::move(wrapped))
    , m_log(std::move(log))
{
}

// The log is the main thread's: a call from elsewhere is carried over to it.
void GrammarPolishDebugAnalyticsTee::recordAnalytics(const QString& title, const QString& detail)
{
    if (QThread::currentThread() == m_log->thread()) {
        m_log->record(GrammarPolishDebugLog::Kind::analytics, title, detail);
        return;
    }
    QMetaObject::invokeMethod(
        m_log.get(),
        [log = std::weak_ptr<GrammarPolishDebugLog>(m_log), title, detail] {
        if (const auto kept = log.lock())
            kept->record(GrammarPolishDebugLog::Kind::analytics, title, detail);
        },
        Qt::QueuedConnection);
}

void GrammarPolishDebugAnalyticsTee::track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event)
{
    m_wrapped->track(event);
    QStringList properties;
    for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it)
        properties.append(it.key() + QLatin1Char('=') + it.value());
    // Sorted: the hash's order changes from run to run.
    std::sort(properties.begin(), properties.end());
    recordAnalytics(event.name, properties.join(QStringLiteral(" ")));
}

void GrammarPolishDebugAnalyticsTee::setUserProperty(const QString& name, bool value)
{
    m_wrapped->setUserProperty(name, value);
    recordAnalytics(QStringLiteral("user property"),
                    name + QLatin1Char('=') + (value ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace vorela::grammarpolish
