#include "Onboarding/Adapters/app_onboarding_dictation_service.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "Foundation/executor.h"

#include <utility>

namespace vorela {

using OnboardingFlow::OnboardingDictationState;

std::shared_ptr<AppOnboardingDictationService> AppOnboardingDictationService::create(Dependencies dependencies)
{
    return std::make_shared<AppOnboardingDictationService>(Passkey{}, std::move(dependencies));
}

AppOnboardingDictationService::AppOnboardingDictationService(Passkey, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.clock)
        m_dependencies.clock = &fdn::defaultClock();
}

AppOnboardingDictationService::~AppOnboardingDictationService()
{
    m_observationTask.cancel();
    m_audioLevelTask.cancel();
}

OnboardingDictationState AppOnboardingDictationService::demoState(const DictationStateEvent& event)
{
    using Case = DictationState::Case;
    using Kind = DictationIdleContext::Kind;
    const std::optional<QString>& transcription = event.snapshot.lastTranscription;
    switch (event.state.stateCase()) {
    case Case::recording:
        return {OnboardingDictationState::Recording{transcription}};
    case Case::transcribing:
    case Case::inserting:
        return {OnboardingDictationState::Processing{}};
    case Case::cancelled:
        return {OnboardingDictationState::Idle{}};
    case Case::idle:
        break;
    }
    const DictationIdleContext& context = event.state.idleContext();
    switch (context.kind()) {
    case Kind::error: {
        const DictationError error = context.dictationError().value_or(DictationError::startFailed);
        if (error == DictationError::permissionDenied)
            return {OnboardingDictationState::PermissionDenied{}};
        return {OnboardingDictationState::Failed{DictationFlow::message(error)}};
    }
    case Kind::micDisconnected:
        return {OnboardingDictationState::Failed{
            DictationFlow::dictationString(QStringLiteral("dictation.pill.tooltip.micDisconnected"))}};
    case Kind::secureInputBlocked:
        return {OnboardingDictationState::Idle{}};
    case Kind::clean:
    case Kind::clipboardFallback:
    case Kind::copyOffer:
    case Kind::noSpeech:
    case Kind::notKept:
    case Kind::partialText:
        break;
    }
    if (transcription && !transcription->isEmpty())
        return {OnboardingDictationState::Succeeded{*transcription}};
    return {OnboardingDictationState::Idle{}};
}

fdn::AsyncStream<OnboardingDictationState> AppOnboardingDictationService::states()
{
    if (m_stateContinuation)
        m_stateContinuation->finish();
    m_observationTask.cancel();
    auto [stream, continuation] = fdn::makeStream<OnboardingDictationState>();
    m_stateContinuation = continuation;
    const std::weak_ptr<AppOnboardingDictationService> weak = weak_from_this();
    fdn::TaskHandle<void> task = fdn::spawn(
        fdn::mainExecutor(),
        [weak, events = m_dependencies.publisher->stateEventBroadcaster.subscribe()](
            std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                const auto event = co_await events.next(token);
                if (!event || token.stop_requested())
                    co_return;
                const auto self = weak.lock();
                if (!self || !self->m_stateContinuation)
                    co_return;
                self->m_stateContinuation->yield(demoState(*event));
            }
        });
    m_observationTask = task;
    continuation.onTermination([weak, task](fdn::Termination) mutable {
        fdn::mainExecutor().post([weak, task]() mutable {
            task.cancel();
            if (const auto self = weak.lock(); self && self->m_observationTask.stopToken() == task.stopToken())
                self->m_observationTask = {};
        });
    });
    return std::move(stream);
}

fdn::AsyncStream<float> AppOnboardingDictationService::audioLevels()
{
    if (m_audioLevelContinuation)
        m_audioLevelContinuation->finish();
    m_audioLevelTask.cancel();
    auto [stream, continuation] = fdn::makeStream<float>();
    m_audioLevelContinuation = continuation;
    const std::weak_ptr<AppOnboardingDictationService> weak = weak_from_this();
    fdn::TaskHandle<void> task = fdn::spawn(
        fdn::mainExecutor(), [weak, clock = m_dependencies.clock](std::stop_token token) -> QCoro::Task<void> {
            while (!token.stop_requested()) {
                {
                    const auto self = weak.lock();
                    if (!self || !self->m_audioLevelContinuation)
                        co_return;
                    self->m_audioLevelContinuation->yield(self->m_dependencies.state->audioLevel());
                }
                co_await clock->sleep(levelInterval, token);
            }
        });
    m_audioLevelTask = task;
    continuation.onTermination([weak, task](fdn::Termination) mutable {
        fdn::mainExecutor().post([weak, task]() mutable {
            task.cancel();
            if (const auto self = weak.lock(); self && self->m_audioLevelTask.stopToken() == task.stopToken())
                self->m_audioLevelTask = {};
        });
    });
    return std::move(stream);
}

QCoro::Task<void> AppOnboardingDictationService::startDictation(QString demoApplicationName)
{
    OnboardingDemoContext context;
    context.onboardingPath = m_onboardingPathProvider ? m_onboardingPathProvider() : std::nullopt;
    if (!demoApplicationName.isNull())
        context.demoApp = std::move(demoApplicationName);
    m_dependencies.startDictation(DictationActivationMode::hold, DictationTrigger::click, true, std::move(context));
    co_return;
}

QCoro::Task<QString> AppOnboardingDictationService::stopDictation()
{
    const std::shared_ptr<AppOnboardingDictationService> self = shared_from_this();
    if (m_dependencies.state->state().stateCase() == DictationState::Case::recording)
        co_return co_await m_dependencies.stopDictationTranscribeOnly();
    cancelDictation();
    co_return QString();
}

void AppOnboardingDictationService::cancelDictation()
{
    if (m_dependencies.state->state().isIdle())
        return;
    m_dependencies.cancelDictation();
    if (m_dependencies.state->state().stateCase() == DictationState::Case::cancelled)
        m_dependencies.cancelDictation();
}

} // namespace vorela
