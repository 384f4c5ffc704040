#pragma once
// Turns failed dictations into stored failure reports, uploads them when the user allows
// sharing, retries failed uploads after 5 min, 30 min, 1 h, 3 h and then every 6 h until the
// tenth failure abandons them, and deletes reports older than 30 days. Runs on the thread it is
// used from (the main thread in the program).

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"
#include "Dictation/Results/Reports/dictation_report_storage.h"
#include "Dictation/Results/Reports/dictation_report_uploader.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class DictationFailureReportService final : public DictationFailureReportServiceProtocol,
                                            public std::enable_shared_from_this<DictationFailureReportService>
{
public:
    // The signed-in user's ID token; throws when nobody is signed in.
    using IdTokenSource = std::function<QCoro::Task<QString>()>;
    // Read at every use.
    using ShareCheck = std::function<QCoro::Task<bool>()>;

    static constexpr std::chrono::seconds periodicRetryInterval{1800};
    static constexpr int retentionDays = 30;
    static constexpr std::int64_t attemptLimit = 10;
    // The wait after the given number of failed attempts (1 to 9).
    static std::chrono::seconds retryDelay(std::int64_t failures);

    // Logs under "com.vorela.ai-assistant.DictationFailureReportService" unless given a logger.
    static std::shared_ptr<DictationFailureReportService> make(std::shared_ptr<DictationReportStorageProtocol> storage,
                                                               std::shared_ptr<DictationReportUploading> uploader,
                                                               IdTokenSource getIdToken, ShareCheck isShareEnabled,
                                                               std::optional<fdn::Logger> logger = std::nullopt,
                                                               fdn::Clock& clock = fdn::defaultClock());
    ~DictationFailureReportService() override;

    QCoro::Task<void> reportFailure(QUuid sessionId, QString userId, std::exception_ptr error,
                                    std::optional<QByteArray> sessionLogData, QStringList audioChunkPaths,
                                    DictationFailureReport::ReportMetadata metadata) override;
    QCoro::Task<void> retryPendingUploads() override;
    QCoro::Task<void> startPeriodicRetry() override;
    QCoro::Task<void> stopPeriodicRetry() override;
    QCoro::Task<void> cleanupOldReports() override;

    bool isPeriodicRetryRunning() const { return m_periodicRetry.isValid() && !m_periodicRetry.isFinished(); }

private:
    struct Token
    {
    };

public:
    DictationFailureReportService(Token, std::shared_ptr<DictationReportStorageProtocol> storage,
                                  std::shared_ptr<DictationReportUploading> uploader, IdTokenSource getIdToken,
                                  ShareCheck isShareEnabled, fdn::Logger logger, fdn::Clock& clock);

private:
    QCoro::Task<void> attemptUpload(DictationFailureReport report);

    std::shared_ptr<DictationReportStorageProtocol> m_storage;
    std::shared_ptr<DictationReportUploading> m_uploader;
    IdTokenSource m_getIdToken;
    ShareCheck m_isShareEnabled;
    fdn::Logger m_logger;
    // Report dates and the periodic retry's wait; it must outlive the service.
    fdn::Clock& m_clock;
    fdn::TaskHandle<void> m_periodicRetry;
    bool m_leftoversRemoved = false;
};

// The error's description and its concrete type's name without namespaces.
QString failureDescription(const std::exception_ptr& error);
QString failureTypeName(const std::exception_ptr& error);

} // namespace vorela
