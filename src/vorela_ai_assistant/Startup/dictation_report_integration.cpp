#include "Startup/dictation_report_integration.h"

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"

#include "Foundation/executor.h"

namespace vorela {

DictationReportIntegration::DictationReportIntegration(ServiceSource service) : m_serviceSource(std::move(service)) {}

DictationReportIntegration::~DictationReportIntegration() = default;

QCoro::Task<void> DictationReportIntegration::onDelayedInit()
{
    if (!m_service && m_serviceSource)
        m_service = m_serviceSource();
    if (!m_service)
        co_return;
    m_startWork = fdn::spawn(fdn::mainExecutor(), [service = m_service]() -> QCoro::Task<void> {
        QCoro::Task<void> retry = service->retryPendingUploads();
        co_await std::move(retry);
        QCoro::Task<void> loop = service->startPeriodicRetry();
        co_await std::move(loop);
        QCoro::Task<void> cleanup = service->cleanupOldReports();
        co_await std::move(cleanup);
    });
}

void DictationReportIntegration::willTerminate()
{
    if (!m_service)
        return;
    fdn::spawn(fdn::mainExecutor(), [service = m_service]() -> QCoro::Task<void> {
        QCoro::Task<void> stop = service->stopPeriodicRetry();
        co_await std::move(stop);
    });
}

} // namespace vorela
