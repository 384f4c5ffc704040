#pragma once

// The one telemetry service: records events, metrics and spans on the caller's thread (record,
// environment, routing policy, log mirror, bounded pending queue) and delivers them in batches
// to one sink per route on its own executor: every 5 seconds, eagerly for the first record, at
// 400 queued records and for errors, on request and at termination.

#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Telemetry/app_environment_context.h"
#include "Telemetry/Service/telemetry_sinks.h"
#include "Telemetry/telemetry_policy_engine.h"

#include <QSet>

#include <deque>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

class TelemetrySpanExporting;

// An open span. Copies share the span; every operation is safe from any thread.
class TelemetrySpanHandle
{
public:
    virtual ~TelemetrySpanHandle() = default;
    // Part of the end record; the remote span sees it at the end, if its key is allowed.
    virtual void setAttribute(const TelemetryAttributeKey& key, const TelemetryValue& value) = 0;
    // Straight to the remote span; no record is made.
    virtual void recordMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit unit) = 0;
    // Records the ".end" record and finishes the remote span. Not guarded: a second end makes a
    // second record.
    virtual void end(TelemetrySpanOutcome outcome, const TelemetryAttributes& attributes = {}) = 0;
};

class AppTelemetry
{
public:
    virtual ~AppTelemetry() = default;
    virtual void track(const TelemetryEvent& event) = 0;
    virtual void recordMetric(const TelemetryMetric& metric) = 0;
    virtual std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) = 0;
    // Records the event straight into the next flush and awaits that flush.
    virtual QCoro::Task<void> trackAsync(TelemetryEvent event, TelemetryFlushReason reason) = 0;
    virtual QCoro::Task<void> flush(TelemetryFlushReason reason) = 0;
    virtual void startPeriodicFlush() = 0;
};

using RoutedRecord = std::pair<TelemetryRoute, TelemetryRecord>;

// Records waiting for the next flush; at most 500, the oldest dropped first.
class PendingRecordQueue
{
public:
    static constexpr std::size_t maxSize = 500;
    static constexpr std::size_t flushThreshold = 400;

    // True when an eager flush is due: the first append ever, or the queue reaching the
    // threshold for the first time since the last drain.
    bool append(std::vector<RoutedRecord> pairs);
    std::vector<RoutedRecord> drain();
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    // A deque: a full queue drops from the front on every append.
    std::deque<RoutedRecord> m_records;
    bool m_hasScheduledInitialEagerFlush = false;
    bool m_thresholdEagerFlushScheduled = false;
};

namespace detail {
// Holds the service's own thread, as a base so it is built before and destroyed after the actor
// that runs on it.
struct TelemetryThreadOwner
{
    std::unique_ptr<fdn::EventLoopThread> ownThread;
    // Or a queue of a thread shared with other short-job queues, kept while the service lives.
    std::shared_ptr<fdn::Executor> sharedQueue;
    // Released on its own thread (by a task that held the last reference), the thread is handed
    // to the main thread to be joined there.
    ~TelemetryThreadOwner();
};
} // namespace detail

class DefaultAppTelemetry final : private detail::TelemetryThreadOwner,
                                  public AppTelemetry,
                                  public fdn::Actor,
                                  public std::enable_shared_from_this<DefaultAppTelemetry>
{
    struct Passkey
    {
    };

public:
    struct RemoteSpanPolicy
    {
        QString operation;
        QSet<QString> allowedAttributeKeys;
    };
    // The span names mirrored to the crash-reporting service, with their allowed keys.
    static const std::map<QString, RemoteSpanPolicy>& remoteSpanPolicies();

    // On its own thread, on the process's default clock.
    static std::shared_ptr<DefaultAppTelemetry> create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                       AppEnvironmentContext environment,
                                                       std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                       std::shared_ptr<TelemetrySpanExporting> spanExporter);
    // On `queue` (a strand of a thread shared with other short-job queues), kept while it lives.
    static std::shared_ptr<DefaultAppTelemetry> create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                       AppEnvironmentContext environment,
                                                       std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                       std::shared_ptr<TelemetrySpanExporting> spanExporter,
                                                       std::shared_ptr<fdn::Executor> queue);
    // Tests: bound to `executor`, timed by `clock`.
    static std::shared_ptr<DefaultAppTelemetry> create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                       AppEnvironmentContext environment,
                                                       std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                       std::shared_ptr<TelemetrySpanExporting> spanExporter,
                                                       fdn::Executor& executor, fdn::Clock& clock);

    DefaultAppTelemetry(Passkey, std::unique_ptr<fdn::EventLoopThread> thread, std::shared_ptr<fdn::Executor> queue,
                        fdn::Executor* executor, fdn::Clock& clock, std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                        AppEnvironmentContext environment, std::vector<std::shared_ptr<TelemetrySink>> sinks,
                        std::shared_ptr<TelemetrySpanExporting> spanExporter);
    ~DefaultAppTelemetry() override;

    void track(const TelemetryEvent& event) override;
    void recordMetric(const TelemetryMetric& metric) override;
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override;
    QCoro::Task<void> trackAsync(TelemetryEvent event, TelemetryFlushReason reason) override;
    QCoro::Task<void> flush(TelemetryFlushReason reason) override;
    void startPeriodicFlush() override;

    // At termination, after the last trackAsync: stops the periodic flush and the eager
    // flushes still due, and waits for the flush each of them may have in progress. Nothing is
    // flushed on its own afterwards; flush() and trackAsync() still work when called.
    QCoro::Task<void> shutdown();

    // The record with the environment attributes it lacks.
    TelemetryRecord enrich(TelemetryRecord record) const;
    // Enriches, routes, logs and queues one record on the caller's thread; returns the
    // enriched record.
    TelemetryRecord record(TelemetryRecord record);

    std::size_t pendingCount() const { return m_pendingQueue.size(); }
    static constexpr double flushIntervalSeconds = 5.0;

private:
    std::vector<RoutedRecord> evaluateAndLog(TelemetryRecord enriched) const;
    // Routes, logs and queues an enriched record nobody reads afterwards.
    void enqueue(TelemetryRecord enriched);
    void requestEagerFlush();
    // Runs `work` on the service's executor as a task the service owns, unless it is shut down.
    template<typename F>
    void spawnOwned(F work);
    QCoro::Task<void> flushIsolated(TelemetryFlushReason reason);
    QCoro::Task<void> trackAsyncIsolated(TelemetryEvent event, TelemetryFlushReason reason);

    friend class DefaultSpanHandle;

    fdn::Clock& m_clock;
    const std::shared_ptr<TelemetryPolicyEngine> m_policyEngine;
    const AppEnvironmentContext m_environment;
    const TelemetryAttributes m_environmentAttributes;
    std::map<TelemetryRoute, std::shared_ptr<TelemetrySink>> m_sinks;
    const std::shared_ptr<TelemetrySpanExporting> m_spanExporter;
    const LoggingTelemetrySink m_loggingSink;
    PendingRecordQueue m_pendingQueue;
    std::vector<RoutedRecord> m_buffer;
    fdn::TaskSlot m_flushTask;
    // Eager flushes and remote span starts.
    std::mutex m_tasksLock;
    bool m_isShutDown = false;
    fdn::TaskGroup m_tasks;
    fdn::Logger m_logger;
};

} // namespace vorela
