#include "Telemetry/telemetry_record.h"

#include <random>

namespace vorela {

namespace {

// Record ids need to be unique, not secret: a per-thread generator seeded once from the system
// source spares a system call per record.
QUuid newRecordId()
{
    thread_local std::mt19937_64 generator = [] {
        std::random_device source;
        std::seed_seq seed{source(), source(), source(), source(), source(), source(), source(), source()};
        return std::mt19937_64(seed);
    }();
    const quint64 high = generator();
    const quint64 low = generator();
    QUuid id(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48), uchar(low >> 40),
             uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
    // Version 4 (random), variant 1 (RFC 4122).
    id.data3 = ushort((id.data3 & 0x0FFF) | 0x4000);
    id.data4[0] = uchar((id.data4[0] & 0x3F) | 0x80);
    return id;
}

TelemetryRecord spanRecord(const TelemetrySpanStart& start, const char* suffix, const QDateTime& now)
{
    TelemetryRecord record;
    record.id = newRecordId();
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
    return TelemetryRecord{
        newRecordId(),     TelemetryRecord::Kind::event, event.name().rawValue, event.timestamp(),   event.severity(),
        event.routeHint(), event.privacyClass(),         event.cardinality(),   event.featureArea(), event.sessionId(),
        event.attributes()};
}

TelemetryRecord makeMetricRecord(const TelemetryMetric& metric, const QDateTime& now)
{
    return TelemetryRecord{newRecordId(),
                           TelemetryRecord::Kind::metric,
                           metric.name.rawValue,
                           now,
                           TelemetrySeverity::info,
                           TelemetryRoute::cloudSignal,
                           TelemetryPrivacyClass::none,
                           TelemetryCardinality::low,
                           metric.featureArea,
                           std::nullopt,
                           metric.dimensions};
}

TelemetryRecord makeSpanStartRecord(const TelemetrySpanStart& start, const QDateTime& now)
{
    return spanRecord(start, ".start", now);
}

TelemetryRecord makeSpanEndRecord(const TelemetrySpanStart& start, TelemetrySpanOutcome outcome,
                                  const TelemetryAttributes& endAttributes, double durationMs, const QDateTime& now)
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

DiagnosticBreadcrumb::DiagnosticBreadcrumb(QString message, TelemetryFeatureArea category, TelemetrySeverity severity,
                                           TelemetryAttributes attributes)
    : m_message(std::move(message))
    , m_category(category)
    , m_severity(severity)
    , m_timestamp(QDateTime::currentDateTimeUtc())
    , m_attributes(std::move(attributes))
{
}

} // namespace vorela
