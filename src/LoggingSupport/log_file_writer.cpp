#include "LoggingSupport/log_file_writer.h"

#include "LoggingSupport/log_files.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/system_log.h"

#include "Foundation/json.h"
#include "Foundation/oneshot.h"
#include "Foundation/private_files.h"
#include "Foundation/serial_queue.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace LoggingSupport {
namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool pathExists(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(encodedPath(path).constData(), &info) == 0;
}

bool isLink(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(encodedPath(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A file of an earlier run made wider than 0600, narrowed without following a link.
void narrowFile(const QByteArray& native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

// An exclusive, non-blocking advisory lock on `path`; -1 when it cannot be had. `busy` tells
// whether another open file holds it.
int takeLock(const QString& path, bool* busy)
{
    *busy = false;
    const int fd = fdn::files::openPrivateFile(path, O_WRONLY);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates `path` holding `header`, atomically: a writer sharing the set never sees the file
// without its header. False when the file already exists or cannot be made.
bool createWithHeader(const QString& path, const QByteArray& header)
{
    static std::atomic<unsigned> counter{0};
    const QByteArray native = encodedPath(path);
    if (header.isEmpty()) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    const QByteArray temporary = native + ".tmp." + QByteArray::number(::getpid()) + '.'
        + QByteArray::number(counter++);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool complete = ::write(fd, header.constData(), static_cast<size_t>(header.size())) == header.size();
    complete = ::close(fd) == 0 && complete;
    const bool linked = complete && ::link(temporary.constData(), native.constData()) == 0;
    ::unlink(temporary.constData());
    return linked;
}

struct FileIdentity
{
    dev_t device;
    ino_t inode;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(encodedPath(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace

// --- PosixLogFileHandle ----------------------------------------------------------------------

std::unique_ptr<PosixLogFileHandle> PosixLogFileHandle::open(const QString& path)
{
    // Appending keeps whole batches together when a second writer shares the file.
    // Never through a link: the writer appends only to files of its own folder.
    const int fd = ::open(encodedPath(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw LogFileError(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + errnoText(errno));
    return std::unique_ptr<PosixLogFileHandle>(new PosixLogFileHandle(fd));
}

PosixLogFileHandle::~PosixLogFileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PosixLogFileHandle::write(const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw LogFileError(n < 0 ? errnoText(errno) : QStringLiteral("Nothing written"), done);
        done += n;
    }
}

void PosixLogFileHandle::synchronize()
{
    if (::fdatasync(m_fd) != 0)
        throw LogFileError(errnoText(errno));
}

void PosixLogFileHandle::close()
{
    const int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        throw LogFileError(errnoText(errno));
}

std::uint64_t PosixLogFileHandle::seekToEnd()
{
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0)
        throw LogFileError(errnoText(errno));
    return static_cast<std::uint64_t>(end);
}

// --- LogFileWriter ---------------------------------------------------------------------------

struct LogFileWriter::Handover
{
    std::optional<JSONLogRecord> record; // absent: `line` was encoded by the caller
    Transform transform;
    QByteArray line;
    bool forceFlush = false;
};

struct LogFileWriter::Core : std::enable_shared_from_this<Core>
{
    Core(Configuration c, std::shared_ptr<SystemLog::SystemLogSink> log, fdn::Clock& clk)
        : configuration(std::move(c))
        , systemLog(std::move(log))
        , clock(&clk)
    {
    }

    ~Core()
    {
        timedFlush.cancel();
        if (fileHandle) {
            try {
                fileHandle->close();
            } catch (...) {
            }
        }
        if (lockFileDescriptor >= 0)
            ::close(lockFileDescriptor);
    }

    const Configuration configuration;
    const std::shared_ptr<SystemLog::SystemLogSink> systemLog;
    fdn::Clock* const clock;
    bool useAltFile = false;
    // Both locks were held by others: the files belong to the holder of ".lock", which alone
    // rotates them; this writer follows its rotations.
    bool sharesPrimarySet = false;
    // The log folder is a link: no file is ever written, and records are not held for one.
    bool refused = false;

    // Records handed over by logging threads and not yet taken by the queue. Whenever it is not
    // empty, one drain job is queued behind every job sent before it was filled, so a later
    // flush still finds these records written ahead of it.
    std::mutex inboxMutex;
    std::vector<Handover> inbox;

    // Queue state.
    std::vector<Handover> draining; // keeps its capacity from batch to batch
    QByteArray pendingBuffer;
    bool pendingFlushScheduled = false;
    std::unique_ptr<LogFileHandle> fileHandle;
    std::optional<FileIdentity> openedIdentity;
    qint64 currentFileBytes = 0;
    int lockFileDescriptor = -1;
    bool degradedDiagnosticEmitted = false;
    fdn::TaskHandle<void> timedFlush;

    QString filePath(int index) const { return LogFiles::filePath(configuration.directory, index, useAltFile); }

    void diagnose(const QString& text) const
    {
        // The journal keeps text readable to the user's other programs: scrub it like the files.
        const QString out = LoggingConfiguration::isScrubbingEnabled() ? LogMessageScrubber::scrub(text) : text;
        systemLog->write({QStringLiteral("com.vorela.LoggingSupport"), QStringLiteral("LogFileWriter"),
                          SystemLog::LogType::error, out});
    }

    void prepare()
    {
        const QString& directory = configuration.directory;
        // A link in the folder's place would have the writer narrow, fill and prune a folder
        // that is not its own: the system log carries on alone.
        if (isLink(directory)) {
            refused = true;
            diagnose(QStringLiteral("LogFileWriter refused a log folder that is a link: ") + directory);
            return;
        }
        QString error;
        if (!fdn::files::makePrivateFolder(directory, &error))
            diagnose(QStringLiteral("LogFileWriter failed to create log directory: ") + error);

        bool primaryBusy = false;
        bool altBusy = false;
        lockFileDescriptor = takeLock(directory + QLatin1Char('/') + LogFiles::lockFileName(false), &primaryBusy);
        if (lockFileDescriptor < 0) {
            lockFileDescriptor = takeLock(directory + QLatin1Char('/') + LogFiles::lockFileName(true), &altBusy);
            useAltFile = lockFileDescriptor >= 0;
            sharesPrimarySet = !useAltFile && primaryBusy;
        }
        if (!useAltFile)
            purgeAlternateSet();
        openCurrentFile();
    }

    void purgeAlternateSet() const
    {
        bool busy = false;
        const int fd = takeLock(configuration.directory + QLatin1Char('/') + LogFiles::lockFileName(true), &busy);
        if (fd < 0)
            return;
        static const QRegularExpression pattern(QStringLiteral(R"(^app\.[0-9]+\.alt\.jsonl$)"));
        const QDir dir(configuration.directory);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (!pattern.match(name).hasMatch())
                continue;
            if (::unlink(encodedPath(dir.filePath(name)).constData()) != 0)
                diagnose(QStringLiteral("LogFileWriter failed to purge stale shadow file: ") + errnoText(errno));
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }

    void enterDegraded(const QString& reason)
    {
        if (degradedDiagnosticEmitted)
            return;
        degradedDiagnosticEmitted = true;
        diagnose(QStringLiteral("LogFileWriter entered degraded state: ") + reason);
    }

    void openCurrentFile()
    {
        const QString path = filePath(0);
        const QByteArray native = encodedPath(path);
        const QByteArray header = makeHeaderLine(configuration.bundleIdentifier);
        const bool created = createWithHeader(path, header);
        const bool existed = !created && pathExists(path);
        if (existed)
            narrowFile(native);
        struct stat info
        {
        };
        const qint64 size = ::stat(native.constData(), &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
        std::unique_ptr<LogFileHandle> handle;
        try {
            if (configuration.handleFactory)
                handle = configuration.handleFactory(path);
            else
                handle = PosixLogFileHandle::open(path);
            if (!handle)
                throw LogFileError(QStringLiteral("No file handle for ") + path);
            handle->seekToEnd();
            currentFileBytes = existed ? size : header.size();
        } catch (const std::exception& e) {
            if (handle) {
                try {
                    handle->close();
                } catch (...) {
                }
            }
            fileHandle.reset();
            currentFileBytes = 0;
            enterDegraded(QString::fromUtf8(e.what()));
            return;
        }
        fileHandle = std::move(handle);
        openedIdentity = identityOf(path);
    }

    // Whole lines go first, so the buffer never starts in the middle of one.
    void applyCap()
    {
        const qint64 cap = configuration.maxPendingBufferBytes;
        if (cap < 1 || pendingBuffer.size() <= cap)
            return;
        const qsizetype excess = pendingBuffer.size() - cap;
        const qsizetype newline = pendingBuffer.indexOf('\n', excess - 1);
        if (newline < 0)
            pendingBuffer.clear();
        else
            pendingBuffer.remove(0, newline + 1);
    }

    // Hands one entry over from any thread; `post` queues the drain job and is called at most
    // once per batch, under the inbox lock so no later job can overtake it.
    template<typename Post>
    void handOver(Handover entry, Post post)
    {
        std::lock_guard lock(inboxMutex);
        const bool startsBatch = inbox.empty();
        inbox.push_back(std::move(entry));
        if (startsBatch)
            post();
    }

    void drainInbox()
    {
        {
            std::lock_guard lock(inboxMutex);
            draining.swap(inbox);
        }
        for (Handover& entry : draining) {
            if (!entry.record) {
                pendingBuffer.append(entry.line);
            } else if (entry.transform) {
                // A transform that fails leaves an empty line, as a record that cannot be encoded
                // does: never the record untransformed, and never an exception out of the queue.
                try {
                    entry.transform(std::move(*entry.record)).appendJsonLine(pendingBuffer);
                } catch (...) {
                    pendingBuffer.append('\n');
                }
            } else {
                entry.record->appendJsonLine(pendingBuffer);
            }
            const bool forceFlush = entry.forceFlush;
            entry = Handover(); // released while its memory is at hand
            lineAdded(forceFlush);
        }
        draining.clear();
    }

    // The line just appended to the pending buffer decides when the buffer is written.
    void lineAdded(bool forceFlush)
    {
        applyCap();
        if (forceFlush) {
            flush(true);
            return;
        }
        if (pendingBuffer.size() >= configuration.flushBufferBytes) {
            flush(false);
            return;
        }
        if (!pendingFlushScheduled) {
            pendingFlushScheduled = true;
            std::weak_ptr<Core> weak = weak_from_this();
            timedFlush = clock->after(std::chrono::milliseconds(configuration.flushIntervalMs), [weak] {
                if (auto core = weak.lock()) {
                    core->pendingFlushScheduled = false;
                    core->flush(false);
                }
            });
        }
    }

    void closeCurrentFile()
    {
        if (fileHandle) {
            try {
                fileHandle->close();
            } catch (...) {
            }
        }
        fileHandle.reset();
        openedIdentity.reset();
        currentFileBytes = 0;
    }

    void flush(bool synchronize)
    {
        if (refused)
            pendingBuffer.clear();
        if (pendingBuffer.isEmpty())
            return;
        if (sharesPrimarySet && fileHandle && openedIdentity != identityOf(filePath(0)))
            closeCurrentFile(); // the lock holder rotated the file away
        if (!fileHandle) {
            openCurrentFile();
            if (!fileHandle) {
                applyCap();
                return;
            }
        }
        QByteArray data;
        data.swap(pendingBuffer);
        pendingBuffer.reserve(static_cast<qsizetype>(std::min<qint64>(configuration.flushBufferBytes, 1 << 20)) + 4096);
        try {
            fileHandle->write(data);
        } catch (const LogFileError& e) {
            const qint64 written = std::clamp<qint64>(e.bytesWritten(), 0, data.size());
            currentFileBytes += written;
            pendingBuffer.prepend(data.sliced(written));
            applyCap();
            enterDegraded(QString::fromUtf8(e.what()));
            return;
        } catch (const std::exception& e) {
            pendingBuffer.prepend(data);
            applyCap();
            enterDegraded(QString::fromUtf8(e.what()));
            return;
        }
        currentFileBytes += data.size();
        if (synchronize) {
            try {
                fileHandle->synchronize();
            } catch (...) {
            }
        }
        if (currentFileBytes >= configuration.maxFileBytes && !sharesPrimarySet)
            rotate();
    }

    void rotate()
    {
        closeCurrentFile();
        const int n = configuration.maxFileCount;
        auto remove = [this](int index, const char* what) {
            const QString path = filePath(index);
            if (pathExists(path) && ::unlink(encodedPath(path).constData()) != 0)
                diagnose(QLatin1String(what) + errnoText(errno));
        };
        remove(n, "LogFileWriter failed to remove overflow rotation file: ");
        remove(n - 1, "LogFileWriter failed to remove oldest rotation file: ");
        for (int i = n - 2; i >= 0; --i) {
            const QString from = filePath(i);
            if (!pathExists(from))
                continue;
            if (::rename(encodedPath(from).constData(), encodedPath(filePath(i + 1)).constData()) != 0)
                diagnose(
                    QStringLiteral("LogFileWriter rotation move failed for index %1: %2").arg(i).arg(errnoText(errno)));
        }
        openCurrentFile();
    }

    static QByteArray makeHeaderLine(const QString& bundleIdentifier)
    {
        try {
            QJsonObject header;
            header.insert(QLatin1String("bundle"), bundleIdentifier);
            header.insert(QLatin1String("v"), 1);
            QByteArray line = fdn::JsonWriter().write(header);
            line.append('\n');
            return line;
        } catch (...) {
            return QByteArray();
        }
    }
};

LogFileWriter::LogFileWriter(Configuration configuration, std::shared_ptr<SystemLog::SystemLogSink> systemLog,
                             fdn::Clock& clock)
    : m_core(std::make_shared<Core>(std::move(configuration),
                                    systemLog ? std::move(systemLog) : SystemLog::defaultSink(), clock))
    , m_queue(m_core->configuration.thread
                  ? std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.LogFileWriter"),
                                                       m_core->configuration.thread)
                  : std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.LogFileWriter")))
{
    m_core->prepare();
}

LogFileWriter::~LogFileWriter()
{
    m_queue->sync([core = m_core] { core->timedFlush.cancel(); });
    // Jobs already queued still run (flush completions included) before the thread ends.
    m_queue.reset();
}

const LogFileWriter::Configuration& LogFileWriter::configuration() const
{
    return m_core->configuration;
}

bool LogFileWriter::usesAlternateFiles() const
{
    return m_core->useAltFile;
}

bool LogFileWriter::holdsLock() const
{
    return m_queue->sync([core = m_core] { return core->lockFileDescriptor >= 0; });
}

void LogFileWriter::append(JSONLogRecord record, Transform transform, bool forceFlush)
{
    handOver({std::move(record), std::move(transform), {}, forceFlush});
}

void LogFileWriter::write(const JSONLogRecord& record, bool forceFlush)
{
    handOver({std::nullopt, {}, record.jsonLineData(), forceFlush});
}

void LogFileWriter::handOver(Handover entry)
{
    m_core->handOver(std::move(entry), [this] {
        m_queue->async([weak = std::weak_ptr<Core>(m_core)] {
            if (const auto core = weak.lock())
                core->drainInbox();
        });
    });
}

void LogFileWriter::flush()
{
    m_queue->sync([core = m_core] { core->flush(true); });
}

void LogFileWriter::flush(std::function<void()> completion)
{
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak, completion = std::move(completion)] {
        if (const auto core = weak.lock())
            core->flush(true);
        if (completion)
            completion();
    });
}

QCoro::Task<void> LogFileWriter::flushAsync()
{
    fdn::OneShot<bool> done;
    flush([done] { done.resolve(true); });
    co_await done.wait();
}

QByteArray LogFileWriter::makeHeaderLine() const
{
    return Core::makeHeaderLine(m_core->configuration.bundleIdentifier);
}

void LogFileWriter::waitUntilIdle()
{
    m_queue->sync([] {});
}

} // namespace LoggingSupport
