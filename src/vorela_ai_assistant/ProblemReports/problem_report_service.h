#pragma once
// The one way a problem report is sent: who reports, the session logs it names, the bundle
// built, uploaded and recorded with the report-ingest service, the message sent as crash-report
// feedback; a rejected token is refreshed at most once per failing step. A report that cannot be
// completed leaves the user the local bundle (once built) and a prepared support mail.

#include "ProblemReports/report_problem_context.h"
#include "ProblemReports/report_token_refresh_coordinator.h"
#include "ProblemReports/support_bundle_builder.h"

#include "MainShellPages/report_problem_service.h"
#include "Telemetry/app_environment_context.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AppObservability;
class AppTelemetry;
class CurrentUserObservingService;
class ReportIngestRecording;
class SentryServicing;
class SupportBundleUploading;

struct ReportProblemServiceDependencies
{
    using SessionArtifactResolver =
        std::function<QCoro::Task<QList<SupportBundleSessionArtifact>>(QString userId, QList<QUuid> sessionIds)>;

    std::shared_ptr<CurrentUserObservingService> auth;
    std::shared_ptr<ReportProblemContextResolving> contextResolver;
    std::shared_ptr<SupportBundleBuilding> bundleBuilder;
    std::shared_ptr<SupportBundleUploading> uploader;
    std::shared_ptr<ReportIngestRecording> reportIngest;
    std::shared_ptr<AppObservability> observability;
    // The telemetry the scope reports through, flushed before the bundle is built.
    std::shared_ptr<AppTelemetry> telemetry;
    std::shared_ptr<SentryServicing> sentry;
    AppEnvironmentContext environmentContext;
    // The program's version and build, "?" when unknown.
    QString appVersion;
    QString buildNumber;
    std::function<QDateTime()> now;
    // Empty: resolveSessionArtifacts.
    SessionArtifactResolver sessionArtifactResolver;
};

class ReportProblemService final : public ReportProblemServicing
{
public:
    explicit ReportProblemService(ReportProblemServiceDependencies dependencies);

    QCoro::Task<ReportProblemSubmission> submitGeneralReport(QString userMessage) override;
    QCoro::Task<ReportProblemSubmission> submitSessionReport(QString userMessage, QUuid sessionId) override;
    // Throws ReportProblemFailure, or fdn::CancellationError.
    QCoro::Task<ReportProblemSubmission> submitReport(QString userMessage, ReportProblemContext context);

    // A mail to support naming the bundle, the incident, the session and the stored object.
    static std::optional<QUrl> makeSupportEmailURL(const QUuid& bundleId, const QString& incidentType,
                                                   const std::optional<QUuid>& sessionId,
                                                   const std::optional<QString>& storagePath,
                                                   const QString& userMessage);
    // The last "cloudSessionId=" value of a session log (quotes trimmed); none without one.
    static std::optional<QString> cloudSessionId(const QString& logFilePath);
    // The "session.log" of each session in the user's storage folder, in order, once each.
    static QList<SupportBundleSessionArtifact> resolveSessionArtifacts(const QString& userStorageFolder,
                                                                       const QList<QUuid>& sessionIds);

    ReportProblemAuthTokenRefreshCoordinator& tokenRefreshCoordinator() { return m_tokenRefreshCoordinator; }

private:
    struct Submission;
    QCoro::Task<std::optional<QString>> refreshReportIdToken(Submission& submission, QString reason);
    QCoro::Task<void> recordReportWithRefresh(Submission& submission);

    ReportProblemServiceDependencies m_dependencies;
    ReportProblemAuthTokenRefreshCoordinator m_tokenRefreshCoordinator;
    fdn::Logger m_logger;
};

} // namespace vorela
