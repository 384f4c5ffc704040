#include "Dictation/Results/Reports/dictation_report_uploader.h"

#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include "report_test_support.h"

#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using Fake = Platform::ServiceFakes::ObjectStorageFake;
using Case = DictationReportUploadError::Case;
using namespace std::chrono_literals;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TEST(DictationReportUploaderPaths, UserIdsLoseTheirSlashesAndDoubleDots)
{
    const std::pair<const char*, const char*> cases[] = {
        {"anonymous", "anonymous"}, {"a/../b", "a---b"}, {"a..b", "a-b"}, {"a/b", "a-b"}, {"...", "-."},
    };
    for (const auto& [user, folder] : cases) {
        auto report = testing::sampleReport();
        report.userId = QString::fromUtf8(user);
        EXPECT_EQ(DictationReportUploader::objectPath(report),
                  "mac-app/dictation-reports/" + QString::fromUtf8(folder) + "/" + idText(report.reportId) + ".zip")
            << user;
    }
}

TEST(DictationReportUploaderPaths, MetadataHasItsSevenEntriesWithTheReasonCutAt500Characters)
{
    auto report = testing::sampleReport();
    report.failureReason = QString(20, QChar(0x00E9));
    const auto metadata = DictationReportUploader::objectMetadata(report);
    const std::map<QString, QString> expected{{"sessionId", idText(report.sessionId)},
                                              {"errorType", "DictationSessionError"},
                                              {"engine", "Vorela Cloud"},
                                              {"createdAt", "2025-01-31T12:34:56Z"},
                                              {"failureReason", report.failureReason},
                                              {"appVersion", "1.2.3"},
                                              {"macOS", "6.1.0"}};
    EXPECT_EQ(metadata, expected);

    // 600 user-perceived characters, each a letter and a combining accent.
    QString long600;
    for (int i = 0; i < 600; ++i)
        long600 += QStringLiteral("e\u0301");
    report.failureReason = long600;
    EXPECT_EQ(DictationReportUploader::objectMetadata(report).at("failureReason"), long600.left(1000));
}

class DictationReportUploaderTest : public ::testing::Test
{
protected:
    DictationReportUploaderTest() { EXPECT_TRUE(testing::writeFile(m_zip, "PK zip")); }

    static std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> clientOf(const Fake& fake)
    {
        QUrl endpoint = fake.baseUrl();
        endpoint.setPath(QString());
        return std::make_shared<Platform::ObjectStorage::ObjectStorageClient>(
            Platform::ObjectStorage::ObjectStorageLocation{endpoint, QStringLiteral("reports-bucket")},
            Platform::ObjectStorage::ObjectStorageTimeouts{500ms, 5s});
    }

    DictationReportUploadError failure(const DictationFailureReport& report, const QString& zip)
    {
        try {
            runTask(m_uploader.upload(zip, report, QStringLiteral("token")));
        } catch (const DictationReportUploadError& e) {
            return e;
        }
        ADD_FAILURE() << "the upload did not fail";
        return DictationReportUploadError::fileNotFound(QString());
    }

    QTemporaryDir m_folder;
    QString m_zip = m_folder.filePath("REPORT.zip");
    Fake m_fake;
    std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> m_client = clientOf(m_fake);
    DictationReportUploader m_uploader{m_client};
};

TEST_F(DictationReportUploaderTest, PutsTheZipAtItsPathWithItsMetadataAndTheUsersToken)
{
    const auto report = testing::sampleReport();
    runTask(m_uploader.upload(m_zip, report, QStringLiteral("id-token-9")));
    runTask(m_uploader.upload(m_zip, report, QStringLiteral("id-token-9")));

    const auto objects = m_fake.objects();
    ASSERT_EQ(objects.size(), 1u);
    const auto& [name, object] = *objects.begin();
    EXPECT_EQ(name, DictationReportUploader::objectPath(report));
    EXPECT_EQ(object.uploads, 2);
    EXPECT_EQ(object.bucket, QStringLiteral("reports-bucket"));
    EXPECT_EQ(object.data, QByteArray("PK zip"));
    EXPECT_EQ(object.description.value("contentType").toString(), QStringLiteral("application/zip"));
    EXPECT_EQ(object.description.value("metadata").toObject().size(), 7);
    EXPECT_EQ(object.authorization, QByteArray("Bearer id-token-9"));
}

TEST_F(DictationReportUploaderTest, EachRefusalBecomesItsError)
{
    const struct
    {
        Fake::Answer answer;
        Case errorCase;
        const char* prefix;
    } cases[] = {
        {Fake::Answer::unauthenticated, Case::authenticationFailed, "Authentication failed: "},
        {Fake::Answer::forbidden, Case::authenticationFailed, "Authentication failed: "},
        {Fake::Answer::serverError, Case::uploadFailed, "Upload failed: "},
        {Fake::Answer::htmlPortal, Case::uploadFailed, "Upload failed: "},
        {Fake::Answer::hang, Case::uploadFailed, "Upload failed: The upload made no progress for 0.5 s"},
    };
    const auto report = testing::sampleReport();
    for (const auto& c : cases) {
        m_fake.setAnswer(c.answer);
        const auto error = failure(report, m_zip);
        EXPECT_EQ(error.errorCase(), c.errorCase) << static_cast<int>(c.answer);
        EXPECT_TRUE(error.message().startsWith(QLatin1String(c.prefix))) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(report.userId)) << error.message().toStdString();
    }
    EXPECT_TRUE(m_fake.objects().empty());
}

TEST_F(DictationReportUploaderTest, AMissingZipSendsNothing)
{
    const QString missing = m_folder.filePath("missing.zip");
    const auto error = failure(testing::sampleReport(), missing);
    EXPECT_EQ(error.errorCase(), Case::fileNotFound);
    EXPECT_EQ(error.message(), "Zip file not found at " + missing);
    EXPECT_TRUE(m_fake.requests().empty());
}

} // namespace
} // namespace vorela
