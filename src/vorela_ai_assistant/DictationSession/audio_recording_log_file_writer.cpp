#include "DictationSession/audio_recording_log_file_writer.h"
#include "DictationSession/diagnostic_log_line.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"
#include "Foundation/raw_value.h"
#include "Foundation/serial_queue.h"

#include <QDir>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vorela {

namespace {

fdn::Executor& utilityExecutor()
{
    // Lives to the end of the process, as the writers' last writes may be queued at exit: a queue
    // over the logging thread, which does too.
    static auto* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.audio-recording-logs"),
                                              LoggingSupport::LoggingBootstrap::loggingThread());
    return queue->executor();
}

QByteArray joined(std::vector<QByteArray>& lines)
{
    QByteArray bytes;
    qsizetype size = 0;
    for (const QByteArray& line : lines)
        size += line.size();
    bytes.reserve(size);
    for (const QByteArray& line : lines)
        bytes.append(line);
    lines.clear();
    return bytes;
}

// A short or interrupted write goes on with the rest; any other failure drops the batch.
void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

// Not every Linux file system records a birth time: the last change stands in.
std::optional<QDateTime> creationDateOf(const QFileInfo& info)
{
    QDateTime date = info.birthTime();
    if (!date.isValid())
        date = info.lastModified();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString diagnosticLogLine(const QDateTime& time, const QString& category, const QString& message,
                          const std::map<QString, QString>& metadata)
{
    return diagnosticLogLine(time.toUTC().toString(Qt::ISODateWithMs), category, message, metadata);
}

std::shared_ptr<AudioRecordingLogFileWriter> AudioRecordingLogFileWriter::create()
{
    return create(defaultDirectory(), fdn::defaultClock(), utilityExecutor());
}

std::shared_ptr<AudioRecordingLogFileWriter> AudioRecordingLogFileWriter::create(const QString& directory,
                                                                                 fdn::Clock& clock,
                                                                                 fdn::Executor& background)
{
    return std::make_shared<AudioRecordingLogFileWriter>(Passkey{}, directory, clock, background);
}

QString AudioRecordingLogFileWriter::defaultDirectory()
{
    const QString caches = fdn::paths::cachesDirectory();
    if (caches.isEmpty() || caches == QLatin1String("."))
        return {};
    return caches + QLatin1Char('/') + fdn::Bundle::identifier() + QLatin1String("/AudioRecordingLogs");
}

QString AudioRecordingLogFileWriter::fileName(const QDateTime& now)
{
    QString stamp = now.toUTC().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("audio-") + stamp + QStringLiteral(".log");
}

// Writers made in one second share a name: the file is opened for appending and never
// truncated, so each keeps the other's lines.
AudioRecordingLogFileWriter::AudioRecordingLogFileWriter(Passkey, const QString& directory, fdn::Clock& clock,
                                                         fdn::Executor& background)
    : m_clock(clock)
    , m_background(background)
{
    if (directory.isEmpty()) {
        m_fileURL = QStringLiteral("/dev/null");
        return;
    }
    fdn::files::makePrivateFolder(directory);
    pruneLogs(directory, keptFiles);
    m_fileURL = QDir(directory).filePath(fileName(m_clock.wallNow()));
    m_fd = fdn::files::openPrivateFile(m_fileURL, O_WRONLY | O_APPEND);
}

AudioRecordingLogFileWriter::~AudioRecordingLogFileWriter()
{
    QByteArray rest;
    {
        std::lock_guard lock(m_lock);
        if (m_flushTask)
            m_flushTask->cancel();
        rest = joined(m_buffer);
    }
    if (m_fd < 0)
        return;
    m_background.post([fd = m_fd, rest = std::move(rest)] {
        if (!rest.isEmpty())
            writeAll(fd, rest);
        ::close(fd);
    });
}

void AudioRecordingLogFileWriter::scheduleFlush()
{
    std::weak_ptr<AudioRecordingLogFileWriter> weak = weak_from_this();
    fdn::Clock* clock = &m_clock;
    // From the line's time: the task starts later, from the queue.
    const fdn::ContinuousInstant due = m_clock.continuousNow() + flushInterval;
    m_flushTask = fdn::spawn(m_background, [weak, clock, due](std::stop_token token) -> QCoro::Task<void> {
        try {
            // One slice: the interval is short beside any sleep of the machine.
            co_await clock->sleepContinuous(due - clock->continuousNow(), token, flushInterval);
        } catch (...) {
        }
        if (token.stop_requested())
            co_return;
        if (const auto writer = weak.lock()) {
            std::lock_guard lock(writer->m_lock);
            writer->m_flushTask.reset();
            writer->writeBuffer();
        }
    });
}

void AudioRecordingLogFileWriter::log(AudioRecordingKit::AudioRecordingLogCategory category, const QString& message,
                                      const AudioRecordingKit::AudioRecordingLogMetadata& metadata)
{
    try {
        QByteArray line = diagnosticLogLine(m_clock.wallNow(), fdn::rawValue(category), message, metadata).toUtf8();
        std::size_t before = 0;
        {
            std::lock_guard lock(m_lock);
            before = m_buffer.size();
            m_buffer.push_back(std::move(line));
            // Without a file the lines are dropped at the threshold: nothing to wait for.
            if (!m_flushTask && m_fd >= 0)
                scheduleFlush();
        }
        if (before + 1 >= thresholdLines)
            flush();
    } catch (...) {
        // A log line is never worth failing the caller.
    }
}

void AudioRecordingLogFileWriter::flush()
{
    std::lock_guard lock(m_lock);
    writeBuffer();
}

void AudioRecordingLogFileWriter::writeBuffer()
{
    if (m_buffer.empty())
        return;
    const QByteArray bytes = joined(m_buffer);
    if (m_fd >= 0)
        writeAll(m_fd, bytes);
}

void AudioRecordingLogFileWriter::pruneLogs(const QString& directory, std::size_t keep, const CreationDate& created)
{
    struct LogFile
    {
        QString path;
        std::optional<QDateTime> created;
    };
    const CreationDate& dateOf = created ? created : CreationDate(creationDateOf);
    QDir dir(directory);
    if (!dir.exists())
        return;
    std::vector<LogFile> files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (info.suffix() != QLatin1String("log"))
            continue;
        // Only regular files of our own making: never a link, whatever it points at.
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        files.push_back({info.absoluteFilePath(), dateOf(info)});
    }
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        if (!a.created || !b.created)
            return a.created.has_value() && !b.created.has_value();
        return *a.created > *b.created;
    });
    for (std::size_t index = keep; index < files.size(); ++index)
        QFile::remove(files[index].path);
}

} // namespace vorela
