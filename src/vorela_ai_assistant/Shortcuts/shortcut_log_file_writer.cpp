#include "Shortcuts/shortcut_log_file_writer.h"

#include "ShortcutsKit/shortcut_log_sinks.h"

#include "Foundation/paths.h"
#include "Foundation/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace vorela {

std::shared_ptr<ShortcutLogFileWriter> ShortcutLogFileWriter::makeDefault()
{
    removeEarlierFolder(fdn::paths::cachesDirectory() + QLatin1String("/ShortcutLogs"));
    return create(defaultDirectory(), Limits{});
}

void ShortcutLogFileWriter::removeEarlierFolder(const QString& directory)
{
    const QFileInfo folder(directory);
    if (!folder.isDir() || folder.isSymLink())
        return;
    QDir dir(directory);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("shortcuts-*.log")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink())
            QFile::remove(entry.absoluteFilePath());
    }
    // Only when nothing else is left in it.
    dir.rmdir(directory);
}

QString ShortcutLogFileWriter::defaultDirectory()
{
    // Beside the application's "Logs", inside its own data folder.
    return fdn::paths::appDataDirectory() + QLatin1String("/ShortcutLogs");
}

std::shared_ptr<ShortcutLogFileWriter> ShortcutLogFileWriter::create(const QString& directory, Limits limits,
                                                                     fdn::Clock& clock, fdn::Executor& executor)
{
    return std::make_shared<ShortcutLogFileWriter>(Passkey{}, directory, limits, clock, executor);
}

ShortcutLogFileWriter::ShortcutLogFileWriter(Passkey, const QString& directory, Limits limits, fdn::Clock& clock,
                                             fdn::Executor& executor)
    : m_maxFileBytes(std::max<std::int64_t>(limits.maxFileBytes, 1))
    , m_maxBufferedBytes(std::max<std::int64_t>(limits.maxBufferedBytes, 1))
    , m_flushDelay(limits.flushDelay)
    , m_clock(clock)
    , m_executor(executor)
{
    fdn::files::makePrivateFolder(directory);
    pruneLogs(directory, std::max<std::int64_t>(limits.totalBudgetBytes - m_maxFileBytes, 0));
    m_filePath = QDir(directory).filePath(fileName(m_clock.wallNow()));
}

// The file is made with the run's first batch: a run that logs nothing leaves nothing behind.
// Without a file every line is counted as dropped when its batch is written.
void ShortcutLogFileWriter::openFileLocked()
{
    if (m_fileOpened)
        return;
    m_fileOpened = true;
    const int fd = fdn::files::openPrivateFile(m_filePath, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    auto file = std::make_unique<QFile>();
    if (file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        m_file = std::move(file);
    else
        ::close(fd);
}

ShortcutLogFileWriter::~ShortcutLogFileWriter()
{
    std::lock_guard lock(m_lock);
    flushLocked();
    if (m_file)
        m_file->close();
}

QString ShortcutLogFileWriter::fileName(const QDateTime& now)
{
    QString stamp = now.toUTC().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("shortcuts-") + stamp + QStringLiteral(".log");
}

void ShortcutLogFileWriter::pruneLogs(const QString& directory, std::int64_t budgetBytes)
{
    struct LogFile
    {
        QString path;
        QDateTime created;
        std::int64_t size;
    };
    std::vector<LogFile> files;
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (info.suffix() != QLatin1String("log"))
            continue;
        // Not every Linux file system records a birth time: the last change stands in.
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        files.push_back({info.absoluteFilePath(), created, info.size()});
    }
    // Newest first; an unknown date sorts as the most distant past.
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        if (!a.created.isValid() || !b.created.isValid())
            return a.created.isValid() && !b.created.isValid();
        return a.created > b.created;
    });
    std::int64_t total = 0;
    for (const LogFile& file : files) {
        if (total + file.size > budgetBytes)
            QFile::remove(file.path);
        else
            total += file.size;
    }
}

void ShortcutLogFileWriter::log(ShortcutsKit::ShortcutLogCategory category, const QString& message,
                                const ShortcutsKit::ShortcutLogMetadata& metadata)
{
    try {
        // Formatting stays outside the lock.
        QByteArray text =
            ShortcutsKit::ShortcutLogFileWriter::formatLine(m_clock.wallNow(), category, message, metadata).toUtf8();
        const std::int64_t size = text.size();
        std::unique_lock lock(m_lock);
        if (size > m_maxFileBytes) {
            m_droppedBytes += size;
            return;
        }
        m_buffer.push_back(BufferedLine{std::move(text), size});
        m_bufferedBytes += size;
        if (m_bufferedBytes < m_maxBufferedBytes) {
            scheduleFlushLocked();
            return;
        }
        flushLocked();
    } catch (...) {
        // A log line is never worth failing the caller.
    }
}

void ShortcutLogFileWriter::scheduleFlushLocked()
{
    if (m_flushTask)
        return;
    std::weak_ptr<ShortcutLogFileWriter> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    const fdn::Duration delay = m_flushDelay;
    m_flushTask = fdn::spawn(m_executor, [weak, clock, delay](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleepContinuous(delay, token);
        if (token.stop_requested())
            co_return;
        if (auto writer = weak.lock())
            writer->flush();
    });
}

void ShortcutLogFileWriter::flush()
{
    std::lock_guard lock(m_lock);
    flushLocked();
}

void ShortcutLogFileWriter::flushLocked()
{
    if (m_flushTask) {
        m_flushTask->cancel();
        m_flushTask.reset();
    }
    if (m_buffer.empty())
        return;
    const std::int64_t room = std::max<std::int64_t>(m_maxFileBytes - m_persistedBytes, 0);
    // Lines are taken from the front while they fit; the first that does not ends the batch and
    // it and every later line are dropped, even one that alone would still fit.
    QByteArray batch;
    std::int64_t taken = 0;
    std::int64_t takenLines = 0;
    std::size_t index = 0;
    for (; index < m_buffer.size(); ++index) {
        if (taken + m_buffer[index].byteCount > room)
            break;
        taken += m_buffer[index].byteCount;
        ++takenLines;
        batch.append(m_buffer[index].text);
    }
    for (; index < m_buffer.size(); ++index)
        m_droppedBytes += m_buffer[index].byteCount;
    m_buffer.clear();
    m_bufferedBytes = 0;
    if (takenLines == 0)
        return;
    openFileLocked();
    if (!m_file) {
        m_droppedBytes += taken;
        return;
    }
    // A failed write (full disk, file removed) must not end the process: what did not reach the
    // file counts as dropped.
    const qint64 written = m_file->write(batch);
    const bool flushed = m_file->flush();
    if (written == taken && flushed) {
        m_persistedBytes += taken;
        m_persistedLines += takenLines;
    } else {
        m_droppedBytes += taken;
    }
}

std::int64_t ShortcutLogFileWriter::bufferedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_bufferedBytes;
}

std::int64_t ShortcutLogFileWriter::persistedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_persistedBytes;
}

std::int64_t ShortcutLogFileWriter::persistedLines() const
{
    std::lock_guard lock(m_lock);
    return m_persistedLines;
}

std::int64_t ShortcutLogFileWriter::droppedBytes() const
{
    std::lock_guard lock(m_lock);
    return m_droppedBytes;
}

} // namespace vorela
