#include "Startup/dictation_pill_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Dictation/Pill/dictation_pill_service.h"

#include "Foundation/executor.h"

#include <utility>

namespace vorela {

DictationPillIntegration::DictationPillIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                                                   std::shared_ptr<DictationPillServiceProtocol> service,
                                                   Schedule firstStart)
    : m_gateStream(std::move(gateStream))
    , m_service(std::move(service))
    , m_firstStart(std::move(firstStart))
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
    m_isOpen = isOpen;
    if (isOpen && m_firstStart) {
        if (m_isFirstStartPending)
            return;
        m_isFirstStartPending = true;
        std::weak_ptr<DictationPillIntegration> weak = weak_from_this();
        std::exchange(m_firstStart, {})([weak] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_isFirstStartPending = false;
            // The gate may have closed meanwhile, or the process begun to end.
            if (self->m_isOpen && !self->m_hasTerminated)
                self->m_service->startObserving();
        });
        return;
    }
    if (isOpen && m_isFirstStartPending)
        return;
    // The service ignores (and logs) a start while observing and a stop while not.
    if (isOpen)
        m_service->startObserving();
    else
        m_service->stopObserving();
}

void DictationPillIntegration::willTerminate()
{
    m_hasTerminated = true;
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = {};
    m_service->stopObserving();
}

} // namespace vorela
