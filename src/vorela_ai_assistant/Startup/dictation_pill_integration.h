#pragma once

// Runs the floating dictation pill exactly while the sign-in and onboarding gate is open, and
// ends it at termination.

#include "Startup/app_integration.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela {

class DictationPillServiceProtocol;

// Main thread.
class DictationPillIntegration final : public AppIntegration,
                                       public std::enable_shared_from_this<DictationPillIntegration>
{
public:
    // Runs the start it is given now or later, once.
    using Schedule = std::function<void(std::function<void()> start)>;

    // `gateStream` makes a new stream of the gate's state, the current state first. The first
    // start goes through `firstStart` (at once without it): at launch the pill's window waits
    // for the main window's turn, so the main window is not built behind it.
    DictationPillIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                             std::shared_ptr<DictationPillServiceProtocol> service, Schedule firstStart = {});
    ~DictationPillIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

private:
    void follow(bool isOpen);

    const fdn::Logger m_logger{QStringLiteral("DictationPillIntegration")};
    std::function<fdn::AsyncStream<bool>()> m_gateStream;
    std::shared_ptr<DictationPillServiceProtocol> m_service;
    fdn::TaskHandle<void> m_gateSubscriptionTask;
    Schedule m_firstStart;
    bool m_isOpen = false;
    bool m_isFirstStartPending = false;
    bool m_hasTerminated = false;
};

} // namespace vorela
