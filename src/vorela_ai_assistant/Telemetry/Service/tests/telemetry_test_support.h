#pragma once

// Fakes shared by the telemetry service tests: a sink that keeps what it is given, a
// crash-reporting service that answers as told, a span exporter that keeps its spans, and a log
// handler that keeps every line.

#include "Foundation/log.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/telemetry_sinks.h"

#include <QDateTime>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorela::testing {

// An info-level "auth.token_fetch.failed" record as the sinks get it.
inline TelemetryRecord sinkTestRecord(TelemetryPrivacyClass privacy, TelemetryAttributes attributes,
                                      TelemetrySeverity severity = TelemetrySeverity::info)
{
    TelemetryRecord r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("auth.token_fetch.failed");
    r.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    r.severity = severity;
    r.routeHint = TelemetryRoute::localDiagnostic;
    r.privacyClass = privacy;
    r.featureArea = TelemetryFeatureArea::auth;
    r.attributes = std::move(attributes);
    return r;
}

class RecordingSink final : public TelemetrySink
{
public:
    explicit RecordingSink(TelemetryRoute route) : m_route(route) {}
    TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<TelemetryRecord> records) override
    {
        batches.push_back(std::move(records));
        co_return;
    }
    QCoro::Task<void> flush(TelemetryFlushReason reason) override
    {
        reasons.push_back(reason);
        co_return;
    }
    std::size_t recordCount() const
    {
        std::size_t n = 0;
        for (const auto& batch : batches)
            n += std::size_t(batch.size());
        return n;
    }

    std::vector<QList<TelemetryRecord>> batches;
    std::vector<TelemetryFlushReason> reasons;

private:
    TelemetryRoute m_route;
};

struct RemoteSpanCall
{
    QString what;
    QString key;
    TelemetryRemoteAttributes attributes;
};

class RecordingRemoteSpan final : public TelemetryRemoteSpanHandle
{
public:
    void setAttribute(const QString& key, const TelemetryValue&) override { calls.push_back({"attribute", key, {}}); }
    void setMeasurement(const QString& name, double, TelemetryRemoteSpanMeasurement::Unit) override
    {
        calls.push_back({"measurement", name, {}});
    }
    void finish(TelemetrySpanOutcome outcome, const TelemetryRemoteAttributes& attributes) override
    {
        calls.push_back({"finish", rawValue(outcome), attributes});
    }
    std::vector<RemoteSpanCall> calls;
};

// Takes envelopes and flushes without a network; keeps each flush's time-out.
class RecordingTransport final : public Platform::SentryTransport
{
public:
    void send(QByteArray) override {}
    bool flush(std::chrono::milliseconds timeout) override
    {
        std::lock_guard lock(m_mutex);
        m_flushTimeouts.push_back(timeout);
        return true;
    }
    QCoro::Task<void> shutdown() override { co_return; }
    std::vector<std::chrono::milliseconds> flushTimeouts() const
    {
        std::lock_guard lock(m_mutex);
        return m_flushTimeouts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_flushTimeouts;
};

class FakeSentryService final : public SentryServicing
{
public:
    void start() override { started = true; }
    bool isStarted() const override { return started; }
    void setContext(const std::optional<AnalyticsScalars>&, const QString&) override {}
    void captureError(const std::exception&, const QString&, const SentryTags&, const SentryTags&) override {}
    std::optional<QString> captureMessage(const QString&, const SentryTags&, const SentryTags&) override { return {}; }
    void captureFeedback(const QString&, const std::optional<QString>&, const std::optional<QString>&,
                         const SentryTags&, const SentryTags&) override
    {
    }
    bool forwardLog(SentryOperationalLogLevel level, const QString& message,
                    const AnalyticsScalars& attributes) override
    {
        logs.push_back({level, message, attributes});
        return started && acceptLogs;
    }
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString& name, const QString&,
                                                               TelemetryFeatureArea,
                                                               const TelemetryRemoteAttributes& attributes) override
    {
        remoteStarts.push_back({name, attributes});
        spans.push_back(std::make_shared<RecordingRemoteSpan>());
        return spans.back();
    }
    Platform::SentryClient& client() override { return *m_client; }
    QCoro::Task<void> shutdown() override { co_return; }

    struct Log
    {
        SentryOperationalLogLevel level;
        QString message;
        AnalyticsScalars attributes;
    };
    bool started = false;
    bool acceptLogs = true;
    std::vector<Log> logs;
    std::vector<std::pair<QString, TelemetryRemoteAttributes>> remoteStarts;
    std::vector<std::shared_ptr<RecordingRemoteSpan>> spans;
    // Under client(): records the client's flushes.
    const std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

private:
    std::shared_ptr<Platform::SentryClient> m_client = Platform::SentryClient::create(transport);
};

struct LogLine
{
    QString label;
    fdn::LogLevel level;
    QString message;
    // The thread that logged it.
    QThread* thread = nullptr;
};

// Installs a handler that keeps every line (at `level` and above) for the test's life.
class CapturedLogs
{
public:
    explicit CapturedLogs(fdn::LogLevel level = fdn::LogLevel::trace)
    {
        fdn::LoggingSystem::resetForTesting();
        fdn::LoggingSystem::bootstrap(
            [lines = lines, level](const QString& label) { return std::make_unique<Handler>(label, lines, level); });
    }
    ~CapturedLogs() { fdn::LoggingSystem::resetForTesting(); }

    std::vector<LogLine> withLabelPrefix(const QString& prefix) const
    {
        std::vector<LogLine> found;
        for (const auto& line : *lines) {
            if (line.label.startsWith(prefix))
                found.push_back(line);
        }
        return found;
    }

    std::shared_ptr<std::vector<LogLine>> lines = std::make_shared<std::vector<LogLine>>();

private:
    class Handler final : public fdn::LogHandler
    {
    public:
        Handler(QString label, std::shared_ptr<std::vector<LogLine>> lines, fdn::LogLevel level)
            : fdn::LogHandler(level)
            , m_label(std::move(label))
            , m_lines(std::move(lines))
        {
        }
        void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
                 const char*, int) override
        {
            m_lines->push_back({m_label, level, message, QThread::currentThread()});
        }

    private:
        QString m_label;
        std::shared_ptr<std::vector<LogLine>> m_lines;
    };
};

} // namespace vorela::testing
