#include "Startup/dictation_pill_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/executor.h"

namespace vorela {

DictationPillIntegration::DictationPillIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                                                   std::shared_ptr<DictationPillServiceProtocol> service)
    : m_gateStream(std::move(gateStream))
    , m_service(std::move(service))
{
}

DictationPillIntegration::~DictationPillIntegration()
{
    m_gateSubscriptionTask.cancel();
}

QCoro::Task<void> DictationPillIntegration::onDelayedInit()
{
    std::weak_ptr<DictationPillIntegration> weak = weak_from_this();
    const auto onChange = [weak](bool isOpen) {
        if (auto self = weak.lock())
            self->follow(isOpen);
    };
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = fdn::spawn(
        fdn::mainExecutor(), [stream = m_gateStream(), onChange](std::stop_token token) mutable -> QCoro::Task<void> {
            co_await observeLifecycleGate(std::move(stream), onChange, std::move(token));
        });
    co_return;
}

void DictationPillIntegration::follow(bool isOpen)
{
    m_logger.info(QStringLiteral("gate ") + (isOpen ? QStringLiteral("open") : QStringLiteral("closed")));
    // The service ignores (and logs) a start while observing and a stop while not.
    if (isOpen)
        m_service->startObserving();
    else
        m_service->stopObserving();
}

void DictationPillIntegration::willTerminate()
{
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = {};
    m_service->stopObserving();
}

} // namespace vorela
