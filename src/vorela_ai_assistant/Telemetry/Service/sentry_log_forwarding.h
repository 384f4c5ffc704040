#pragma once

// Log records of level warning and above go to the crash-reporting service's log channel:
// filtered and scrubbed on the logging thread, capped per message and overall, queued, and handed
// over one at a time on a background task. Telemetry loggers never feed back into it.

#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace SystemLog {
class SystemLogSink;
}

namespace vorela {

class SentryServicing;

// A fixed-capacity ring, oldest element at `head`.
template<typename T, std::size_t Capacity>
struct RingBuffer
{
    std::array<std::optional<T>, Capacity> storage{};
    std::size_t head = 0;
    std::size_t count = 0;

    void append(T value)
    {
        if (count == Capacity) {
            storage[head] = std::move(value);
            head = (head + 1) % Capacity;
        } else {
            storage[(head + count) % Capacity] = std::move(value);
            ++count;
        }
    }
    const std::optional<T>& oldest() const { return storage[head]; }
    void removeOldest()
    {
        storage[head].reset();
        head = (head + 1) % Capacity;
        --count;
    }
    std::optional<T> newest() const { return count == 0 ? std::nullopt : storage[(head + count - 1) % Capacity]; }
    // Drops the elements before `cutoff`, oldest first, stopping at the first one inside.
    void removeBefore(const T& cutoff)
    {
        while (count > 0 && *oldest() < cutoff)
            removeOldest();
    }
};

class SentryLogRateLimiter
{
public:
    struct Admission
    {
        bool admitted = false;
        // Records of the same key suppressed since the previous admitted one.
        int droppedCount = 0;
    };

    static constexpr std::size_t perKeyLimit = 5;
    static constexpr std::size_t globalLimit = 60;
    static constexpr double windowSeconds = 60.0;
    static constexpr std::size_t maxKeys = 2048;

    // `clock` gives seconds on any steady scale; the wall clock by default.
    explicit SentryLogRateLimiter(std::function<double()> clock = {});

    // Thread-safe. Critical records are always admitted.
    Admission evaluate(const QString& label, const QString& message, fdn::LogLevel level);
    std::size_t keyCount() const;
    int pendingDropCount(const QString& label, const QString& message) const;

private:
    using Key = std::pair<QString, QString>;
    struct KeyWindow
    {
        RingBuffer<double, perKeyLimit> timestamps;
        int pendingDropCount = 0;
    };

    void maintainKeysLocked();

    std::function<double()> m_clock;
    mutable std::mutex m_lock;
    std::map<Key, KeyWindow> m_perKey;
    RingBuffer<double, globalLimit> m_globalTimestamps;
};

struct SentryLogDispatch
{
    QString label;
    fdn::LogLevel level = fdn::LogLevel::warning;
    QString message;
    std::map<QString, QString> metadata;
    QString sourceFile;
    QString sourceFunction;
    unsigned sourceLine = 0;
    int droppedCount = 0;
};

// Queues admitted records (the newest 1024) and hands them to the crash-reporting service one at
// a time, in arrival order, on its own background task.
class SentryLogDispatcher
{
public:
    static constexpr std::size_t bufferCapacity = 1024;

    // `executor` runs the drain task; none gives the dispatcher a thread of its own.
    explicit SentryLogDispatcher(std::shared_ptr<SystemLog::SystemLogSink> fallbackLog, fdn::Executor* executor = nullptr);
    ~SentryLogDispatcher();

    // Never waits. A full queue loses its oldest record, with one line in the system log.
    void enqueue(SentryLogDispatch dispatch, std::shared_ptr<SentryServicing> sentry);

    // At termination: takes no more records, waits for the drain task to end (the record being
    // handed over completes; queued ones are dropped) and stops the dispatcher's own thread. Not
    // on that thread; keep the dispatcher alive until it completes. The shared dispatcher adds
    // this to the process's shutdown sequence.
    QCoro::Task<void> shutdown();

private:
    struct QueuedItem
    {
        SentryLogDispatch dispatch;
        std::shared_ptr<SentryServicing> sentry;
    };
    static void deliver(const QueuedItem& item);

    std::shared_ptr<SystemLog::SystemLogSink> m_fallbackLog;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    fdn::StreamContinuation<QueuedItem> m_continuation;
    fdn::AnyTask m_drainTask;
};

class SentryLogHandler final : public fdn::LogHandler
{
public:
    // Over the process-wide rate limiter and dispatcher unless given others.
    SentryLogHandler(QString label, fdn::LogMetadataProvider metadataProvider, std::shared_ptr<SentryServicing> sentry,
                     std::shared_ptr<SentryLogRateLimiter> rateLimiter = nullptr,
                     std::shared_ptr<SentryLogDispatcher> dispatcher = nullptr);

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override;

    // Labels whose records are never forwarded.
    static const QSet<QString>& excludedLabels();
    static std::shared_ptr<SentryLogRateLimiter> sharedRateLimiter();
    static std::shared_ptr<SentryLogDispatcher> sharedDispatcher();

private:
    QString m_label;
    std::shared_ptr<SentryServicing> m_sentry;
    std::shared_ptr<SentryLogRateLimiter> m_rateLimiter;
    std::shared_ptr<SentryLogDispatcher> m_dispatcher;
};

} // namespace vorela
