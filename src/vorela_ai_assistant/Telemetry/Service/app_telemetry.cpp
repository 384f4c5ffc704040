#include "Telemetry/Service/app_telemetry.h"

#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/app_environment.h"

#include <algorithm>

namespace vorela {

// ---- pending queue ---------------------------------------------------------------------------

bool PendingRecordQueue::append(std::vector<RoutedRecord> pairs)
{
    std::lock_guard lock(m_lock);
    for (auto& pair : pairs)
        m_records.push_back(std::move(pair));
    while (m_records.size() > maxSize)
        m_records.pop_front();
    if (!m_hasScheduledInitialEagerFlush) {
        m_hasScheduledInitialEagerFlush = true;
        return true;
    }
    if (!m_thresholdEagerFlushScheduled && m_records.size() >= flushThreshold) {
        m_thresholdEagerFlushScheduled = true;
        return true;
    }
    return false;
}

std::vector<RoutedRecord> PendingRecordQueue::drain()
{
    std::deque<RoutedRecord> queued;
    {
        std::lock_guard lock(m_lock);
        queued.swap(m_records);
        m_thresholdEagerFlushScheduled = false;
    }
    return std::vector<RoutedRecord>(std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
}

std::size_t PendingRecordQueue::size() const
{
    std::lock_guard lock(m_lock);
    return m_records.size();
}

// ---- spans -----------------------------------------------------------------------------------

namespace {

QSet<QString> keys(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

TelemetryRemoteAttributes allowedAttributes(const TelemetryAttributes& attributes,
                                            const DefaultAppTelemetry::RemoteSpanPolicy& policy)
{
    TelemetryRemoteAttributes allowed;
    for (const auto& [key, value] : attributes) {
        if (policy.allowedAttributeKeys.contains(key.rawValue))
            allowed.emplace(key.rawValue, value);
    }
    return allowed;
}

// Stands in for the remote span until the exporter has made it; replays what came meanwhile.
class DeferredTelemetryRemoteSpanHandle final : public TelemetryRemoteSpanHandle
{
public:
    void attach(std::shared_ptr<TelemetryRemoteSpanHandle> real)
    {
        std::lock_guard lock(m_lock);
        if (m_remoteHandle)
            return;
        for (const auto& [key, value] : m_pendingAttributes)
            real->setAttribute(key, value);
        for (const auto& m : m_pendingMeasurements)
            real->setMeasurement(m.name, m.value, m.unit);
        if (m_pendingFinish)
            real->finish(m_pendingFinish->first, m_pendingFinish->second);
        m_pendingAttributes.clear();
        m_pendingMeasurements.clear();
        m_pendingFinish.reset();
        m_remoteHandle = std::move(real);
    }

    void setAttribute(const QString& key, const TelemetryValue& value) override
    {
        std::shared_ptr<TelemetryRemoteSpanHandle> real;
        {
            std::lock_guard lock(m_lock);
            if (m_finished)
                return;
            if (!m_remoteHandle) {
                m_pendingAttributes[key] = value;
                return;
            }
            real = m_remoteHandle;
        }
        real->setAttribute(key, value);
    }

    void setMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit unit) override
    {
        std::shared_ptr<TelemetryRemoteSpanHandle> real;
        {
            std::lock_guard lock(m_lock);
            if (m_finished)
                return;
            if (!m_remoteHandle) {
                m_pendingMeasurements.push_back({name, value, unit});
                return;
            }
            real = m_remoteHandle;
        }
        real->setMeasurement(name, value, unit);
    }

    void finish(TelemetrySpanOutcome outcome, const TelemetryRemoteAttributes& attributes) override
    {
        std::shared_ptr<TelemetryRemoteSpanHandle> real;
        {
            std::lock_guard lock(m_lock);
            if (m_finished)
                return;
            m_finished = true;
            if (!m_remoteHandle) {
                m_pendingFinish.emplace(outcome, attributes);
                return;
            }
            real = m_remoteHandle;
        }
        real->finish(outcome, attributes);
    }

private:
    std::mutex m_lock;
    std::shared_ptr<TelemetryRemoteSpanHandle> m_remoteHandle;
    TelemetryRemoteAttributes m_pendingAttributes;
    std::vector<TelemetryRemoteSpanMeasurement> m_pendingMeasurements;
    std::optional<std::pair<TelemetrySpanOutcome, TelemetryRemoteAttributes>> m_pendingFinish;
    bool m_finished = false;
};

// Outside the flush coroutine: QStringLiteral miscompiles in some coroutine bodies on g++ 12.
QString flushingLine(std::size_t count, TelemetryFlushReason reason)
{
    return QStringLiteral("Flushing %1 records (reason: %2)").arg(count).arg(rawValue(reason));
}

} // namespace

class DefaultSpanHandle final : public TelemetrySpanHandle
{
public:
    DefaultSpanHandle(std::shared_ptr<DefaultAppTelemetry> telemetry, TelemetrySpanStart start, QDateTime startTime,
                      std::optional<DefaultAppTelemetry::RemoteSpanPolicy> policy,
                      std::shared_ptr<TelemetryRemoteSpanHandle> remote)
        : m_telemetry(std::move(telemetry))
        , m_start(std::move(start))
        , m_startTime(std::move(startTime))
        , m_policy(std::move(policy))
        , m_remote(std::move(remote))
        , m_attributes(m_start.attributes)
    {
    }

    void setAttribute(const TelemetryAttributeKey& key, const TelemetryValue& value) override
    {
        std::lock_guard lock(m_lock);
        m_attributes[key] = value;
    }

    void recordMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit unit) override
    {
        m_remote->setMeasurement(name, value, unit);
    }

    void end(TelemetrySpanOutcome outcome, const TelemetryAttributes& attributes) override
    {
        const QDateTime now = m_telemetry->m_clock.wallNow();
        const double durationMs = double(m_startTime.msecsTo(now));
        TelemetrySpanStart start = m_start;
        {
            std::lock_guard lock(m_lock);
            start.attributes = m_attributes;
        }
        const TelemetryRecord recorded = m_telemetry->record(
            makeSpanEndRecord(start, outcome, attributes, durationMs, now));
        m_remote->finish(outcome,
                         m_policy ? allowedAttributes(recorded.attributes, *m_policy) : TelemetryRemoteAttributes{});
    }

private:
    const std::shared_ptr<DefaultAppTelemetry> m_telemetry;
    const TelemetrySpanStart m_start;
    const QDateTime m_startTime;
    const std::optional<DefaultAppTelemetry::RemoteSpanPolicy> m_policy;
    const std::shared_ptr<TelemetryRemoteSpanHandle> m_remote;
    std::mutex m_lock;
    TelemetryAttributes m_attributes;
};

const std::map<QString, DefaultAppTelemetry::RemoteSpanPolicy>& DefaultAppTelemetry::remoteSpanPolicies()
{
    static const std::map<QString, RemoteSpanPolicy> policies{
        {QStringLiteral("app.launch"),
         {QStringLiteral("app.launch"),
          keys({"app_version", "build", "os_version", "hardware_class", "duration_ms", "start_type",
                "launch.failed_plugin"})}},
        {QStringLiteral("app.health"),
         {QStringLiteral("app.health"),
          keys({"app_version", "build", "os_version", "hardware_class", "resource.sample_source",
                "resource.sample_age_ms", "resource.window_sample_count", "resource.process_uptime_s",
                "resource.cpu_semantics", "resource.cpu_core_count", "span.duration_ms", "span.outcome"})}},
        {QStringLiteral("dictation.session"),
         {QStringLiteral("dictation.session"),
          keys({"dictation.mode",
                "dictation.engine",
                "dictation.outcome",
                "dictation.duration_ms",
                "dictation.ttft_ms",
                "dictation.fallback_reason",
                "error.code",
                "error.domain",
                "error.type",
                "dictation.error_stage",
                "dictation.stop_method",
                "stt.provider",
                "stt.mode",
                "stt.strategy",
                "dictation.audio_input_device_type",
                "dictation.audio_input_device_name",
                "dictation.audio_input_device_channel_count",
                "dictation.audio_input_device_manufacturer",
                "dictation.audio_input_device_sample_rate",
                "dictation.audio_input_device_active_data_source",
                "session.id",
                "span.duration_ms",
                "span.outcome"})}},
        {QStringLiteral("support_bundle.create"),
         {QStringLiteral("support_bundle.create"),
          keys({"support_bundle.reason", "support_bundle.incident_type", "support_bundle.lookback_seconds",
                "support_bundle.include_oslog", "support_bundle.include_storage_artifacts",
                "support_bundle.failure_stage", "support_bundle.size_bytes", "error.type", "span.duration_ms",
                "span.outcome"})}},
        {QStringLiteral("support_bundle.upload"),
         {QStringLiteral("support_bundle.upload"),
          keys({"support_bundle.reason", "support_bundle.incident_type", "support_bundle.failure_stage", "error.code",
                "error.domain", "error.type", "span.duration_ms", "span.outcome"})}},
    };
    return policies;
}

// ---- service ---------------------------------------------------------------------------------

detail::TelemetryThreadOwner::~TelemetryThreadOwner()
{
    if (ownThread && ownThread->executor().isCurrent())
        fdn::mainExecutor().post([thread = std::move(ownThread)] {});
}

std::shared_ptr<DefaultAppTelemetry> DefaultAppTelemetry::create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                                 AppEnvironmentContext environment,
                                                                 std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                                 std::shared_ptr<TelemetrySpanExporting> spanExporter)
{
    return std::make_shared<DefaultAppTelemetry>(
        Passkey{}, std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.AppTelemetry")), nullptr, nullptr,
        fdn::defaultClock(), std::move(policyEngine), std::move(environment), std::move(sinks),
        std::move(spanExporter));
}

std::shared_ptr<DefaultAppTelemetry> DefaultAppTelemetry::create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                                 AppEnvironmentContext environment,
                                                                 std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                                 std::shared_ptr<TelemetrySpanExporting> spanExporter,
                                                                 fdn::Executor& executor, fdn::Clock& clock)
{
    return std::make_shared<DefaultAppTelemetry>(Passkey{}, nullptr, nullptr, &executor, clock, std::move(policyEngine),
                                                 std::move(environment), std::move(sinks), std::move(spanExporter));
}

std::shared_ptr<DefaultAppTelemetry> DefaultAppTelemetry::create(std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                                                 AppEnvironmentContext environment,
                                                                 std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                                                 std::shared_ptr<TelemetrySpanExporting> spanExporter,
                                                                 std::shared_ptr<fdn::Executor> queue)
{
    fdn::Executor* executor = queue.get();
    return std::make_shared<DefaultAppTelemetry>(Passkey{}, nullptr, std::move(queue), executor, fdn::defaultClock(),
                                                 std::move(policyEngine), std::move(environment), std::move(sinks),
                                                 std::move(spanExporter));
}

DefaultAppTelemetry::DefaultAppTelemetry(Passkey, std::unique_ptr<fdn::EventLoopThread> thread,
                                         std::shared_ptr<fdn::Executor> queue, fdn::Executor* executor,
                                         fdn::Clock& clock, std::shared_ptr<TelemetryPolicyEngine> policyEngine,
                                         AppEnvironmentContext environment,
                                         std::vector<std::shared_ptr<TelemetrySink>> sinks,
                                         std::shared_ptr<TelemetrySpanExporting> spanExporter)
    : detail::TelemetryThreadOwner{std::move(thread), std::move(queue)}
    , fdn::Actor(ownThread ? ownThread->executor() : *executor)
    , m_clock(clock)
    , m_policyEngine(std::move(policyEngine))
    , m_environment(std::move(environment))
    , m_environmentAttributes(environmentTelemetryAttributes(m_environment))
    , m_spanExporter(std::move(spanExporter))
    , m_tasks(fdn::Actor::executor())
    , m_logger(QStringLiteral("com.vorela.ai-assistant.telemetry.AppTelemetry"))
{
    // A later sink of the same route replaces an earlier one.
    for (auto& sink : sinks)
        m_sinks[sink->route()] = std::move(sink);
}

DefaultAppTelemetry::~DefaultAppTelemetry()
{
    m_flushTask.cancel();
}

TelemetryRecord DefaultAppTelemetry::enrich(TelemetryRecord record) const
{
    for (const auto& [key, value] : m_environmentAttributes)
        record.attributes.try_emplace(key, value);
    return record;
}

std::vector<RoutedRecord> DefaultAppTelemetry::evaluateAndLog(TelemetryRecord enriched) const
{
    std::vector<RoutedRecord> pairs = m_policyEngine->route(std::move(enriched)).routes;
    for (const auto& [route, routed] : pairs)
        m_loggingSink.emit(routed, route);
    return pairs;
}

void DefaultAppTelemetry::enqueue(TelemetryRecord enriched)
{
    std::vector<RoutedRecord> pairs = evaluateAndLog(std::move(enriched));
    if (pairs.empty())
        return;
    const bool urgent = std::any_of(pairs.begin(), pairs.end(), [](const RoutedRecord& pair) {
        return pair.second.severity >= TelemetrySeverity::error;
    });
    const bool eager = m_pendingQueue.append(std::move(pairs));
    if (eager || urgent)
        requestEagerFlush();
}

TelemetryRecord DefaultAppTelemetry::record(TelemetryRecord raw)
{
    TelemetryRecord enriched = enrich(std::move(raw));
    enqueue(enriched);
    return enriched;
}

void DefaultAppTelemetry::requestEagerFlush()
{
    spawnOwned([weak = weak_from_this()]() -> QCoro::Task<void> {
        if (const auto self = weak.lock())
            co_await self->flush(TelemetryFlushReason::eager);
    });
}

template<typename F>
void DefaultAppTelemetry::spawnOwned(F work)
{
    std::lock_guard lock(m_tasksLock);
    if (m_isShutDown)
        return;
    m_tasks.removeFinished();
    m_tasks.spawn(std::move(work));
}

void DefaultAppTelemetry::track(const TelemetryEvent& event)
{
    enqueue(enrich(makeEventRecord(event)));
}

void DefaultAppTelemetry::recordMetric(const TelemetryMetric& metric)
{
    enqueue(enrich(makeMetricRecord(metric, m_clock.wallNow())));
}

std::shared_ptr<TelemetrySpanHandle> DefaultAppTelemetry::startSpan(const TelemetrySpanStart& start)
{
    const QDateTime startTime = m_clock.wallNow();
    const TelemetryRecord recorded = record(makeSpanStartRecord(start, startTime));

    std::optional<RemoteSpanPolicy> policy;
    std::shared_ptr<TelemetryRemoteSpanHandle> remote = std::make_shared<NoOpTelemetryRemoteSpanHandle>();
    const auto& policies = remoteSpanPolicies();
    if (const auto found = policies.find(start.name.rawValue); found != policies.end()) {
        policy = found->second;
        TelemetryRemoteAttributes allowed = allowedAttributes(recorded.attributes, *policy);
        if (!allowed.empty() && m_spanExporter) {
            auto deferred = std::make_shared<DeferredTelemetryRemoteSpanHandle>();
            remote = deferred;
            spawnOwned(
                [exporter = m_spanExporter, deferred,
                 remoteStart = TelemetryRemoteSpanStart{start.name.rawValue, policy->operation, start.featureArea,
                                                        std::move(allowed)}]() -> QCoro::Task<void> {
                    deferred->attach(exporter->startRemoteSpan(remoteStart));
                    co_return;
                });
        }
    }
    return std::make_shared<DefaultSpanHandle>(shared_from_this(), start, startTime, std::move(policy),
                                               std::move(remote));
}

QCoro::Task<void> DefaultAppTelemetry::flush(TelemetryFlushReason reason)
{
    return isolated([this, reason] { return flushIsolated(reason); });
}

QCoro::Task<void> DefaultAppTelemetry::flushIsolated(TelemetryFlushReason reason)
{
    std::vector<RoutedRecord> drained = m_pendingQueue.drain();
    m_buffer.insert(m_buffer.end(), std::make_move_iterator(drained.begin()), std::make_move_iterator(drained.end()));
    if (m_buffer.empty())
        co_return;
    std::vector<RoutedRecord> taken;
    taken.swap(m_buffer);
    m_logger.debug([&] { return flushingLine(taken.size(), reason); });

    std::map<TelemetryRoute, QList<TelemetryRecord>> byRoute;
    for (auto& [route, routed] : taken)
        byRoute[route].append(std::move(routed));
    // The service outlives the flush: callers hold it, and tasks hold it strongly while awaiting.
    const auto keepAlive = shared_from_this();
    for (auto& [route, records] : byRoute) {
        const auto sink = m_sinks.find(route);
        if (sink == m_sinks.end())
            continue;
        co_await sink->second->writeBatch(std::move(records));
        co_await sink->second->flush(reason);
    }
}

QCoro::Task<void> DefaultAppTelemetry::trackAsync(TelemetryEvent event, TelemetryFlushReason reason)
{
    return isolated(
        [this, event = std::move(event), reason]() mutable { return trackAsyncIsolated(std::move(event), reason); });
}

QCoro::Task<void> DefaultAppTelemetry::trackAsyncIsolated(TelemetryEvent event, TelemetryFlushReason reason)
{
    std::vector<RoutedRecord> drained = m_pendingQueue.drain();
    m_buffer.insert(m_buffer.end(), std::make_move_iterator(drained.begin()), std::make_move_iterator(drained.end()));
    std::vector<RoutedRecord> pairs = evaluateAndLog(enrich(makeEventRecord(event)));
    m_buffer.insert(m_buffer.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
    co_await flushIsolated(reason);
}

QCoro::Task<void> DefaultAppTelemetry::shutdown()
{
    const auto keepAlive = shared_from_this();
    {
        std::lock_guard lock(m_tasksLock);
        m_isShutDown = true;
    }
    const fdn::AnyTask periodic = m_flushTask.current();
    m_flushTask.cancel();
    m_tasks.cancelAll();
    co_await periodic.finished();
    co_await m_tasks.waitAll();
}

void DefaultAppTelemetry::startPeriodicFlush()
{
    {
        std::lock_guard lock(m_tasksLock);
        if (m_isShutDown)
            return;
    }
    m_flushTask.replace(executor(),
                        [weak = weak_from_this(), &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                            const auto interval = std::chrono::duration_cast<fdn::Duration>(
                                std::chrono::duration<double>(flushIntervalSeconds));
                            while (!token.stop_requested()) {
                                try {
                                    co_await clock.sleep(interval, token);
                                } catch (const fdn::CancellationError&) {
                                }
                                if (const auto self = weak.lock())
                                    co_await self->flush(TelemetryFlushReason::periodic);
                            }
                        });
}

} // namespace vorela
