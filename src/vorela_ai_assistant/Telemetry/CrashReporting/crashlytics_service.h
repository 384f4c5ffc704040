#pragma once

// Holder of the second crash reporter's client, beside SentryService: it switches crash
// collection on once for the process and sends the reports left over from earlier runs. It
// captures nothing itself; the client records crashes on its own.

#include "Foundation/log.h"
#include "Foundation/task.h"
#include "OnlineServices/CrashReporting/crashlytics_client.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <mutex>

namespace vorela {

class CrashlyticsService
{
public:
    // Switches collection on.
    explicit CrashlyticsService(std::shared_ptr<Platform::CrashlyticsClient> crashlytics);
    CrashlyticsService(const CrashlyticsService&) = delete;
    CrashlyticsService& operator=(const CrashlyticsService&) = delete;

    // On the main thread: asks the client for unsent reports and sends them when there are
    // any. Suspends while the client checks. The check is this service's task: shutdown() and
    // the destructor cancel it.
    QCoro::Task<void> start();

    // Cancels a check still waiting for the client (nothing is sent then) and waits for it to
    // end; start() does nothing from then on. The process's instance adds this to the process's
    // shutdown sequence.
    QCoro::Task<void> shutdown();

    Platform::CrashlyticsClient& crashlytics() const { return *m_crashlytics; }

private:
    // Invalid once shut down.
    fdn::AnyTask beginCheck();

    const std::shared_ptr<Platform::CrashlyticsClient> m_crashlytics;
    // Label: the bundle identifier followed by ".CrashlyticsService".
    const fdn::Logger m_logger;
    std::mutex m_lock;
    bool m_isShutDown = false;
    // Unsent-report checks, on the main thread.
    fdn::TaskGroup m_checks;
};

} // namespace vorela
