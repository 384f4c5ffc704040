#include "ProblemReports/local_diagnostics_store.h"

#include "Foundation/testing/run.h"
#include "Telemetry/Service/telemetry_sinks.h"
#include "Telemetry/Service/tests/telemetry_test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The cloud-signal sink over the real store: what it keeps is read back from the database.

using namespace vorela;
using namespace vorela::testing;

namespace {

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
    TelemetryRecord r = sinkTestRecord(TelemetryPrivacyClass::none,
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
    fdn::testing::runTask(sink.writeBatch(
        {sinkTestRecord(TelemetryPrivacyClass::none, {}), sinkTestRecord(TelemetryPrivacyClass::none, {})}));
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
