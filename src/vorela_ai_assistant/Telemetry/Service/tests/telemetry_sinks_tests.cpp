#include "Telemetry/Service/telemetry_sinks.h"

#include "Foundation/testing/run.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;

namespace {

TEST(LoggingTelemetrySink, MessageShowsOrRedactsAttributesByPrivacy)
{
    struct Case
    {
        TelemetryPrivacyClass privacy;
        TelemetryAttributes attributes;
        const char* expected;
    };
    const Case cases[] = {
        {TelemetryPrivacyClass::none,
         {{TelemetryAttributeKey("b"), TelemetryValue(1)}, {TelemetryAttributeKey("a"), TelemetryValue(true)}},
         "[localDiagnostic] auth.token_fetch.failed privacy=none a=true b=1"},
        {TelemetryPrivacyClass::operational,
         {{TelemetryAttributeKey("ratio"), TelemetryValue(2.0)},
          {TelemetryAttributeKey("list"), TelemetryValue(QStringList{"x", "y"})}},
         "[localDiagnostic] auth.token_fetch.failed privacy=operational list=x, y ratio=2.0"},
        {TelemetryPrivacyClass::sensitive, {}, "[localDiagnostic] auth.token_fetch.failed privacy=sensitive "},
        {TelemetryPrivacyClass::sensitive,
         {{TelemetryAttributeKey("a"), TelemetryValue("secret")}, {TelemetryAttributeKey("b"), TelemetryValue("x")}},
         "[localDiagnostic] auth.token_fetch.failed privacy=sensitive <2 redacted>"},
        {TelemetryPrivacyClass::none, {}, "[localDiagnostic] auth.token_fetch.failed privacy=none "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            LoggingTelemetrySink::message(sinkTestRecord(c.privacy, c.attributes), TelemetryRoute::localDiagnostic),
            c.expected);
}

TEST(LoggingTelemetrySink, LevelFollowsSeverityAndFilteredLinesAreNotBuilt)
{
    CapturedLogs logs(fdn::LogLevel::info);
    LoggingTelemetrySink sink;
    sink.emit(sinkTestRecord(TelemetryPrivacyClass::none, {}, TelemetrySeverity::fatal), TelemetryRoute::cloudSignal);
    sink.emit(sinkTestRecord(TelemetryPrivacyClass::none, {}, TelemetrySeverity::debug), TelemetryRoute::cloudSignal);
    const auto lines = logs.withLabelPrefix("com.vorela.ai-assistant.telemetry.auth");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, fdn::LogLevel::critical);
}

QCoro::Task<void> awaitEnd(fdn::TaskHandle<void> task)
{
    co_await task.value();
}

TEST(LoggingTelemetrySink, WriteBatchLogsEveryRecordUnderItsOwnRouteOnTheMainThread)
{
    CapturedLogs logs;
    LoggingTelemetrySink sink(TelemetryRoute::localDiagnostic);
    TelemetryRecord cloud = sinkTestRecord(TelemetryPrivacyClass::none,
                                           {{TelemetryAttributeKey("attempt"), TelemetryValue(2)}});
    cloud.routeHint = TelemetryRoute::cloudSignal;
    TelemetryRecord bundle = sinkTestRecord(TelemetryPrivacyClass::sensitive,
                                            {{TelemetryAttributeKey("email"), TelemetryValue("x")}},
                                            TelemetrySeverity::warning);
    bundle.routeHint = TelemetryRoute::supportBundleOnly;
    const QList<TelemetryRecord> batch{cloud, bundle};

    // From another thread, twice over: the second batch runs after the first one's work is gone.
    fdn::EventLoopThread worker(QStringLiteral("telemetry-sink-test"));
    for (int round = 0; round < 2; ++round) {
        const auto written = fdn::spawn(worker.executor(), [&sink, batch] { return sink.writeBatch(batch); });
        fdn::testing::runTask(awaitEnd(written));
    }

    const auto lines = logs.withLabelPrefix("com.vorela.ai-assistant.telemetry.auth");
    ASSERT_EQ(lines.size(), 4u);
    const QThread* mainThread = QCoreApplication::instance()->thread();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].thread, mainThread);
        const bool first = i % 2 == 0;
        EXPECT_EQ(lines[i].level, first ? fdn::LogLevel::info : fdn::LogLevel::warning);
        EXPECT_EQ(lines[i].message.toStdString(),
                  first ? "[cloudSignal] auth.token_fetch.failed privacy=none attempt=2"
                        : "[supportBundleOnly] auth.token_fetch.failed privacy=sensitive <1 redacted>");
    }
}

} // namespace
