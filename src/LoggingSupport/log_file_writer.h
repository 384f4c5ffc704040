// Owns the JSON-lines log files of one process: batches lines on its own queue, rotates files,
// and keeps working in memory when the files cannot be written.
#pragma once

#include "LoggingSupport/json_log_record.h"

#include "Foundation/clock.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace SystemLog {
class SystemLogSink;
}
namespace fdn {
class EventLoopThread;
class SerialQueue;
} // namespace fdn

namespace LoggingSupport {

class LogFileError : public std::runtime_error
{
public:
    explicit LogFileError(const QString& description, qint64 bytesWritten = 0)
        : std::runtime_error(description.toStdString())
        , m_bytesWritten(bytesWritten)
    {
    }
    // Bytes of a failed write that did reach the file.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    qint64 m_bytesWritten;
};

// How the writer touches its current file. Every operation may throw LogFileError.
class LogFileHandle
{
public:
    virtual ~LogFileHandle() = default;
    virtual void write(const QByteArray& data) = 0;
    virtual void synchronize() = 0;
    virtual void close() = 0;
    virtual std::uint64_t seekToEnd() = 0;
};

// A file descriptor opened for appending.
class PosixLogFileHandle : public LogFileHandle
{
public:
    static std::unique_ptr<PosixLogFileHandle> open(const QString& path);
    ~PosixLogFileHandle() override;

    void write(const QByteArray& data) override;
    void synchronize() override;
    void close() override;
    std::uint64_t seekToEnd() override;

private:
    explicit PosixLogFileHandle(int fd) : m_fd(fd) {}
    int m_fd;
};

class LogFileWriter
{
public:
    struct Configuration
    {
        Configuration(QString directory, qint64 maxFileBytes, int maxFileCount, int flushIntervalMs,
                      qint64 flushBufferBytes, QString bundleIdentifier, qint64 maxPendingBufferBytes)
            : directory(std::move(directory))
            , maxFileBytes(maxFileBytes)
            , maxFileCount(maxFileCount)
            , flushIntervalMs(flushIntervalMs)
            , flushBufferBytes(flushBufferBytes)
            , bundleIdentifier(std::move(bundleIdentifier))
            , maxPendingBufferBytes(maxPendingBufferBytes)
        {
        }

        QString directory;
        qint64 maxFileBytes;
        int maxFileCount;
        int flushIntervalMs;
        qint64 flushBufferBytes;
        QString bundleIdentifier;
        qint64 maxPendingBufferBytes; // below 1: unbounded
        // Opens the current file; may be called from any thread. Absent: a PosixLogFileHandle.
        std::function<std::unique_ptr<LogFileHandle>(const QString& path)> handleFactory;
        // The thread the writer's queue shares with other queues; absent: a thread of its own.
        std::shared_ptr<fdn::EventLoopThread> thread;
    };

    // Takes the record by value so that the queue can hand over its own copy.
    using Transform = std::function<JSONLogRecord(JSONLogRecord)>;

    // Creates the folder, takes the lock of a file set and opens the current file, all on the
    // calling thread. Its own problems go to `systemLog`, never through the logging facade.
    explicit LogFileWriter(Configuration configuration, std::shared_ptr<SystemLog::SystemLogSink> systemLog = nullptr,
                           fdn::Clock& clock = fdn::defaultClock());
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    const Configuration& configuration() const;
    bool usesAlternateFiles() const;
    bool holdsLock() const;

    // Returns at once; the transform and the encoding run on the writer's queue.
    void append(JSONLogRecord record, Transform transform = {}, bool forceFlush = false);
    // Encodes on the calling thread, then queues the line.
    void write(const JSONLogRecord& record, bool forceFlush = false);

    // Writes and synchronises what is pending; blocks. Never call it from the writer's queue.
    void flush();
    // The completion runs on the writer's queue, also when the writer is gone by then.
    void flush(std::function<void()> completion);
    QCoro::Task<void> flushAsync();

    QByteArray makeHeaderLine() const;

    // Tests: waits until the queue has handled everything sent so far, without flushing.
    void waitUntilIdle();

private:
    struct Core;
    struct Handover;
    void handOver(Handover entry);

    std::shared_ptr<Core> m_core;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace LoggingSupport
