#pragma once

// Failure reports at start-up: once a user is signed in and onboarded, one retry pass over the
// reports that are due, the half-hourly retry loop and the removal of month-old reports; the
// loop stops when the application terminates.

#include "Startup/app_integration.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela {

class DictationFailureReportServiceProtocol;

// Main thread.
class DictationReportIntegration final : public AppIntegration
{
public:
    // Resolved at the delayed start, so the reports are those of the user signed in by then.
    using ServiceSource = std::function<std::shared_ptr<DictationFailureReportServiceProtocol>()>;

    explicit DictationReportIntegration(ServiceSource service);
    ~DictationReportIntegration() override;

    // Starts the work and returns: an upload that takes its time holds up no other plug-in.
    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    // Tests: the delayed start's work.
    const fdn::TaskHandle<void>& startWork() const { return m_startWork; }

private:
    ServiceSource m_serviceSource;
    std::shared_ptr<DictationFailureReportServiceProtocol> m_service;
    fdn::TaskHandle<void> m_startWork;
};

} // namespace vorela
