#include "Dictation/Results/Retry/dictation_retry_orchestrator.h"

#include "Dictation/Results/EmptyTranscription/silero_empty_transcription_classifier.h"

namespace vorela {

namespace {

QString busyLine(const DictationState& state)
{
    return QStringLiteral("retryTranscription: state is ") + state.description() + QStringLiteral(", ignoring");
}

QString phaseLine(const SessionPhase& phase)
{
    return QStringLiteral("retryTranscription rejected: phase is ") + phase.description()
        + QStringLiteral(", not idle");
}

} // namespace

DictationRetryOrchestrator::DictationRetryOrchestrator(DictationRetryOrchestratorServices services)
    : m_services(std::move(services))
{
    if (!m_services.retryOperation)
        m_services.retryOperation = &DictationRetryOrchestrator::defaultRetryOperation;
    if (!m_services.makeSpeechClassifier)
        m_services.makeSpeechClassifier = [] { return std::make_shared<SileroEmptyTranscriptionClassifier>(); };
    if (!m_services.clock)
        m_services.clock = &fdn::defaultClock();
}

// The running task is not cancelled: it holds this object only weakly until it starts work.
DictationRetryOrchestrator::~DictationRetryOrchestrator() = default;

QCoro::Task<DictationRetryOutcome> DictationRetryOrchestrator::defaultRetryOperation(
    std::shared_ptr<DictationRetryService> service, QUuid sessionId, DictationActivationMode mode, std::stop_token stop)
{
    DictationRetryOutcome outcome = co_await service->retry(sessionId, mode, std::move(stop));
    co_return outcome;
}

std::shared_ptr<DictationRetryService> DictationRetryOrchestrator::cachedRetryService() const
{
    return m_retryService ? m_retryService->service : nullptr;
}

std::optional<QString> DictationRetryOrchestrator::signedInUserId() const
{
    return m_services.authIntegration ? vorela::signedInUserId(*m_services.authIntegration) : std::nullopt;
}

bool DictationRetryOrchestrator::coreIsIdle() const
{
    return m_services.readCorePhase().as<SessionPhase::Idle>() != nullptr;
}

void DictationRetryOrchestrator::clearIfCurrent(const QUuid& taskId)
{
    if (m_currentRetryTaskId != taskId)
        return;
    m_currentRetryTask = {};
    m_currentRetryTaskId.reset();
}

void DictationRetryOrchestrator::giveUp(const QUuid& taskId)
{
    if (m_currentRetryTaskId != taskId)
        return;
    if (coreIsIdle())
        m_services.applyIdle(DictationIdleContext::clean());
    clearIfCurrent(taskId);
}

void DictationRetryOrchestrator::dropAnswer(const QUuid& taskId)
{
    if (m_currentRetryTaskId != taskId)
        return;
    if (m_services.readCurrentState().stateCase() == DictationState::Case::transcribing && coreIsIdle())
        m_services.applyIdle(DictationIdleContext::clean());
    clearIfCurrent(taskId);
}

void DictationRetryOrchestrator::reset()
{
    m_currentRetryTask.cancel();
    m_currentRetryTask = {};
    m_currentRetryTaskId.reset();
    m_retryService.reset();
}

QCoro::Task<void> DictationRetryOrchestrator::retry(QUuid sessionId)
{
    const DictationState state = m_services.readCurrentState();
    if (state.isInProgress()) {
        m_logger.warning(busyLine(state));
        co_return;
    }
    const SessionPhase phase = m_services.readCorePhase();
    if (!phase.as<SessionPhase::Idle>()) {
        m_logger.warning(phaseLine(phase));
        co_return;
    }
    m_currentRetryTask.cancel();
    m_services.applyTranscribingState();

    const QUuid taskId = QUuid::createUuid();
    const std::optional<QString> userId = signedInUserId();
    std::weak_ptr<DictationRetryOrchestrator> weak = weak_from_this();
    auto body = [weak, userId, taskId, sessionId](std::stop_token stop) {
        return runRetry(weak, userId, taskId, sessionId, std::move(stop));
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_currentRetryTask = task;
    m_currentRetryTaskId = taskId;
    co_await task.finished();
}

QCoro::Task<void> DictationRetryOrchestrator::runRetry(std::weak_ptr<DictationRetryOrchestrator> weak,
                                                       std::optional<QString> userId, QUuid taskId, QUuid sessionId,
                                                       std::stop_token stop)
{
    const std::shared_ptr<DictationRetryOrchestrator> self = weak.lock();
    if (!self)
        co_return;
    const std::shared_ptr<DictationRetryService> service = co_await self->resolveRetryService(userId, stop);
    if (!service || stop.stop_requested() || self->signedInUserId() != userId) {
        self->giveUp(taskId);
        co_return;
    }
    const DictationActivationMode mode = self->m_services.readActivationMode();
    const DictationRetryOutcome answer = co_await self->m_services.retryOperation(service, sessionId, mode, stop);
    if (stop.stop_requested() || self->signedInUserId() != userId) {
        self->dropAnswer(taskId);
        co_return;
    }
    if (answer.kind == DictationRetryOutcome::Kind::success)
        self->m_services.setLastTranscription(answer.text);
    if (self->coreIsIdle())
        self->m_services.applyIdle(answer.idleContext);
    self->clearIfCurrent(taskId);
}

QCoro::Task<std::shared_ptr<DictationRetryService>> DictationRetryOrchestrator::resolveRetryService(
    std::optional<QString> userId, std::stop_token stop)
{
    if (signedInUserId() != userId)
        co_return std::shared_ptr<DictationRetryService>();
    if (m_retryService && m_retryService->userId == userId) {
        std::shared_ptr<DictationRetryService> cached = m_retryService->service;
        co_return cached;
    }
    std::shared_ptr<DictationSessionStorage> storage;
    if (m_services.sessionStorageProvider)
        storage = co_await m_services.sessionStorageProvider(userId);
    if (!storage)
        storage = std::make_shared<NoOpDictationSessionStorage>();
    if (stop.stop_requested() || signedInUserId() != userId)
        co_return std::shared_ptr<DictationRetryService>();

    DictationRetryServiceDependencies dependencies;
    dependencies.sessionStorage = storage;
    dependencies.engine = std::make_shared<RetryTranscriptionEngine>(
        m_services.makeSpeechClassifier(), m_services.engineServices, m_services.sttServiceOverride, *m_services.clock);
    dependencies.clipboard = m_services.clipboardProvider ? m_services.clipboardProvider() : nullptr;
    dependencies.eventTracker = m_services.eventTracker;
    dependencies.authIntegration = m_services.authIntegration;
    dependencies.ownerUserId = userId ? userId : signedInUserId();
    dependencies.failureCategory = m_services.failureCategory;
    dependencies.clock = m_services.clock;
    auto service = std::make_shared<DictationRetryService>(std::move(dependencies));
    m_retryService = CachedService{userId, service};
    co_return service;
}

} // namespace vorela
