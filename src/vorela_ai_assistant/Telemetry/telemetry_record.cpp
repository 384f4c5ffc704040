#include "Telemetry/telemetry_record.h"

namespace vorela {

namespace {

TelemetryRecord spanRecord(const TelemetrySpanStart& start, const char* suffix, const QDateTime& now)
{
    TelemetryRecord record;
    record.id = QUuid::createUuid();
    record.kind = TelemetryRecord::Kind::span;
    record.name = start.name.rawValue + QLatin1String(suffix);
    record.timestamp = now;
    record.severity = TelemetrySeverity::info;
    record.routeHint = start.routeHint;
    record.privacyClass = TelemetryPrivacyClass::none;
    record.cardinality = TelemetryCardinality::low;
    record.featureArea = start.featureArea;
    record.attributes = start.attributes;
    return record;
}

} // namespace

TelemetryRecord makeEventRecord(const TelemetryEvent& event)
{
    return TelemetryRecord{QUuid::createUuid(), TelemetryRecord::Kind::event, event.name().rawValue,
                           event.timestamp(), event.severity(), event.routeHint(), event.privacyClass(),
                           event.cardinality(), event.featureArea(), event.sessionId(), event.attributes()};
}

TelemetryRecord makeMetricRecord(const TelemetryMetric& metric, const QDateTime& now)
{
    return TelemetryRecord{QUuid::createUuid(), TelemetryRecord::Kind::metric, metric.name.rawValue, now,
                           TelemetrySeverity::info, TelemetryRoute::cloudSignal, TelemetryPrivacyClass::none,
                           TelemetryCardinality::low, metric.featureArea, std::nullopt, metric.dimensions};
}

TelemetryRecord makeSpanStartRecord(const TelemetrySpanStart& start, const QDateTime& now)
{
    return spanRecord(start, ".start", now);
}

TelemetryRecord makeSpanEndRecord(const TelemetrySpanStart& start, TelemetrySpanOutcome outcome,
                                  const TelemetryAttributes& endAttributes, double durationMs,
                                  const QDateTime& now)
{
    TelemetryRecord record = spanRecord(start, ".end", now);
    if (outcome == TelemetrySpanOutcome::failure)
        record.severity = TelemetrySeverity::error;
    for (const auto& [key, value] : endAttributes)
        record.attributes.insert_or_assign(key, value);
    record.attributes.insert_or_assign(TelemetryAttributeKey("span.duration_ms"), TelemetryValue(durationMs));
    record.attributes.insert_or_assign(TelemetryAttributeKey("span.outcome"), TelemetryValue(rawValue(outcome)));
    return record;
}

DiagnosticBreadcrumb::DiagnosticBreadcrumb(QString message, TelemetryFeatureArea category,
                                           TelemetrySeverity severity, TelemetryAttributes attributes)
    : m_message(std::move(message))
    , m_category(category)
    , m_severity(severity)
    , m_timestamp(QDateTime::currentDateTimeUtc())
    , m_attributes(std::move(attributes))
{
}

} // namespace vorela
