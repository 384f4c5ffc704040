#include "Education/education_flow_integration.h"

#include "Foundation/executor.h"

namespace vorela {

EducationFlowIntegration::EducationFlowIntegration(EducationFlowEnvironment environment)
    : m_environment(std::move(environment))
{
}

EducationFlowIntegration::~EducationFlowIntegration()
{
    m_waitingTask.cancel();
}

void EducationFlowIntegration::startIfNeeded(bool didRunFullOnboarding, std::optional<bool> includesDictation)
{
    if (m_state != State::idle) {
        m_logger.debug("startIfNeeded: already armed/running - skip");
        return;
    }
    if (!didRunFullOnboarding) {
        m_logger.debug("startIfNeeded: onboarding did not finish in this session - skip");
        return;
    }
    if (!m_environment.onboardingFinished || !m_environment.onboardingFinished().value_or(false)) {
        m_logger.debug("startIfNeeded: onboarding not finished - skip");
        return;
    }
    if (includesDictation == false) {
        m_logger.info("TTS-only user - skipping education");
        return;
    }
    m_logger.info("Arming education flow - waiting for user to switch away from Vorela");
    const std::weak_ptr<EducationFlowIntegration> weak = weak_from_this();
    auto wait = [weak, changes = m_environment.makeFrontmostMonitor()->frontmostApplicationChanges()](
                    std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto frontmost = co_await changes.next(token)) {
            if (!*frontmost)
                continue;
            if (const auto self = weak.lock()) {
                self->m_logger.info(QStringLiteral("Switched away to %1 - starting education flow").arg(**frontmost));
                self->beginRunning();
            }
            co_return;
        }
    };
    m_state = State::arming;
    m_waitingTask = fdn::spawn(fdn::mainExecutor(), std::move(wait));
}

void EducationFlowIntegration::beginRunning()
{
    if (m_state != State::arming) {
        m_logger.info("beginRunning: not in .arming state - ignoring duplicate trigger");
        return;
    }
    m_waitingTask.cancel();
    m_waitingTask = {};
    m_coordinator = std::make_shared<EducationCoordinator>(m_environment.pill, m_environment.makeDictationMonitor(),
                                                           m_environment.makeTracker(), m_environment.clock);
    m_presenter = std::make_shared<EducationPresenter>(m_coordinator, m_environment.pill, m_environment.presenter);
    m_state = State::running;
    const std::weak_ptr<EducationFlowIntegration> weak = weak_from_this();
    m_coordinator->onFinished = [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->m_state == State::running && self->m_presenter)
            self->m_presenter->tearDown();
        self->m_state = State::idle;
        // Released after this call returns: the coordinator is still finishing its run.
        fdn::mainExecutor().post([weak] {
            if (const auto alive = weak.lock(); alive && alive->m_state == State::idle) {
                alive->m_coordinator.reset();
                alive->m_presenter.reset();
            }
        });
    };
    m_presenter->start(m_coordinator->start());
}

void EducationFlowIntegration::stop()
{
    if (m_state == State::arming) {
        m_waitingTask.cancel();
        m_waitingTask = {};
    } else if (m_state == State::running) {
        m_coordinator->stop();
        m_presenter->tearDown();
    }
    m_coordinator.reset();
    m_presenter.reset();
    m_state = State::idle;
}

} // namespace vorela
