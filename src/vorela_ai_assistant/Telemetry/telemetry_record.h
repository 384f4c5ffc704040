#pragma once

// What the sinks receive (the record) and the other signals handed to the telemetry service:
// metrics, spans and their outcomes, remote span measurements, breadcrumbs, diagnostic
// sessions and flush reasons.

#include "Telemetry/telemetry_event.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace vorela {

struct TelemetryRecord
{
    enum class Kind { event, metric, span, breadcrumb };

    QUuid id;
    Kind kind = Kind::event;
    QString name;
    QDateTime timestamp;
    TelemetrySeverity severity = TelemetrySeverity::info;
    TelemetryRoute routeHint = TelemetryRoute::cloudSignal;
    TelemetryPrivacyClass privacyClass = TelemetryPrivacyClass::none;
    TelemetryCardinality cardinality = TelemetryCardinality::low;
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    std::optional<QUuid> sessionId;
    TelemetryAttributes attributes;

    friend bool operator==(const TelemetryRecord&, const TelemetryRecord&) = default;
};

constexpr std::array<std::string_view, 4> fdnRawValues(const TelemetryRecord::Kind*)
{
    return {"event", "metric", "span", "breadcrumb"};
}

struct TelemetryMetric
{
    TelemetryMetricName name;
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    TelemetryAttributes dimensions;
};

struct TelemetrySpanStart
{
    TelemetryEventName name;
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    TelemetryRoute routeHint = TelemetryRoute::cloudSignal;
    TelemetryAttributes attributes;
};

enum class TelemetrySpanOutcome { success, failure, cancelled, timeout };
constexpr std::array<std::string_view, 4> fdnRawValues(const TelemetrySpanOutcome*)
{
    return {"success", "failure", "cancelled", "timeout"};
}

// Attributes of spans mirrored to the crash-reporting service are keyed by plain text.
using TelemetryRemoteAttributes = std::map<QString, TelemetryValue>;

// What the telemetry service hands to the crash-reporting service to open a remote span.
struct TelemetryRemoteSpanStart
{
    QString name;
    QString operation;
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    TelemetryRemoteAttributes attributes;
};

struct TelemetryRemoteSpanMeasurement
{
    // No text form: the crash-reporting service maps each unit to its own.
    enum class Unit { megabyte, percent };

    QString name;
    double value = 0;
    Unit unit = Unit::megabyte;

    friend bool operator==(const TelemetryRemoteSpanMeasurement&, const TelemetryRemoteSpanMeasurement&) = default;
};

// A span mirrored to the crash-reporting service. Implementations are safe from any thread.
class TelemetryRemoteSpanHandle
{
public:
    virtual ~TelemetryRemoteSpanHandle() = default;
    virtual void setAttribute(const QString& key, const TelemetryValue& value) = 0;
    virtual void setMeasurement(const QString& name, double value, TelemetryRemoteSpanMeasurement::Unit unit) = 0;
    virtual void finish(TelemetrySpanOutcome outcome, const TelemetryRemoteAttributes& attributes) = 0;
};

// Given to every span that is not mirrored, so span code never checks for a remote span.
class NoOpTelemetryRemoteSpanHandle final : public TelemetryRemoteSpanHandle
{
public:
    void setAttribute(const QString&, const TelemetryValue&) override {}
    void setMeasurement(const QString&, double, TelemetryRemoteSpanMeasurement::Unit) override {}
    void finish(TelemetrySpanOutcome, const TelemetryRemoteAttributes&) override {}
};

// The record forms of the telemetry service: each makes a new record id; `now` is the moment
// of the signal for metrics and spans (events keep their own timestamp).
TelemetryRecord makeEventRecord(const TelemetryEvent& event);
TelemetryRecord makeMetricRecord(const TelemetryMetric& metric, const QDateTime& now);
TelemetryRecord makeSpanStartRecord(const TelemetrySpanStart& start, const QDateTime& now);
// The span's attributes merged with `endAttributes` (those given at the end win), plus
// "span.duration_ms" (milliseconds since the start, as measured by the caller's clock) and
// "span.outcome".
TelemetryRecord makeSpanEndRecord(const TelemetrySpanStart& start, TelemetrySpanOutcome outcome,
                                  const TelemetryAttributes& endAttributes, double durationMs, const QDateTime& now);

class DiagnosticBreadcrumb
{
public:
    // The timestamp is the moment of construction.
    DiagnosticBreadcrumb(QString message, TelemetryFeatureArea category, TelemetrySeverity severity,
                         TelemetryAttributes attributes);

    const QString& message() const { return m_message; }
    TelemetryFeatureArea category() const { return m_category; }
    TelemetrySeverity severity() const { return m_severity; }
    const QDateTime& timestamp() const { return m_timestamp; }
    const TelemetryAttributes& attributes() const { return m_attributes; }

private:
    QString m_message;
    TelemetryFeatureArea m_category;
    TelemetrySeverity m_severity;
    QDateTime m_timestamp;
    TelemetryAttributes m_attributes;
};

struct DiagnosticSessionStart
{
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    TelemetryAttributes attributes;
};

enum class DiagnosticSessionOutcome { success, failure, cancelled, abandoned };
constexpr std::array<std::string_view, 4> fdnRawValues(const DiagnosticSessionOutcome*)
{
    return {"success", "failure", "cancelled", "abandoned"};
}

enum class TelemetryFlushReason {
    appWillTerminate,
    appDidBackground,
    fatalError,
    periodic,
    eager,
    supportExport,
    manual
};
constexpr std::array<std::string_view, 7> fdnRawValues(const TelemetryFlushReason*)
{
    return {"appWillTerminate", "appDidBackground", "fatalError", "periodic", "eager", "supportExport", "manual"};
}

} // namespace vorela
