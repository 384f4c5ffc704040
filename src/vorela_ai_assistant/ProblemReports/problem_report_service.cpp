#include "ProblemReports/problem_report_service.h"

#include "ProblemReports/report_ingest_client.h"
#include "ProblemReports/support_bundle_uploader.h"

#include "MainShellPages/support_links.h"
#include "Settings/current_user_observing_service.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include "DatabaseKit/database_configuration.h"

#include "Foundation/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

namespace vorela {

namespace {

const QString kReason = QStringLiteral("report_problem");
const QString kDefaultMessage = QStringLiteral("User submitted a macOS report problem flow.");
const QString kSignInRequired = QStringLiteral("Sign in is required to upload a report problem bundle.");
const QString kBuildFailed = QStringLiteral("We couldn't build the diagnostics bundle for this report.");
const QString kUploadFailed = QStringLiteral(
    "We built the diagnostics bundle, but the upload failed. You can still open the bundle or email support.");

const ObservabilityEventSpec kFailed{"support_bundle.failed", TelemetrySeverity::error, TelemetryRoute::cloudSignal,
                                     TelemetryPrivacyClass::operational, TelemetryCardinality::low};
const ObservabilityEventSpec kCreated{"support_bundle.created", TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::low};
const ObservabilityEventSpec kUploaded{"support_bundle.uploaded", TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                       TelemetryPrivacyClass::operational, TelemetryCardinality::low};

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

bool isCancellation(const std::exception& error)
{
    if (dynamic_cast<const fdn::CancellationError*>(&error))
        return true;
    const auto* upload = dynamic_cast<const SupportBundleUploadError*>(&error);
    return upload && upload->errorCase() == SupportBundleUploadError::Case::cancelled;
}

} // namespace

struct ReportProblemService::Submission
{
    ReportProblemContext context;
    QString message;
    QString userId;
    std::optional<QString> userEmail;
    std::optional<QString> displayName;
    ObservabilityScope scope;
    std::optional<QString> cloudSessionId;
    SupportBundleBuildRequest request;
    QString bundlePath;
    std::optional<QString> idToken;
    QString storagePath;
    QString storageBucket;

    QString bundleId() const { return idText(context.incidentId); }
    QString sessionText() const { return context.sessionId ? idText(*context.sessionId) : QString(); }
    QString messageOrDefault() const { return message.isEmpty() ? kDefaultMessage : message; }
    SentryTags tags(const QString& stage) const
    {
        SentryTags tags{{"feature_area", "support"}, {"incident_type", context.incidentType}};
        if (!stage.isEmpty())
            tags.emplace("failure_stage", stage);
        return tags;
    }
    TelemetryAttributes attributes() const
    {
        return {{"support_bundle.reason", kReason},
                {"support_bundle.incident_type", context.incidentType},
                {"support_bundle.session_id", sessionText()}};
    }
    std::optional<QUrl> mailWithoutStoragePath() const
    {
        return makeSupportEmailURL(context.incidentId, context.incidentType, context.sessionId, std::nullopt, message);
    }
};

ReportProblemService::ReportProblemService(ReportProblemServiceDependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.ReportProblemService"))
{
    if (!m_dependencies.now)
        m_dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_dependencies.sessionArtifactResolver) {
        m_dependencies.sessionArtifactResolver =
            [](QString userId, QList<QUuid> ids) -> QCoro::Task<QList<SupportBundleSessionArtifact>> {
            QString folder;
            try {
                folder = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId);
            } catch (const std::exception&) {
                co_return QList<SupportBundleSessionArtifact>();
            }
            co_return resolveSessionArtifacts(folder, ids);
        };
    }
}

QCoro::Task<ReportProblemSubmission> ReportProblemService::submitGeneralReport(QString userMessage)
{
    const QString message = userMessage.trimmed();
    ReportProblemContext context = co_await m_dependencies.contextResolver->resolveGenericContext();
    co_return co_await submitReport(message, std::move(context));
}

QCoro::Task<ReportProblemSubmission> ReportProblemService::submitSessionReport(QString userMessage, QUuid sessionId)
{
    const QString message = userMessage.trimmed();
    ReportProblemContext context = co_await m_dependencies.contextResolver->resolveContext(sessionId);
    co_return co_await submitReport(message, std::move(context));
}

QCoro::Task<ReportProblemSubmission> ReportProblemService::submitReport(QString userMessage,
                                                                        ReportProblemContext context)
{
    m_logger.info(QStringLiteral("Submitting report problem bundle. incident_type=") + context.incidentType
                  + QStringLiteral(" session_id=")
                  + (context.sessionId ? idText(*context.sessionId) : QStringLiteral("none")));
    Submission s{context,
                 userMessage,
                 QString(),
                 std::nullopt,
                 std::nullopt,
                 m_dependencies.observability->makeScope(TelemetryFeatureArea::support, context.sessionId,
                                                         {{"support_bundle.incident_type", context.incidentType},
                                                          {"support_bundle.bundle_id", idText(context.incidentId)}}),
                 std::nullopt,
                 {},
                 QString(),
                 std::nullopt,
                 QString(),
                 QString()};
    auto& sentry = *m_dependencies.sentry;

    // Who reports.
    if (const auto user = m_dependencies.auth->currentUser(); user && !user->uid().isEmpty()) {
        s.userId = user->uid();
        s.userEmail = user->email();
        s.displayName = user->displayName();
    } else {
        const ReportProblemFailure failure(kSignInRequired, std::nullopt, s.mailWithoutStoragePath());
        TelemetryAttributes attributes = s.attributes();
        attributes["support_bundle.failure_stage"] = "authentication";
        s.scope.emit(kFailed, attributes);
        const QString line = QStringLiteral("Report problem attempted without an authenticated user");
        s.scope.logError(line);
        sentry.captureError(failure, line, s.tags("authentication"),
                            {{"bundle_id", s.bundleId()}, {"session_id", s.sessionText()}});
        throw failure;
    }

    QList<SupportBundleSessionArtifact> artifacts;
    if (context.includeStorageArtifacts) {
        QCoro::Task<QList<SupportBundleSessionArtifact>> resolving = m_dependencies.sessionArtifactResolver(
            s.userId, context.storageArtifactSessionIds);
        artifacts = co_await std::move(resolving);
    }
    if (context.sessionId) {
        for (const SupportBundleSessionArtifact& artifact : artifacts) {
            if (artifact.sessionId == *context.sessionId) {
                s.cloudSessionId = cloudSessionId(artifact.logFilePath);
                break;
            }
        }
    }

    s.request.incidentId = context.incidentId;
    s.request.incidentType = context.incidentType;
    s.request.sessionId = context.sessionId;
    s.request.since = context.since;
    s.request.until = context.until;
    s.request.reason = kReason;
    s.request.userMessage = userMessage;
    s.request.includeLogs = true;
    s.request.includeStorageArtifacts = context.includeStorageArtifacts;
    s.request.storageArtifactSessionIds = context.storageArtifactSessionIds;
    s.request.sessionArtifacts = artifacts;

    auto createSpan = s.scope.startSpan(
        "support_bundle.create", TelemetryRoute::localDiagnostic,
        {{"support_bundle.reason", kReason},
         {"support_bundle.incident_type", context.incidentType},
         {"support_bundle.lookback_seconds", qint64(context.since.secsTo(context.until))},
         {"support_bundle.include_oslog", true},
         {"support_bundle.include_storage_artifacts", s.request.includeStorageArtifacts}});
    m_logger.info(QStringLiteral("Building support bundle for incident ") + s.bundleId() + QLatin1Char('.'));
    s.scope.log(QStringLiteral("Support bundle requested"), TelemetrySeverity::info, s.attributes());
    if (m_dependencies.telemetry)
        co_await m_dependencies.telemetry->flush(TelemetryFlushReason::manual);

    std::optional<std::string> buildFailure;
    try {
        s.bundlePath = co_await m_dependencies.bundleBuilder->buildBundle(s.request);
    } catch (const std::exception& e) {
        createSpan->end(TelemetrySpanOutcome::failure,
                        {{"support_bundle.failure_stage", "build"}, {"error.type", errorTypeName(e)}});
        const ReportProblemFailure failure(kBuildFailed, std::nullopt, s.mailWithoutStoragePath());
        TelemetryAttributes attributes = s.attributes();
        attributes["support_bundle.failure_stage"] = "build";
        s.scope.emit(kFailed, attributes);
        const QString line = QStringLiteral("Support bundle creation failed");
        s.scope.logError(line, &e,
                         {{"support_bundle.reason", kReason}, {"support_bundle.incident_type", context.incidentType}});
        sentry.captureError(
            e, line, s.tags("build"),
            {{"bundle_id", s.bundleId()}, {"session_id", s.sessionText()}, {"support_bundle_reason", kReason}});
        throw failure;
    }
    const qint64 size = fileSize(s.bundlePath);
    m_logger.info(QStringLiteral("Built support bundle at ") + s.bundlePath + QStringLiteral(" with size ")
                  + QString::number(size) + QStringLiteral(" bytes."));
    TelemetryAttributes created = s.attributes();
    created["support_bundle.size_bytes"] = size;
    s.scope.emit(kCreated, created);
    createSpan->end(TelemetrySpanOutcome::success, {{"support_bundle.size_bytes", size}});

    // The cached token; the report goes on without one.
    try {
        s.idToken = co_await m_dependencies.auth->fetchIdToken();
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("Report problem failed to fetch cached auth token; continuing upload");
        s.scope.logError(line, &e, s.attributes());
        const auto current = m_dependencies.auth->currentUser();
        sentry.captureError(e, line, s.tags("authentication_cached"),
                            {{"bundle_id", s.bundleId()},
                             {"session_id", s.sessionText()},
                             {"cloud_session_id", s.cloudSessionId.value_or(QString())},
                             {"original_user_id", s.userId},
                             {"current_user_id", current ? current->uid() : QString()},
                             {"support_bundle_reason", kReason}});
    }

    const SupportBundleUploadPayload payload{
        context.incidentId, context.incidentId,   context.incidentType,      context.sessionId,
        s.userId,           m_dependencies.now(), m_dependencies.appVersion, m_dependencies.buildNumber};
    auto uploadSpan = s.scope.startSpan(
        "support_bundle.upload", TelemetryRoute::cloudSignal,
        {{"support_bundle.reason", kReason}, {"support_bundle.incident_type", context.incidentType}});
    m_logger.info(QStringLiteral("Uploading support bundle ") + s.bundleId() + QStringLiteral(" to Firebase Storage."));

    std::exception_ptr uploadFailure;
    std::optional<SupportBundleStoredObject> stored;
    try {
        stored = co_await m_dependencies.uploader->upload(s.bundlePath, payload, s.idToken.value_or(QString()));
    } catch (...) {
        uploadFailure = std::current_exception();
    }
    bool retry = false;
    if (uploadFailure) {
        try {
            std::rethrow_exception(uploadFailure);
        } catch (const SupportBundleUploadError& e) {
            retry = e.errorCase() == SupportBundleUploadError::Case::authenticationFailed;
        } catch (...) {
        }
    }
    if (retry) {
        try {
            const std::optional<QString> refreshed = co_await refreshReportIdToken(
                s, QStringLiteral("upload_auth_failure"));
            if (refreshed) {
                s.idToken = refreshed;
                uploadFailure = nullptr;
                try {
                    stored = co_await m_dependencies.uploader->upload(s.bundlePath, payload, *refreshed);
                } catch (...) {
                    uploadFailure = std::current_exception();
                }
            }
        } catch (...) {
            uploadFailure = std::current_exception();
        }
    }
    if (uploadFailure) {
        try {
            std::rethrow_exception(uploadFailure);
        } catch (const std::exception& e) {
            uploadSpan->end(TelemetrySpanOutcome::failure,
                            {{"support_bundle.failure_stage", "upload"}, {"error.type", errorTypeName(e)}});
            if (isCancellation(e))
                throw fdn::CancellationError();
            const ReportProblemFailure failure(kUploadFailed, QUrl::fromLocalFile(s.bundlePath),
                                               s.mailWithoutStoragePath());
            TelemetryAttributes attributes = s.attributes();
            attributes["support_bundle.failure_stage"] = "upload";
            s.scope.emit(kFailed, attributes);
            const QString line = QStringLiteral("Support bundle upload failed");
            s.scope.logError(line, &e, s.attributes());
            sentry.captureError(e, line, s.tags("upload"),
                                {{"bundle_id", s.bundleId()},
                                 {"session_id", s.sessionText()},
                                 {"cloud_session_id", s.cloudSessionId.value_or(QString())},
                                 {"support_bundle_reason", kReason}});
            throw failure;
        }
    }
    s.storagePath = stored->storagePath;
    s.storageBucket = stored->bucket;
    // The path holds the user id: the log names the bundle only.
    m_logger.info(QStringLiteral("Uploaded support bundle ") + s.bundleId() + QLatin1Char('.'));
    TelemetryAttributes uploaded = s.attributes();
    uploaded["support_bundle.storage_path"] = s.storagePath;
    s.scope.emit(kUploaded, uploaded);
    uploadSpan->end(TelemetrySpanOutcome::success);

    bool accepted = false;
    try {
        co_await recordReportWithRefresh(s);
        accepted = true;
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        m_logger.warning(QStringLiteral("Support report ingest failed after successful upload: ")
                         + QString::fromUtf8(e.what()));
        TelemetryAttributes attributes = s.attributes();
        attributes["support_report.endpoint"] = "/v1/reports";
        attributes["support_report.client"] = "mac";
        attributes["support_bundle.storage_path"] = s.storagePath;
        s.scope.logError(QStringLiteral("Support report ingest failed after successful upload"), &e, attributes);
        sentry.captureError(e, QStringLiteral("Support report ingest failed"), s.tags("report_ingest"),
                            {{"bundle_id", s.bundleId()},
                             {"session_id", s.sessionText()},
                             {"cloud_session_id", s.cloudSessionId.value_or(QString())},
                             {"storage_path", s.storagePath},
                             {"support_bundle_reason", kReason}});
    }
    if (accepted) {
        TelemetryAttributes attributes = s.attributes();
        attributes["support_report.endpoint"] = "/v1/reports";
        attributes["support_report.client"] = "mac";
        attributes["support_bundle.storage_path"] = s.storagePath;
        s.scope.log(QStringLiteral("Support report ingest accepted"), TelemetrySeverity::info, attributes);
    }
    sentry.captureFeedback(s.messageOrDefault(), s.displayName, s.userEmail, s.tags(QString()),
                           {{"bundle_id", s.bundleId()},
                            {"session_id", s.sessionText()},
                            {"cloud_session_id", s.cloudSessionId.value_or(QString())},
                            {"storage_path", s.storagePath},
                            {"incident_type", context.incidentType}});
    co_return ReportProblemSubmission{
        context.incidentId,
        context.incidentType,
        context.sessionId,
        QUrl::fromLocalFile(s.bundlePath),
        s.storagePath,
        makeSupportEmailURL(context.incidentId, context.incidentType, context.sessionId, s.storagePath, userMessage)};
}

QCoro::Task<std::optional<QString>> ReportProblemService::refreshReportIdToken(Submission& s, QString reason)
{
    QString token;
    try {
        token = co_await m_tokenRefreshCoordinator.refreshIdToken(s.userId, m_dependencies.auth);
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("Report problem failed to refresh auth token; continuing upload");
        s.scope.logError(line, &e, s.attributes());
        const auto current = m_dependencies.auth->currentUser();
        m_dependencies.sentry->captureError(e, line, s.tags("authentication_refresh"),
                                            {{"bundle_id", s.bundleId()},
                                             {"session_id", s.sessionText()},
                                             {"cloud_session_id", s.cloudSessionId.value_or(QString())},
                                             {"original_user_id", s.userId},
                                             {"current_user_id", current ? current->uid() : QString()},
                                             {"support_bundle_reason", kReason}});
        co_return std::nullopt;
    }
    const auto current = m_dependencies.auth->currentUser();
    if (current && current->uid() == s.userId)
        co_return token;
    TelemetryAttributes attributes = s.attributes();
    attributes["support_bundle.original_user_id"] = s.userId;
    attributes["support_bundle.current_user_id"] = current ? current->uid() : QString();
    attributes["support_bundle.refresh_reason"] = reason;
    s.scope.log(QStringLiteral("Report problem authenticated user changed after bundle build; continuing with "
                               "original report attribution"),
                TelemetrySeverity::info, attributes);
    co_return std::nullopt;
}

QCoro::Task<void> ReportProblemService::recordReportWithRefresh(Submission& s)
{
    const auto& environment = m_dependencies.environmentContext;
    ReportIngestPayload payload;
    payload.reportId = s.bundleId();
    payload.environment = QStringLiteral("production");
    payload.source = kReason;
    if (s.context.sessionId)
        payload.dictationSessionId = idText(*s.context.sessionId);
    payload.userId = s.userId;
    payload.userEmail = s.userEmail;
    payload.app = {QStringLiteral("Vorela Mac"), environment.appVersion, QStringLiteral("macOS")};
    payload.build = {environment.buildNumber, QStringLiteral("production"), std::nullopt};
    payload.storagePath = s.storagePath;
    if (!s.storageBucket.isEmpty())
        payload.storageBucket = s.storageBucket;
    payload.userMessage = s.messageOrDefault();
    payload.manifestSummary.totalSizeBytes = fileSize(s.bundlePath);
    payload.manifestSummary.artifacts = {QStringLiteral("manifest.json"), QStringLiteral("session.log"),
                                         QStringLiteral("diagnostics-events.json")};
    payload.manifestSummary.summaryText = QStringLiteral("incident_type: ") + s.context.incidentType
        + QStringLiteral("\nlocal_session_id: ")
        + (s.context.sessionId ? idText(*s.context.sessionId) : QStringLiteral("n/a"))
        + QStringLiteral("\ncloud_session_id: ") + s.cloudSessionId.value_or(QStringLiteral("n/a"))
        + QStringLiteral("\ninstall_id: ") + environment.installId + QStringLiteral("\nos: ") + environment.macosVersion
        + QStringLiteral("\nhardware: ") + environment.hardwareClass;

    TelemetryAttributes attributes = s.attributes();
    attributes["support_report.endpoint"] = "/v1/reports";
    attributes["support_report.client"] = "mac";
    attributes["support_bundle.storage_path"] = s.storagePath;
    s.scope.log(QStringLiteral("Support report ingest requested"), TelemetrySeverity::info, attributes);

    bool refresh = false;
    std::exception_ptr first;
    try {
        co_await m_dependencies.reportIngest->recordReport(payload, s.idToken);
        co_return;
    } catch (const ReportIngestError& e) {
        first = std::current_exception();
        refresh = e.errorCase() == ReportIngestError::Case::requestFailed
            && (e.statusCode() == 401 || e.statusCode() == 403);
    }
    if (!refresh)
        std::rethrow_exception(first);
    const std::optional<QString> token = co_await refreshReportIdToken(s, QStringLiteral("report_ingest_auth_failure"));
    if (!token)
        std::rethrow_exception(first);
    s.idToken = token;
    co_await m_dependencies.reportIngest->recordReport(payload, token);
}

std::optional<QUrl> ReportProblemService::makeSupportEmailURL(const QUuid& bundleId, const QString& incidentType,
                                                              const std::optional<QUuid>& sessionId,
                                                              const std::optional<QString>& storagePath,
                                                              const QString& userMessage)
{
    QStringList body{QStringLiteral("Bundle ID: ") + idText(bundleId),
                     QStringLiteral("Incident Type: ") + incidentType};
    if (sessionId)
        body << QStringLiteral("Dictation Session ID: ") + idText(*sessionId);
    if (storagePath)
        body << QStringLiteral("Storage Path: ") + *storagePath;
    if (!userMessage.isEmpty())
        body << QString() << QStringLiteral("User note:") << userMessage;
    QUrlQuery query;
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    query.setQueryItems(
        {{QStringLiteral("subject"), encode(QStringLiteral("Linux Report a Problem ") + idText(bundleId))},
         {QStringLiteral("body"), encode(body.join(QLatin1Char('\n')))}});
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportEmailAddress());
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> ReportProblemService::cloudSessionId(const QString& logFilePath)
{
    QFile file(logFilePath);
    const QFileInfo info(logFilePath);
    // A session log is text of modest size; a link or anything else is not read.
    if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(16 * 1024 * 1024));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString marker = QStringLiteral("cloudSessionId=");
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype at = line->indexOf(marker);
        if (at < 0)
            continue;
        QString value = line->mid(at + marker.size());
        const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[ \t\r]")));
        if (end >= 0)
            value.truncate(end);
        while (!value.isEmpty() && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
            value.remove(0, 1);
        while (!value.isEmpty() && (value.back() == QLatin1Char('"') || value.back() == QLatin1Char('\'')))
            value.chop(1);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QList<SupportBundleSessionArtifact> ReportProblemService::resolveSessionArtifacts(const QString& userStorageFolder,
                                                                                  const QList<QUuid>& sessionIds)
{
    QList<SupportBundleSessionArtifact> artifacts;
    QSet<QUuid> seen;
    for (const QUuid& id : sessionIds) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const QString log = userStorageFolder + QStringLiteral("/DictationLogs/sessions/") + idText(id)
            + QStringLiteral("/session.log");
        if (QFileInfo::exists(log))
            artifacts << SupportBundleSessionArtifact{id, log};
    }
    return artifacts;
}

} // namespace vorela
