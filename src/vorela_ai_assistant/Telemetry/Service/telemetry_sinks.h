#pragma once

// The last stage of telemetry: one sink per route carries the flushed records to the
// crash-reporting service's log channel or the local diagnostics store; the logging sink mirrors
// every routed record into the application log at once.

#include "Foundation/log.h"
#include "Telemetry/telemetry_record.h"
#include "Telemetry/telemetry_record_storing.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <array>
#include <memory>

namespace vorela {

class SentryServicing;

class TelemetrySink
{
public:
    virtual ~TelemetrySink() = default;
    virtual TelemetryRoute route() const = 0;
    // Records of the sink's route in queue order. Never fails.
    virtual QCoro::Task<void> writeBatch(QList<TelemetryRecord> records) = 0;
    virtual QCoro::Task<void> flush(TelemetryFlushReason reason) = 0;
};

// Sends every record to the crash-reporting log channel, then keeps an annotated copy of the
// batch in the diagnostics store under cloudSignal.
class SentryCloudSignalSink final : public TelemetrySink
{
public:
    SentryCloudSignalSink(
        std::shared_ptr<SentryServicing> sentry, std::shared_ptr<TelemetryRecordStoring> store,
        fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.telemetry.SentryCloudSignal")),
        TelemetryRoute route = TelemetryRoute::cloudSignal);

    TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<TelemetryRecord> records) override;
    QCoro::Task<void> flush(TelemetryFlushReason reason) override;

private:
    // Hands every record to the log channel; returns the annotated copies to store.
    QList<TelemetryRecord> sendToLogChannel(const QList<TelemetryRecord>& records) const;

    TelemetryRoute m_route;
    std::shared_ptr<SentryServicing> m_sentry;
    std::shared_ptr<TelemetryRecordStoring> m_store;
    fdn::Logger m_logger;
};

class PersistentDiagnosticsSink final : public TelemetrySink
{
public:
    PersistentDiagnosticsSink(TelemetryRoute route, std::shared_ptr<TelemetryRecordStoring> store);

    TelemetryRoute route() const override { return m_route; }
    QCoro::Task<void> writeBatch(QList<TelemetryRecord> records) override;
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }

private:
    TelemetryRoute m_route;
    std::shared_ptr<TelemetryRecordStoring> m_store;
};

// One log line per routed record, through a logger per feature area
// ("com.vorela.ai-assistant.telemetry." + the area). Attributes of sensitive records are
// counted, never written.
class LoggingTelemetrySink final : public TelemetrySink
{
public:
    explicit LoggingTelemetrySink(TelemetryRoute route = TelemetryRoute::localDiagnostic);

    TelemetryRoute route() const override { return m_route; }
    // Synchronous, on the caller's thread.
    void emit(const TelemetryRecord& record, TelemetryRoute route) const;
    QCoro::Task<void> writeBatch(QList<TelemetryRecord> records) override;
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }

    // "[<route>] <name> privacy=<class> <attributes>".
    static QString message(const TelemetryRecord& record, TelemetryRoute route);
    // Whether `label` is one of the sink's loggers ("com.vorela.ai-assistant.telemetry.<area>"):
    // copies of records the diagnostics store keeps, for the log files rather than the terminal.
    static bool isRecordLabel(const QString& label);

private:
    const fdn::Logger& logger(TelemetryFeatureArea area) const;

    TelemetryRoute m_route;
    std::shared_ptr<const std::array<fdn::Logger, allCases<TelemetryFeatureArea>().size()>> m_loggers;
};

} // namespace vorela
