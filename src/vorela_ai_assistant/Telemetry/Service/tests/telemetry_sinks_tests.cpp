#include "Telemetry/Service/telemetry_sinks.h"

#include "Foundation/testing/run.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::testing;

namespace {

TelemetryRecord record(TelemetryPrivacyClass privacy, TelemetryAttributes attributes,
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
        EXPECT_EQ(LoggingTelemetrySink::message(record(c.privacy, c.attributes), TelemetryRoute::localDiagnostic),
                  c.expected);
}

TEST(LoggingTelemetrySink, LevelFollowsSeverityAndFilteredLinesAreNotBuilt)
{
    CapturedLogs logs(fdn::LogLevel::info);
    LoggingTelemetrySink sink;
    sink.emit(record(TelemetryPrivacyClass::none, {}, TelemetrySeverity::fatal), TelemetryRoute::cloudSignal);
    sink.emit(record(TelemetryPrivacyClass::none, {}, TelemetrySeverity::debug), TelemetryRoute::cloudSignal);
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
    TelemetryRecord cloud = record(TelemetryPrivacyClass::none,
                                   {{TelemetryAttributeKey("attempt"), TelemetryValue(2)}});
    cloud.routeHint = TelemetryRoute::cloudSignal;
    TelemetryRecord bundle = record(TelemetryPrivacyClass::sensitive,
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

class CloudSignalSinkTest : public ::testing::Test
{
protected:
    ~CloudSignalSinkTest() override { fdn::testing::runUntilIdle(); }
    QList<DiagnosticEventSnapshot> stored()
    {
        return fdn::testing::runTask(store->fetchEvents(QDateTime::fromSecsSinceEpoch(0, Qt::UTC), 0, true));
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalDiagnosticsStore> store = std::make_shared<LocalDiagnosticsStore>(fdn::mainExecutor(),
                                                                                           dir.filePath("Diagnostics"));
    std::shared_ptr<FakeSentryService> sentry = std::make_shared<FakeSentryService>();
    SentryCloudSignalSink sink{sentry, store};
};

TEST_F(CloudSignalSinkTest, EmptyBatchTouchesNeitherServiceNorStore)
{
    fdn::testing::runTask(sink.writeBatch({}));
    EXPECT_TRUE(sentry->logs.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Diagnostics")));
}

TEST_F(CloudSignalSinkTest, SendsEveryRecordAndStoresAnnotatedCopies)
{
    sentry->started = true;
    TelemetryRecord r = record(TelemetryPrivacyClass::none,
                               {{TelemetryAttributeKey("timestamp"), TelemetryValue("mine")},
                                {TelemetryAttributeKey("error.code"), TelemetryValue(401)}},
                               TelemetrySeverity::error);
    r.sessionId = QUuid::createUuid();
    fdn::testing::runTask(sink.writeBatch({r}));

    ASSERT_EQ(sentry->logs.size(), 1u);
    const auto& log = sentry->logs[0];
    EXPECT_EQ(log.level, SentryOperationalLogLevel::error);
    EXPECT_EQ(log.message, "telemetry.auth.token_fetch.failed");
    EXPECT_EQ(log.attributes.at("timestamp"), AnalyticsValue::Scalar("mine"));
    EXPECT_EQ(log.attributes.at("error.code"), AnalyticsValue::Scalar(401));
    EXPECT_EQ(log.attributes.at("telemetry.route"), AnalyticsValue::Scalar("localDiagnostic"));
    EXPECT_EQ(log.attributes.at("record_id"), AnalyticsValue::Scalar(r.id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(log.attributes.at("session_id"),
              AnalyticsValue::Scalar(r.sessionId->toString(QUuid::WithoutBraces).toUpper()));

    const auto events = stored();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].route, TelemetryRoute::cloudSignal);
    EXPECT_EQ(events[0].attributes.at("cloud.delivery_status"), TelemetryValue("sdk_enqueue_attempted"));
    EXPECT_EQ(events[0].attributes.at("cloud.destination"), TelemetryValue("sentry_logs"));
    EXPECT_EQ(events[0].attributes.at("cloud.transport"), TelemetryValue("sentry_logger"));
}

TEST_F(CloudSignalSinkTest, RefusedRecordsAreStoredAsDropped)
{
    fdn::testing::runTask(
        sink.writeBatch({record(TelemetryPrivacyClass::none, {}), record(TelemetryPrivacyClass::none, {})}));
    const auto events = stored();
    ASSERT_EQ(events.size(), 2);
    for (const auto& e : events)
        EXPECT_EQ(e.attributes.at("cloud.delivery_status"), TelemetryValue("dropped"));
}

struct FlushCase
{
    TelemetryFlushReason reason;
    bool started;
    bool flushesClient;
};

void PrintTo(const FlushCase& c, std::ostream* os)
{
    *os << rawValue(c.reason).toStdString() << (c.started ? ", started" : ", not started");
}

class CloudSignalSinkFlushTest : public CloudSignalSinkTest, public ::testing::WithParamInterface<FlushCase>
{
};

TEST_P(CloudSignalSinkFlushTest, FlushesTheClientOnlyForFatalErrorsAndSupportExportsWhenStarted)
{
    const FlushCase& c = GetParam();
    sentry->started = c.started;
    fdn::testing::runTask(sink.flush(c.reason));
    const auto flushes = sentry->transport->flushTimeouts();
    if (c.flushesClient) {
        ASSERT_EQ(flushes.size(), 1u);
        EXPECT_EQ(flushes[0], std::chrono::milliseconds(2000));
    } else {
        EXPECT_TRUE(flushes.empty());
    }
    EXPECT_TRUE(sentry->logs.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Diagnostics")));
}

using R = TelemetryFlushReason;
const FlushCase flushCases[] = {
    {R::appWillTerminate, false, false},
    {R::appWillTerminate, true, false},
    {R::appDidBackground, false, false},
    {R::appDidBackground, true, false},
    {R::fatalError, false, false},
    {R::fatalError, true, true},
    {R::periodic, false, false},
    {R::periodic, true, false},
    {R::eager, false, false},
    {R::eager, true, false},
    {R::supportExport, false, false},
    {R::supportExport, true, true},
    {R::manual, false, false},
    {R::manual, true, false},
};

INSTANTIATE_TEST_SUITE_P(ReasonsAndStates, CloudSignalSinkFlushTest, ::testing::ValuesIn(flushCases),
                         [](const ::testing::TestParamInfo<FlushCase>& param) {
    return rawValue(param.param.reason).toStdString() + (param.param.started ? "Started" : "NotStarted");
});

} // namespace
