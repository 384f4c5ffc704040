#include "Startup/dictionary_auto_learn_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"

namespace vorela {

namespace {

fdn::Logger makeLogger(std::shared_ptr<fdn::LogHandler> handler)
{
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("DictionaryAutoLearnIntegration"));
    return handler ? fdn::Logger(label, std::move(handler)) : fdn::Logger(label);
}

} // namespace

DictionaryAutoLearnIntegration::DictionaryAutoLearnIntegration(std::function<fdn::AsyncStream<bool>()> gateStream,
                                                               std::shared_ptr<DictionaryAutoLearnService> service,
                                                               std::shared_ptr<fdn::LogHandler> logHandler)
    : m_logger(makeLogger(std::move(logHandler)))
    , m_gateStream(std::move(gateStream))
    , m_service(std::move(service))
{
}

DictionaryAutoLearnIntegration::~DictionaryAutoLearnIntegration()
{
    m_gateSubscriptionTask.cancel();
}

QCoro::Task<void> DictionaryAutoLearnIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<DictionaryAutoLearnIntegration> weak = weak_from_this();
    auto onChange = [weak](bool isOpen) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (isOpen && !self->m_isRunning)
            self->startAutoLearn();
        else if (!isOpen && self->m_isRunning)
            self->stopAutoLearn();
    };
    auto follow = [stream = m_gateStream(), onChange](std::stop_token token) mutable -> QCoro::Task<void> {
        co_await observeLifecycleGate(std::move(stream), onChange, std::move(token));
    };
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = fdn::spawn(fdn::mainExecutor(), std::move(follow));
    co_return;
}

void DictionaryAutoLearnIntegration::willTerminate()
{
    m_gateSubscriptionTask.cancel();
    m_gateSubscriptionTask = {};
    stopAutoLearn();
}

void DictionaryAutoLearnIntegration::startAutoLearn()
{
    m_logger.info("startAutoLearn()");
    m_isRunning = true;
    m_service->startObserving();
}

void DictionaryAutoLearnIntegration::stopAutoLearn()
{
    m_logger.info("stopAutoLearn()");
    m_isRunning = false;
    m_service->stopObserving();
}

} // namespace vorela
