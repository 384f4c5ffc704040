#include "ProblemReports/report_ingest_client.h"
#include "ProblemReports/support_bundle_uploader.h"

#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServiceStandIns/report_ingest_fake.h"
#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "Foundation/testing/run.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using StorageFake = Platform::ServiceFakes::ObjectStorageFake;
using IngestFake = Platform::ServiceFakes::ReportIngestFake;
using namespace std::chrono_literals;

const QUuid kBundle = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kSession = QUuid::fromString(QStringLiteral("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"));

SupportBundleUploadPayload payload(std::optional<QUuid> session = std::nullopt)
{
    // 00:30 an hour ahead of UTC: the previous day in UTC.
    const QDateTime created(QDate(2025, 3, 4), QTime(0, 30, 0), QTimeZone(3600));
    return {kBundle,
            kBundle,
            QStringLiteral("app_support"),
            session,
            QStringLiteral("user/1..x"),
            created,
            QStringLiteral("1.4"),
            QStringLiteral("871")};
}

TEST(SupportBundleUploader, ThePathFollowsUtcAndTheUserIdAddsNoFolder)
{
    EXPECT_EQ(SupportBundleUploader::storagePath(payload()),
              QStringLiteral("mac-app/support-bundles/user-1-x/2025/03/03/20250303-233000-bundle-"
                             "11111111-2222-3333-4444-555555555555.zip"));
    EXPECT_EQ(SupportBundleUploader::storagePath(payload(kSession)),
              QStringLiteral("mac-app/support-bundles/user-1-x/2025/03/03/20250303-233000-session-"
                             "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE-bundle-11111111-2222-3333-4444-555555555555.zip"));
    const auto metadata = SupportBundleUploader::objectMetadata(payload());
    EXPECT_EQ(metadata,
              (std::map<QString, QString>{{"bundleId", "11111111-2222-3333-4444-555555555555"},
                                          {"incidentId", "11111111-2222-3333-4444-555555555555"},
                                          {"incidentType", "app_support"},
                                          {"sessionId", ""},
                                          {"createdAt", "2025-03-03T23:30:00Z"},
                                          {"appVersion", "1.4"},
                                          {"buildNumber", "871"}}));
}

class SupportBundleUploaderTest : public ::testing::Test
{
protected:
    SupportBundleUploaderTest()
    {
        QFile file(bundlePath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK\x03\x04 a bundle");
    }
    QString bundlePath() const { return m_folder.filePath("bundle.zip"); }
    SupportBundleUploader uploader(Platform::ObjectStorage::ObjectStorageTimeouts timeouts = {}) const
    {
        QUrl endpoint = m_fake.baseUrl();
        endpoint.setPath(QString());
        return SupportBundleUploader(std::make_shared<Platform::ObjectStorage::ObjectStorageClient>(
            Platform::ObjectStorage::ObjectStorageLocation{endpoint, QStringLiteral("bucket-1")}, timeouts));
    }
    SupportBundleUploadError failure(SupportBundleUploader& up, const QString& path)
    {
        try {
            runTask(up.upload(path, payload(), QStringLiteral("token-1")));
        } catch (const SupportBundleUploadError& e) {
            return e;
        }
        ADD_FAILURE() << "the upload did not fail";
        return SupportBundleUploadError::cancelled();
    }

    QTemporaryDir m_folder;
    StorageFake m_fake;
};

TEST_F(SupportBundleUploaderTest, AConfirmedUploadAnswersItsPathAndBucket)
{
    auto up = uploader();
    const auto stored = runTask(up.upload(bundlePath(), payload(kSession), QStringLiteral("token-1")));
    EXPECT_EQ(stored.storagePath, SupportBundleUploader::storagePath(payload(kSession)));
    EXPECT_EQ(stored.bucket, QStringLiteral("bucket-1"));
    const auto objects = m_fake.objects();
    ASSERT_EQ(objects.count(stored.storagePath), 1u);
    const auto& object = objects.at(stored.storagePath);
    EXPECT_EQ(object.contentType, QByteArray("application/zip"));
    EXPECT_EQ(object.authorization, QByteArray("Bearer token-1"));
    EXPECT_EQ(object.description.value("metadata").toObject().size(), 7);
    EXPECT_EQ(object.description.value("metadata").toObject().value("sessionId").toString(),
              QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
}

TEST_F(SupportBundleUploaderTest, EveryUnconfirmedUploadFailsWithItsCase)
{
    using Case = SupportBundleUploadError::Case;
    const struct
    {
        StorageFake::Answer answer;
        Case expected;
    } cases[] = {
        {StorageFake::Answer::unauthenticated, Case::authenticationFailed},
        {StorageFake::Answer::forbidden, Case::authenticationFailed},
        {StorageFake::Answer::serverError, Case::uploadFailed},
        {StorageFake::Answer::noDescription, Case::uploadFailed},
        {StorageFake::Answer::htmlPortal, Case::uploadFailed},
        {StorageFake::Answer::otherSize, Case::uploadFailed},
        {StorageFake::Answer::hang, Case::timedOut},
    };
    auto up = uploader({300ms, 600ms});
    for (const auto& c : cases) {
        m_fake.setAnswer(c.answer);
        const auto error = failure(up, bundlePath());
        EXPECT_EQ(error.errorCase(), c.expected) << static_cast<int>(c.answer);
        EXPECT_FALSE(error.description().contains("user-1-x")) << error.description().toStdString();
    }
    EXPECT_EQ(failure(up, bundlePath()).description(),
              QStringLiteral("Support bundle upload timed out after 120 seconds"));
}

TEST_F(SupportBundleUploaderTest, AMissingBundleSendsNothing)
{
    auto up = uploader();
    const auto error = failure(up, m_folder.filePath("gone.zip"));
    EXPECT_EQ(error.errorCase(), SupportBundleUploadError::Case::fileNotFound);
    EXPECT_EQ(error.description(), QStringLiteral("Support bundle not found at ") + m_folder.filePath("gone.zip"));
    EXPECT_TRUE(m_fake.requests().empty());
    SupportBundleUploader unconfigured(nullptr);
    EXPECT_EQ(failure(unconfigured, bundlePath()).errorCase(), SupportBundleUploadError::Case::uploadFailed);
}

ReportIngestPayload ingestPayload()
{
    ReportIngestPayload p;
    p.reportId = QStringLiteral("R-1");
    p.environment = QStringLiteral("production");
    p.source = QStringLiteral("report_problem");
    p.userId = QStringLiteral("u-1");
    p.app = {QStringLiteral("Vorela Mac"), QStringLiteral("1.4"), QStringLiteral("macOS")};
    p.build = {QStringLiteral("871"), QStringLiteral("production"), std::nullopt};
    p.storagePath = QStringLiteral("mac-app/support-bundles/u-1/x.zip");
    p.userMessage = QStringLiteral("It \"stopped\"");
    p.manifestSummary.totalSizeBytes = 42;
    return p;
}

TEST(ReportIngestPayload, KeepsFieldOrderAndLeavesOutWhatIsAbsent)
{
    auto p = ingestPayload();
    EXPECT_EQ(p.toJson(),
              QByteArray(R"({"report_id":"R-1","environment":"production","source":"report_problem","user_id":"u-1",)"
                         R"("app":{"name":"Vorela Mac","version":"1.4","platform":"macOS"},)"
                         R"("build":{"number":"871","channel":"production"},)"
                         R"("storage_path":"mac-app\/support-bundles\/u-1\/x.zip","user_message":"It \"stopped\"",)"
                         R"("manifest_summary":{"total_size_bytes":42,"artifacts":[]}})"));
    p.dictationSessionId = QString();
    p.userEmail = QStringLiteral("a@b.c");
    p.storageBucket = QStringLiteral("bucket-1");
    p.manifestSummary.artifacts = {QStringLiteral("manifest.json")};
    p.manifestSummary.summaryText = QStringLiteral("os: 6.1\nhardware: x86_64");
    const QJsonObject written = QJsonDocument::fromJson(p.toJson()).object();
    EXPECT_EQ(written.value("dictation_session_id").toString(QStringLiteral("absent")), QString());
    EXPECT_EQ(written.value("user_email").toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(written.value("storage_bucket").toString(), QStringLiteral("bucket-1"));
    EXPECT_EQ(written.value("manifest_summary").toObject().value("summary_text").toString(),
              QStringLiteral("os: 6.1\nhardware: x86_64"));
}

TEST(ReportIngestClient, OverridesCountOnlyOnThisMachineAndNoTokenTravelsInTheClear)
{
    const struct
    {
        const char* what;
        std::optional<QString> environment;
        std::optional<QString> userDefault;
        QString webSocket;
        std::optional<QString> expected;
    } cases[] = {
        {"the environment's loopback address", "http://127.0.0.1:9000/x?y#z", "http://127.0.0.1:9001",
         "wss://voice.example.com/v1", "http://127.0.0.1:9000/x?y#z"},
        {"an outside override is refused", "https://elsewhere.example.com", std::nullopt,
         "wss://voice.example.com/v1/ws?k=1", "https://voice.example.com"},
        {"an unparsable value falls through", "::not a url", "http://localhost:9001", "wss://voice.example.com",
         "http://localhost:9001"},
        {"wss in any case becomes https", std::nullopt, std::nullopt, "WsS://voice.example.com:8443/ws",
         "https://voice.example.com:8443"},
        {"ws on this machine becomes http", std::nullopt, std::nullopt, "ws://127.0.0.1:7000/ws",
         "http://127.0.0.1:7000"},
        {"plain ws elsewhere gives no service", std::nullopt, std::nullopt, "ws://voice.example.com/ws", std::nullopt},
        {"no address at all", std::nullopt, std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = ReportIngestClient::resolveBaseURL(c.environment, c.userDefault, c.webSocket);
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.expected) << c.what;
    }
    EXPECT_EQ(ReportIngestClient::endpoint(QUrl("http://127.0.0.1:9000/x?y#z"))->toString(),
              QStringLiteral("http://127.0.0.1:9000/v1/reports"));
}

class ReportIngestClientTest : public ::testing::Test
{
protected:
    ReportIngestClient client(QString version = QStringLiteral("1.4 (871)")) const
    {
        return ReportIngestClient(m_fake.baseUrl(), std::move(version));
    }
    ReportIngestError failure(const std::optional<QString>& token = std::nullopt)
    {
        auto c = client();
        try {
            runTask(c.recordReport(ingestPayload(), token));
        } catch (const ReportIngestError& e) {
            return e;
        }
        ADD_FAILURE() << "the report was accepted";
        return ReportIngestError::requestFailed(0);
    }

    IngestFake m_fake;
};

TEST_F(ReportIngestClientTest, AnAcceptedReportCarriesItsTokenAndClientHeaders)
{
    auto c = client();
    runTask(c.recordReport(ingestPayload(), QStringLiteral("token-1")));
    auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/reports"));
    EXPECT_EQ(requests[0].headers.value("authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(requests[0].headers.value("x-vorela-client"), QByteArray("mac"));
    EXPECT_EQ(requests[0].headers.value("x-vorela-client-version"), QByteArray("1.4 (871)"));
    EXPECT_EQ(requests[0].headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(m_fake.reports().at(0).value("report_id").toString(), QStringLiteral("R-1"));

    // An empty token and an empty version leave their headers out.
    auto bare = client(QString());
    runTask(bare.recordReport(ingestPayload(), QString()));
    requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].headers.contains("authorization"));
    EXPECT_FALSE(requests[1].headers.contains("x-vorela-client-version"));
    // 204 and 200 without a body are accepted too.
    m_fake.queueAnswers({{204, " ", "text/plain"}, {200, "<html>ok</html>", "text/html"}});
    runTask(bare.recordReport(ingestPayload(), std::nullopt));
    runTask(bare.recordReport(ingestPayload(), std::nullopt));
}

TEST_F(ReportIngestClientTest, HostileAnswersFailWithOneTypedError)
{
    using Case = ReportIngestError::Case;
    const struct
    {
        const char* what;
        IngestFake::Answer answer;
        Case expected;
        int status;
    } cases[] = {
        {"401", {401, "{\"error\":\"expired\"}"}, Case::requestFailed, 401},
        {"an HTML page with 500", {500, "<html>\r\n<body>down</body></html>", "text/html"}, Case::requestFailed, 500},
        {"199 is no success", {199, "x", "text/plain"}, Case::requestFailed, 199},
        {"300 is no success", {300, "x", "text/plain"}, Case::requestFailed, 300},
        {"a success larger than 64 KiB", {200, QByteArray(70 * 1024, 'a'), "text/plain"}, Case::transportFailed, 0},
    };
    for (const auto& c : cases) {
        m_fake.setAnswer(c.answer);
        const auto error = failure();
        EXPECT_EQ(error.errorCase(), c.expected) << c.what;
        EXPECT_EQ(error.statusCode(), c.status) << c.what;
    }
    EXPECT_EQ(ReportIngestError::requestFailed(401).description(),
              QStringLiteral("Report ingest failed with status code 401"));
}

TEST_F(ReportIngestClientTest, WithoutAServiceNothingIsSent)
{
    ReportIngestClient none(std::nullopt, QStringLiteral("1.4"));
    runTask(none.recordReport(ingestPayload(), QStringLiteral("token-1")));
    EXPECT_TRUE(m_fake.requests().empty());
}

} // namespace
} // namespace vorela
