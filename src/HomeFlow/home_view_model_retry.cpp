// Transcribing a session again from its saved audio, and the row badges of the outcome.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace HomeFlow {

QCoro::Task<void> HomeViewModel::retryTranscript(HomeDictationSession session)
{
    QPointer<HomeViewModel> self(this);
    if (session.audioChunkURLs().isEmpty())
        co_return;
    const QUuid id = session.id();
    if (m_sessionRowState->retryingSessionIds().contains(id))
        co_return;
    m_sessionRowState->insertRetrying(id);
    m_sessionRowState->removeRetryFailed(id);
    m_sessionRowState->removeRetryNoSpeech(id);

    const auto service = m_timelineService;
    std::optional<HomeDictationSession> updated;
    std::exception_ptr failure;
    try {
        HomeDictationSession answer = co_await service->retryTranscript(id);
        updated = std::move(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_sessionRowState->removeRetrying(id);
    if (failure) {
        m_logger.error(detail::failedLine("retryTranscript", failure));
        m_sessionRowState->insertRetryFailed(id);
        scheduleRowStateDismissal(id, false);
        co_return;
    }
    replaceDictationSessionIfPresent(*updated);
    if (updated->transcriptionState() == HomeTranscriptionState::emptyText) {
        m_sessionRowState->insertRetryNoSpeech(id);
        scheduleRowStateDismissal(id, true);
    }
}

void HomeViewModel::scheduleRowStateDismissal(const QUuid& id, bool noSpeech)
{
    QHash<QUuid, fdn::AnyTask>& tasks = noSpeech ? m_noSpeechDismissTasks : m_retryFailureDismissTasks;
    if (const auto previous = tasks.constFind(id); previous != tasks.cend())
        previous->cancel();
    auto task = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = m_clock, id, noSpeech](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(retryFailureBadgeDuration, token);
            } catch (const fdn::CancellationError&) {
            }
            if (token.stop_requested() || !self)
                co_return;
            if (noSpeech) {
                self->m_sessionRowState->removeRetryNoSpeech(id);
                self->m_noSpeechDismissTasks.remove(id);
            } else {
                self->m_sessionRowState->removeRetryFailed(id);
                self->m_retryFailureDismissTasks.remove(id);
            }
        });
    tasks.insert(id, task);
}

} // namespace HomeFlow
