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

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace SystemLog {
class SystemLogSink;
}

namespace vorela {

class SentryServicing;

// A ring of fixed capacity, oldest element at `head`.
template<typename T>
struct RingBuffer
{
    explicit RingBuffer(std::size_t capacity) : storage(capacity) {}

    std::vector<std::optional<T>> storage;
    std::size_t head = 0;
    std::size_t count = 0;

    std::size_t capacity() const { return storage.size(); }
    void append(T value)
    {
        if (storage.empty())
            return;
        if (count == capacity()) {
            storage[head] = std::move(value);
            head = (head + 1) % capacity();
        } else {
            storage[(head + count) % capacity()] = std::move(value);
            ++count;
        }
    }
    const std::optional<T>& oldest() const { return storage[head]; }
    void removeOldest()
    {
        storage[head].reset();
        head = (head + 1) % capacity();
        --count;
    }
    std::optional<T> newest() const { return count == 0 ? std::nullopt : storage[(head + count - 1) % capacity()]; }
    // Drops the elements before `cutoff`, oldest first, stopping at the first one inside.
    void removeBefore(const T& cutoff)
    {
        while (count > 0 && *oldest() < cutoff)
            removeOldest();
    }
};

// Outside the limiter: g++ cannot use a nested struct's member defaults in a default argument of
// the enclosing class.
struct SentryLogRateLimits
{
    std::size_t perKeyLimit = 5;
    std::size_t globalLimit = 60;
    double windowSeconds = 60.0;
    // Past this many keys the table drops those forwarded longest ago, never-forwarded ones first.
    std::size_t maxKeys = 2048;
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

    using Limits = SentryLogRateLimits;

    // `clock` gives seconds on any steady scale; the wall clock by default. A key's limit below 1
    // counts as 1.
    explicit SentryLogRateLimiter(std::function<double()> clock = {}, Limits limits = {});

    const Limits& limits() const { return m_limits; }

    // Thread-safe. Critical records are always admitted.
    Admission evaluate(const QString& label, const QString& message, fdn::LogLevel level);
    std::size_t keyCount() const;
    bool holdsKey(const QString& label, const QString& message) const;
    int pendingDropCount(const QString& label, const QString& message) const;

private:
    using Key = std::pair<QString, QString>;
    struct KeyWindow;
    using Entry = std::pair<const Key, KeyWindow>;
    // Keys in eviction order: first those without a time, then the rest by their newest time.
    using Order = std::list<Entry*>;
    struct KeyWindow
    {
        explicit KeyWindow(std::size_t capacity) : timestamps(capacity) {}
        RingBuffer<double> timestamps;
        int pendingDropCount = 0;
        Order::iterator position;
        bool timed = false;
    };

    Entry& entryFor(const Key& key);
    // Puts the key back in eviction order after its ring gained a time.
    void reorderAfterAppend(Entry& entry);
    void erase(Entry& entry);
    void maintainKeysLocked();

    std::function<double()> m_clock;
    Limits m_limits;
    mutable std::mutex m_lock;
    std::map<Key, KeyWindow> m_perKey;
    Order m_untimed;
    Order m_timed;
    RingBuffer<double> m_globalTimestamps;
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
    explicit SentryLogDispatcher(std::shared_ptr<SystemLog::SystemLogSink> fallbackLog,
                                 fdn::Executor* executor = nullptr);
    // The drain task runs on a queue of its own over `sharedThread`, kept while the dispatcher lives.
    SentryLogDispatcher(std::shared_ptr<SystemLog::SystemLogSink> fallbackLog,
                        std::shared_ptr<fdn::EventLoopThread> sharedThread);
    ~SentryLogDispatcher();

    // Never waits. A full queue loses its oldest record, with one line in the system log.
    void enqueue(SentryLogDispatch dispatch, std::shared_ptr<SentryServicing> sentry);

    // At termination: takes no more records, waits for the drain task to end (the record being
    // handed over completes; queued ones are dropped) and stops the dispatcher's own thread, if it
    // has one. Not on that thread; keep the dispatcher alive until it completes. The shared dispatcher adds
    // this to the process's shutdown sequence.
    QCoro::Task<void> shutdown();

private:
    struct QueuedItem
    {
        SentryLogDispatch dispatch;
        std::shared_ptr<SentryServicing> sentry;
    };
    static void deliver(const QueuedItem& item);
    void startDraining(fdn::Executor& executor);

    std::shared_ptr<SystemLog::SystemLogSink> m_fallbackLog;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    std::shared_ptr<fdn::Executor> m_strand;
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
