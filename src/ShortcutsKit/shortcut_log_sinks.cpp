#include "ShortcutsKit/shortcut_log_sinks.h"

#include "Foundation/clock.h"
#include "Foundation/serial_queue.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace ShortcutsKit {

PrefixedShortcutLogger::PrefixedShortcutLogger(QString prefix, std::shared_ptr<ShortcutLogging> wrapped)
    : m_prefix(std::move(prefix))
    , m_wrapped(std::move(wrapped))
{
}

void PrefixedShortcutLogger::log(ShortcutLogCategory category, const QString& message,
                                 const ShortcutLogMetadata& metadata)
{
    if (!m_wrapped)
        return;
    const QString prefixed = QLatin1Char('[') + m_prefix + QLatin1String("] ") + message;
    m_wrapped->log(category, prefixed, metadata);
}

ShortcutLogFileWriter::ShortcutLogFileWriter(QString path, Limits limits, Now now)
    : m_path(std::move(path))
    , m_limits(limits)
    , m_now(now ? std::move(now) : Now([] { return fdn::defaultClock().wallNow(); }))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ShortcutLogFile")))
{
}

ShortcutLogFileWriter::~ShortcutLogFileWriter()
{
    // The queue runs what is queued before its thread ends.
    m_queue.reset();
    writePending();
}

QString ShortcutLogFileWriter::formatLine(const QDateTime& time, ShortcutLogCategory category, const QString& message,
                                          const ShortcutLogMetadata& metadata)
{
    QString line = QLatin1Char('[') + time.toUTC().toString(Qt::ISODateWithMs) + QLatin1String("] [")
        + fdn::rawValue(category) + QLatin1String("] ") + message;
    if (!metadata.empty()) {
        QStringList entries;
        // std::map keeps the keys sorted.
        for (const auto& [key, value] : metadata)
            entries.append(key + QLatin1Char('=') + value);
        line += QLatin1String(" | ") + entries.join(QLatin1Char(' '));
    }
    line += QLatin1Char('\n');
    return line;
}

void ShortcutLogFileWriter::log(ShortcutLogCategory category, const QString& message,
                                const ShortcutLogMetadata& metadata)
{
    try {
        const QByteArray line = formatLine(m_now(), category, message, metadata).toUtf8();
        bool queueWrite = false;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.size() + line.size() > m_limits.maxPendingBytes) {
                m_dropped += 1;
                return;
            }
            // Bytes, not the array: appended to an empty buffer, the array would be shared and
            // released by this thread after the lock, unordered with the writer's next append.
            m_pending.append(line.constData(), line.size());
            queueWrite = !std::exchange(m_writeQueued, true);
        }
        if (queueWrite && m_queue)
            m_queue->async([this] { writePending(); });
    } catch (...) {
        // A log line is never worth failing the caller.
    }
}

void ShortcutLogFileWriter::flush()
{
    if (m_queue)
        m_queue->sync([this] { writePending(); });
}

std::int64_t ShortcutLogFileWriter::droppedLineCount() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void ShortcutLogFileWriter::writePending()
{
    QByteArray batch;
    {
        std::lock_guard lock(m_lock);
        batch.swap(m_pending);
        m_writeQueued = false;
    }
    if (batch.isEmpty())
        return;
    const qint64 existing = QFileInfo(m_path).size();
    if (existing > 0 && existing + batch.size() > m_limits.maxFileBytes) {
        const QString previous = m_path + QLatin1String(".1");
        QFile::remove(previous);
        if (!QFile::rename(m_path, previous))
            QFile::remove(m_path);
    }
    // Only the newest part of a batch larger than the whole cap is kept, cut at a line start.
    if (batch.size() > m_limits.maxFileBytes) {
        qsizetype start = batch.size() - m_limits.maxFileBytes;
        const qsizetype lineStart = batch.indexOf('\n', start - 1);
        batch = lineStart < 0 ? QByteArray() : batch.mid(lineStart + 1);
        if (batch.isEmpty())
            return;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(batch);
    file.close();
}

} // namespace ShortcutsKit
