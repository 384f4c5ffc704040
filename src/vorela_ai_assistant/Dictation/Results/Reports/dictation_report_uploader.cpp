#include "Dictation/Results/Reports/dictation_report_uploader.h"

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace vorela {

namespace {

using Platform::ObjectStorage::ObjectStorageError;

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
        if (finder.position() >= text.size())
            break;
    }
    return text;
}

} // namespace

DictationReportUploadError::DictationReportUploadError(Case errorCase, QString message)
    : std::runtime_error(message.toStdString())
    , m_case(errorCase)
    , m_message(std::move(message))
{
}

DictationReportUploadError DictationReportUploadError::fileNotFound(const QString& path)
{
    return {Case::fileNotFound, QStringLiteral("Zip file not found at ") + path};
}
DictationReportUploadError DictationReportUploadError::uploadFailed(const QString& underlying)
{
    return {Case::uploadFailed, QStringLiteral("Upload failed: ") + underlying};
}
DictationReportUploadError DictationReportUploadError::authenticationFailed(const QString& underlying)
{
    return {Case::authenticationFailed, QStringLiteral("Authentication failed: ") + underlying};
}

DictationReportUploader::DictationReportUploader(std::shared_ptr<Platform::ObjectStorage::ObjectStorageClient> client,
                                                 std::optional<fdn::Logger> logger)
    : m_client(std::move(client))
    , m_logger(logger.value_or(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationReportUploader"))))
{
}

QString DictationReportUploader::objectPath(const DictationFailureReport& report)
{
    QString user = report.userId;
    user.replace(QLatin1Char('/'), QLatin1Char('-'));
    user.replace(QStringLiteral(".."), QStringLiteral("-"));
    return QStringLiteral("mac-app/dictation-reports/") + user + QLatin1Char('/') + idText(report.reportId)
        + QStringLiteral(".zip");
}

std::map<QString, QString> DictationReportUploader::objectMetadata(const DictationFailureReport& report)
{
    return {
        {QStringLiteral("sessionId"), idText(report.sessionId)},
        {QStringLiteral("errorType"), report.errorType},
        {QStringLiteral("engine"), report.metadata.engine},
        {QStringLiteral("createdAt"), report.createdAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("failureReason"), firstCharacters(report.failureReason, 500)},
        {QStringLiteral("appVersion"), report.metadata.appVersion},
        {QStringLiteral("macOS"), report.metadata.macOSVersion},
    };
}

QCoro::Task<void> DictationReportUploader::upload(QString zipPath, DictationFailureReport report, QString idToken)
{
    if (!QFileInfo(zipPath).isFile())
        throw DictationReportUploadError::fileNotFound(zipPath);
    if (!m_client)
        throw DictationReportUploadError::uploadFailed(QStringLiteral("No report storage is configured"));
    Platform::ObjectStorage::ObjectUpload put{objectPath(report), zipPath, QStringLiteral("application/zip"),
                                              objectMetadata(report), std::move(idToken)};
    try {
        QCoro::Task<void> sending = m_client->putFile(std::move(put));
        co_await std::move(sending);
    } catch (const ObjectStorageError& e) {
        if (e.code() == ObjectStorageError::unauthenticated || e.code() == ObjectStorageError::unauthorized)
            throw DictationReportUploadError::authenticationFailed(e.description());
        throw DictationReportUploadError::uploadFailed(e.description());
    } catch (const std::exception& e) {
        throw DictationReportUploadError::uploadFailed(QString::fromUtf8(e.what()));
    }
    // The object's path holds the user id: the log names the report only.
    m_logger.info(QStringLiteral("Uploaded report ") + idText(report.reportId));
}

} // namespace vorela
