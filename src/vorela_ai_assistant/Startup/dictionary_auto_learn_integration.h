#pragma once

// Keeps dictionary auto-learning running exactly while the sign-in and onboarding gate is open:
// it is what starts and stops the consumer of the edit-capture stream.

#include "Startup/app_integration.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>

namespace vorela {

class DictionaryAutoLearnService;

// Main thread.
class DictionaryAutoLearnIntegration final : public AppIntegration,
                                             public std::enable_shared_from_this<DictionaryAutoLearnIntegration>
{
public:
    // `gateStream` makes a new stream of the gate's state, the current state first.
    DictionaryAutoLearnIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                                   std::shared_ptr<DictionaryAutoLearnService> service,
                                   std::shared_ptr<fdn::LogHandler> logHandler = nullptr);
    ~DictionaryAutoLearnIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    // Stops the service even when it is not running; its stop then does nothing.
    void willTerminate() override;

    bool isRunning() const { return m_isRunning; }

private:
    void startAutoLearn();
    void stopAutoLearn();

    fdn::Logger m_logger;
    std::function<fdn::AsyncStream<bool>()> m_gateStream;
    std::shared_ptr<DictionaryAutoLearnService> m_service;
    fdn::TaskHandle<void> m_gateSubscriptionTask;
    bool m_isRunning = false;
};

} // namespace vorela
