#include "Dictation/Results/Reports/dictation_failure_report_format.h"

#include "report_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Status = DictationFailureReport::UploadStatus;

TEST(DictationFailureReportFormat, NewReportLeavesOutAbsentMembersAndSortsTheRest)
{
    const auto report = testing::sampleReport();
    const QByteArray document = encodeFailureReport(report);
    const QJsonObject object = QJsonDocument::fromJson(document).object();

    EXPECT_EQ(object.keys(),
              (QStringList{"createdAt", "errorType", "failureReason", "metadata", "reportId", "sessionId",
                           "uploadAttempts", "uploadStatus", "userId"}));
    EXPECT_EQ(object.value("metadata").toObject().keys(),
              (QStringList{"appVersion", "buildNumber", "chunkCount", "engine", "macOSVersion", "sessionMode"}));
    EXPECT_EQ(object.value("createdAt").toString(), QStringLiteral("2025-01-31T12:34:56Z"));
    EXPECT_EQ(object.value("uploadStatus").toString(), QStringLiteral("pending"));
    EXPECT_EQ(object.value("reportId").toString(), report.reportId.toString(QUuid::WithoutBraces).toUpper());
    // Pretty printed, members in byte order in the text itself.
    EXPECT_TRUE(document.contains('\n'));
    EXPECT_LT(document.indexOf("\"createdAt\""), document.indexOf("\"userId\""));
    EXPECT_FALSE(document.contains("null"));
}

TEST(DictationFailureReportFormat, RoundTripKeepsEveryFieldButTheFractionOfSeconds)
{
    auto report = testing::sampleReport();
    report.uploadStatus = Status::failed;
    report.uploadAttempts = 3;
    report.lastUploadAttempt = report.createdAt.addSecs(60);
    report.nextRetryAfter = report.createdAt.addSecs(3660).addMSecs(250);
    report.metadata.sessionDuration = 12.5;
    report.metadata.targetApp = QStringLiteral("Text Editor");
    report.metadata.targetBundleId = QStringLiteral("org.gnome.TextEditor");

    const auto back = decodeFailureReport(encodeFailureReport(report));

    auto expected = report;
    expected.nextRetryAfter = report.createdAt.addSecs(3660);
    EXPECT_EQ(back, expected);
    // Same content, same bytes.
    EXPECT_EQ(encodeFailureReport(back), encodeFailureReport(expected));
}

TEST(DictationFailureReportFormat, NullOptionalsReadAsAbsentAndUnknownMembersAreIgnored)
{
    const auto report = testing::sampleReport();
    QJsonObject object = QJsonDocument::fromJson(encodeFailureReport(report)).object();
    object.insert("lastUploadAttempt", QJsonValue::Null);
    object.insert("nextRetryAfter", QJsonValue::Null);
    object.insert("somethingNew", 7);
    QJsonObject metadata = object.value("metadata").toObject();
    metadata.insert("sessionDuration", QJsonValue::Null);
    metadata.insert("targetApp", QJsonValue::Null);
    object.insert("metadata", metadata);

    EXPECT_EQ(decodeFailureReport(QJsonDocument(object).toJson()), report);
}

TEST(DictationFailureReportFormat, EveryStatusHasItsName)
{
    const std::pair<Status, const char*> cases[] = {{Status::pending, "pending"},
                                                    {Status::uploading, "uploading"},
                                                    {Status::uploaded, "uploaded"},
                                                    {Status::failed, "failed"},
                                                    {Status::abandoned, "abandoned"}};
    for (const auto& [status, name] : cases) {
        auto report = testing::sampleReport();
        report.uploadStatus = status;
        const auto object = QJsonDocument::fromJson(encodeFailureReport(report)).object();
        EXPECT_EQ(object.value("uploadStatus").toString(), QLatin1String(name));
        EXPECT_EQ(decodeFailureReport(encodeFailureReport(report)).uploadStatus, status);
        EXPECT_EQ(uploadStatusName(status), QLatin1String(name));
    }
}

TEST(DictationFailureReportFormat, DocumentsThatAreNotWholeReportsFail)
{
    const auto valid = QJsonDocument::fromJson(encodeFailureReport(testing::sampleReport())).object();
    const auto with = [&](const QString& key, const QJsonValue& value) {
        auto object = valid;
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return QJsonDocument(object).toJson();
    };
    auto metadataWithout = valid;
    auto metadata = metadataWithout.value("metadata").toObject();
    metadata.remove("engine");
    metadataWithout.insert("metadata", metadata);

    const std::pair<const char*, QByteArray> cases[] = {
        {"status misspelt", with("uploadStatus", "uploded")},
        {"status upper case", with("uploadStatus", "Pending")},
        {"missing user id", with("userId", QJsonValue::Undefined)},
        {"null user id", with("userId", QJsonValue::Null)},
        {"attempts as text", with("uploadAttempts", "3")},
        {"malformed uuid", with("reportId", "not-a-uuid")},
        {"uuid in braces", with("sessionId", QString("{" + valid.value("sessionId").toString() + "}"))},
        {"malformed date", with("createdAt", "31.01.2025")},
        {"missing metadata member", QJsonDocument(metadataWithout).toJson()},
        {"not JSON", QByteArray("{\"reportId\": ")},
        {"not an object", QByteArray("[1, 2]")},
    };
    for (const auto& [name, document] : cases)
        EXPECT_THROW(decodeFailureReport(document), fdn::DecodingError) << name;
}

} // namespace
} // namespace vorela
