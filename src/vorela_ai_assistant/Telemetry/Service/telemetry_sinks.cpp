#include "Telemetry/Service/telemetry_sinks.h"

#include "Telemetry/analytics_value.h"
#include "Foundation/actor.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include <chrono>

namespace vorela {
namespace {

AnalyticsValue::Scalar cloudValue(const TelemetryValue& value)
{
    switch (value.valueCase()) {
    case TelemetryValue::Case::int_:
        return AnalyticsValue::Scalar(*value.integer());
    case TelemetryValue::Case::double_:
        return AnalyticsValue::Scalar(*value.floating());
    case TelemetryValue::Case::bool_:
        return AnalyticsValue::Scalar(*value.boolean());
    case TelemetryValue::Case::string:
    case TelemetryValue::Case::date:
    case TelemetryValue::Case::stringArray:
        break;
    }
    return AnalyticsValue::Scalar(value.description());
}

AnalyticsScalars cloudAttributes(const TelemetryRecord& record)
{
    AnalyticsScalars attributes{
        {QStringLiteral("telemetry.source"), QStringLiteral("cloud_signal")},
        {QStringLiteral("telemetry.feature_area"), rawValue(record.featureArea)},
        {QStringLiteral("telemetry.route"), rawValue(record.routeHint)},
        {QStringLiteral("telemetry.kind"), rawValue(record.kind)},
        {QStringLiteral("telemetry.name"), record.name},
        {QStringLiteral("telemetry.severity"), rawValue(record.severity)},
        {QStringLiteral("record_id"), record.id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("timestamp"), telemetryDateText(record.timestamp)},
        {QStringLiteral("privacy_class"), rawValue(record.privacyClass)},
        {QStringLiteral("cardinality"), rawValue(record.cardinality)},
    };
    if (record.sessionId)
        attributes[QStringLiteral("session_id")] = record.sessionId->toString(QUuid::WithoutBraces).toUpper();
    for (const auto& [key, value] : record.attributes)
        attributes[key.rawValue] = cloudValue(value);
    return attributes;
}

} // namespace

SentryCloudSignalSink::SentryCloudSignalSink(std::shared_ptr<SentryServicing> sentry,
                                             std::shared_ptr<TelemetryRecordStoring> store, fdn::Logger logger,
                                             TelemetryRoute route)
    : m_route(route)
    , m_sentry(std::move(sentry))
    , m_store(std::move(store))
    , m_logger(std::move(logger))
{
}

QList<TelemetryRecord> SentryCloudSignalSink::sendToLogChannel(const QList<TelemetryRecord>& records) const
{
    QList<TelemetryRecord> stored;
    stored.reserve(records.size());
    for (const TelemetryRecord& record : records) {
        const auto level = static_cast<SentryOperationalLogLevel>(static_cast<int>(record.severity));
        const bool enqueued = m_sentry->forwardLog(level, QStringLiteral("telemetry.") + record.name,
                                                   cloudAttributes(record));
        if (!enqueued && m_logger.isEnabled(fdn::LogLevel::debug)) {
            m_logger.debug(QStringLiteral("Cloud telemetry record ") + record.name
                           + QStringLiteral(" not enqueued to Sentry logs."));
        }
        TelemetryRecord copy = record;
        copy.routeHint = TelemetryRoute::cloudSignal;
        copy.attributes[TelemetryAttributeKey("cloud.destination")] = TelemetryValue("sentry_logs");
        copy.attributes[TelemetryAttributeKey("cloud.delivery_status")] = TelemetryValue(
            enqueued ? "sdk_enqueue_attempted" : "dropped");
        copy.attributes[TelemetryAttributeKey("cloud.transport")] = TelemetryValue("sentry_logger");
        stored.append(std::move(copy));
    }
    return stored;
}

QCoro::Task<void> SentryCloudSignalSink::writeBatch(QList<TelemetryRecord> records)
{
    if (records.isEmpty())
        co_return;
    QList<TelemetryRecord> stored = sendToLogChannel(records);
    co_await m_store->appendBatch(TelemetryRoute::cloudSignal, std::move(stored));
}

QCoro::Task<void> SentryCloudSignalSink::flush(TelemetryFlushReason reason)
{
    if (reason != TelemetryFlushReason::fatalError && reason != TelemetryFlushReason::supportExport)
        co_return;
    if (m_sentry->isStarted())
        m_sentry->client().flush(std::chrono::milliseconds(2000));
}

PersistentDiagnosticsSink::PersistentDiagnosticsSink(TelemetryRoute route,
                                                     std::shared_ptr<TelemetryRecordStoring> store)
    : m_route(route)
    , m_store(std::move(store))
{
}

QCoro::Task<void> PersistentDiagnosticsSink::writeBatch(QList<TelemetryRecord> records)
{
    co_await m_store->appendBatch(m_route, std::move(records));
}

LoggingTelemetrySink::LoggingTelemetrySink(TelemetryRoute route) : m_route(route)
{
    // One logger per feature area, made once: handlers are looked up at construction.
    auto loggers = std::make_shared<std::array<fdn::Logger, allCases<TelemetryFeatureArea>().size()>>([] {
        constexpr auto areas = allCases<TelemetryFeatureArea>();
        return [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            return std::array<fdn::Logger, areas.size()>{
                fdn::Logger(QStringLiteral("com.vorela.ai-assistant.telemetry.") + rawValue(areas[I]))...};
        }
        (std::make_index_sequence<areas.size()>{});
    }());
    m_loggers = std::move(loggers);
}

bool LoggingTelemetrySink::isRecordLabel(const QString& label)
{
    static const QString prefix = QStringLiteral("com.vorela.ai-assistant.telemetry.");
    if (!label.startsWith(prefix))
        return false;
    const QStringView area = QStringView(label).mid(prefix.size());
    for (const TelemetryFeatureArea each : allCases<TelemetryFeatureArea>())
        if (area == rawValue(each))
            return true;
    return false;
}

const fdn::Logger& LoggingTelemetrySink::logger(TelemetryFeatureArea area) const
{
    return (*m_loggers)[static_cast<std::size_t>(area)];
}

QString LoggingTelemetrySink::message(const TelemetryRecord& record, TelemetryRoute route)
{
    // Appended in place into one buffer sized up front: this runs on the caller's thread.
    QString line;
    line.reserve(48 + record.name.size() + 40 * qsizetype(record.attributes.size()));
    line += QLatin1Char('[');
    line += rawValueLatin1(route);
    line += QLatin1String("] ");
    line += record.name;
    line += QLatin1String(" privacy=");
    line += rawValueLatin1(record.privacyClass);
    line += QLatin1Char(' ');
    switch (record.privacyClass) {
    case TelemetryPrivacyClass::none:
    case TelemetryPrivacyClass::operational: {
        bool first = true;
        for (const auto& [key, value] : record.attributes) {
            if (!first)
                line += QLatin1Char(' ');
            first = false;
            line += key.rawValue;
            line += QLatin1Char('=');
            if (const QString* text = value.string())
                line += *text;
            else
                line += value.description();
        }
        break;
    }
    case TelemetryPrivacyClass::sensitive:
    case TelemetryPrivacyClass::restricted:
    case TelemetryPrivacyClass::prohibited:
        if (!record.attributes.empty())
            line += QStringLiteral("<%1 redacted>").arg(record.attributes.size());
        break;
    }
    return line;
}

void LoggingTelemetrySink::emit(const TelemetryRecord& record, TelemetryRoute route) const
{
    static constexpr fdn::LogLevel levels[] = {fdn::LogLevel::debug, fdn::LogLevel::info, fdn::LogLevel::warning,
                                               fdn::LogLevel::error, fdn::LogLevel::critical};
    const fdn::LogLevel level = levels[static_cast<int>(record.severity)];
    const fdn::Logger& target = logger(record.featureArea);
    if (target.isEnabled(level))
        target.log(level, [&] { return message(record, route); });
}

QCoro::Task<void> LoggingTelemetrySink::writeBatch(QList<TelemetryRecord> records)
{
    auto emitAll = [this, records = std::move(records)] {
        for (const TelemetryRecord& record : records)
            emit(record, record.routeHint);
    };
    co_await fdn::MainActor::isolated(std::move(emitAll));
}

} // namespace vorela
