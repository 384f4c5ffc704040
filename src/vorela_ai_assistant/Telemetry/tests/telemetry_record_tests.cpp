#include "Telemetry/telemetry_record.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

namespace vorela {
namespace {

const QDateTime kNow(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

TEST(TelemetryRecordTest, EventRecordCopiesTheEvent)
{
    const QUuid session = QUuid::createUuid();
    const TelemetryEvent event("auth.sign_in.failed", TelemetrySeverity::error, TelemetryRoute::localDiagnostic,
                               TelemetryPrivacyClass::operational, TelemetryCardinality::medium,
                               TelemetryFeatureArea::auth, session, {{"error.type", "network"}});
    const TelemetryRecord record = makeEventRecord(event);
    EXPECT_FALSE(record.id.isNull());
    EXPECT_EQ(record.kind, TelemetryRecord::Kind::event);
    EXPECT_EQ(record.name, QStringLiteral("auth.sign_in.failed"));
    EXPECT_EQ(record.timestamp, event.timestamp());
    EXPECT_EQ(record.sessionId, session);
    EXPECT_EQ(record.routeHint, TelemetryRoute::localDiagnostic);
    EXPECT_EQ(record.attributes, event.attributes());
    EXPECT_NE(makeEventRecord(event).id, record.id);
}

TEST(TelemetryRecordTest, RecordIdsAreDistinctRandomUuids)
{
    const TelemetryEvent event("app.launch.ready", TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                               TelemetryPrivacyClass::none, TelemetryCardinality::low, TelemetryFeatureArea::app,
                               std::nullopt, {});
    QSet<QUuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const QUuid id = makeEventRecord(event).id;
        ASSERT_EQ(id.version(), QUuid::Random);
        ASSERT_EQ(id.variant(), QUuid::DCE);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
    // Each thread has its own generator; theirs must not repeat ours.
    QUuid other;
    std::thread([&] { other = makeEventRecord(event).id; }).join();
    EXPECT_FALSE(seen.contains(other));
}

TEST(TelemetryRecordTest, MetricRecordHasFixedClassification)
{
    const TelemetryRecord record = makeMetricRecord({"tts.chunks", TelemetryFeatureArea::tts, {{"count", 3}}}, kNow);
    EXPECT_EQ(record.kind, TelemetryRecord::Kind::metric);
    EXPECT_EQ(record.timestamp, kNow);
    EXPECT_EQ(record.severity, TelemetrySeverity::info);
    EXPECT_EQ(record.routeHint, TelemetryRoute::cloudSignal);
    EXPECT_EQ(record.privacyClass, TelemetryPrivacyClass::none);
    EXPECT_EQ(record.cardinality, TelemetryCardinality::low);
    EXPECT_EQ(record.sessionId, std::nullopt);
    EXPECT_EQ(record.attributes.at("count"), TelemetryValue(3));
}

TEST(TelemetryRecordTest, SpanRecordsNameStartAndEnd)
{
    const TelemetrySpanStart start{"support_bundle.upload",
                                   TelemetryFeatureArea::support,
                                   TelemetryRoute::localDiagnostic,
                                   {{"bytes", 10}, {"phase", "a"}}};
    const TelemetryRecord begin = makeSpanStartRecord(start, kNow);
    EXPECT_EQ(begin.name, QStringLiteral("support_bundle.upload.start"));
    EXPECT_EQ(begin.kind, TelemetryRecord::Kind::span);
    EXPECT_EQ(begin.routeHint, TelemetryRoute::localDiagnostic);
    EXPECT_EQ(begin.severity, TelemetrySeverity::info);

    const struct
    {
        TelemetrySpanOutcome outcome;
        TelemetrySeverity severity;
        const char* text;
    } cases[] = {
        {TelemetrySpanOutcome::success, TelemetrySeverity::info, "success"},
        {TelemetrySpanOutcome::failure, TelemetrySeverity::error, "failure"},
        {TelemetrySpanOutcome::cancelled, TelemetrySeverity::info, "cancelled"},
        {TelemetrySpanOutcome::timeout, TelemetrySeverity::info, "timeout"},
    };
    for (const auto& c : cases) {
        const TelemetryRecord end = makeSpanEndRecord(start, c.outcome, {{"phase", "b"}}, 1.5, kNow);
        EXPECT_EQ(end.name, QStringLiteral("support_bundle.upload.end"));
        EXPECT_EQ(end.severity, c.severity) << c.text;
        EXPECT_EQ(end.attributes.at("span.outcome"), TelemetryValue(c.text));
        EXPECT_EQ(end.attributes.at("span.duration_ms"), TelemetryValue(1.5));
        EXPECT_EQ(end.attributes.at("phase"), TelemetryValue("b"));
        EXPECT_EQ(end.attributes.at("bytes"), TelemetryValue(10));
    }
}

TEST(TelemetryRecordTest, RawValuesOfSignalEnumerations)
{
    EXPECT_EQ(fromRawValue<TelemetryRecord::Kind>(u"breadcrumb"), TelemetryRecord::Kind::breadcrumb);
    EXPECT_EQ(fromRawValue<TelemetryRecord::Kind>(u"Breadcrumb"), std::nullopt);
    EXPECT_EQ(fromRawValue<TelemetryFlushReason>(u"supportExport"), TelemetryFlushReason::supportExport);
    EXPECT_EQ(fromRawValue<TelemetryFlushReason>(u"support_export"), std::nullopt);
    EXPECT_EQ(rawValue(DiagnosticSessionOutcome::abandoned), QStringLiteral("abandoned"));
    EXPECT_EQ(fromRawValue<TelemetrySpanOutcome>(u"timeout"), TelemetrySpanOutcome::timeout);
}

TEST(TelemetryRecordTest, MeasurementsDifferingInUnitAreNotEqual)
{
    using Unit = TelemetryRemoteSpanMeasurement::Unit;
    EXPECT_NE((TelemetryRemoteSpanMeasurement{"memory", 12.5, Unit::megabyte}),
              (TelemetryRemoteSpanMeasurement{"memory", 12.5, Unit::percent}));
    EXPECT_EQ((TelemetryRemoteSpanMeasurement{"cpu", 3, Unit::percent}),
              (TelemetryRemoteSpanMeasurement{"cpu", 3, Unit::percent}));
}

TEST(TelemetryRecordTest, BreadcrumbIsStampedAtConstruction)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const DiagnosticBreadcrumb crumb("opened settings", TelemetryFeatureArea::app, TelemetrySeverity::info, {});
    EXPECT_GE(crumb.timestamp(), before);
    EXPECT_EQ(crumb.category(), TelemetryFeatureArea::app);
}

} // namespace
} // namespace vorela
