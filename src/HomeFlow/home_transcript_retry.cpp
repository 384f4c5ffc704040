#include "HomeFlow/home_transcript_retry.h"

#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace HomeFlow {

HomeTranscriptRetry::HomeTranscriptRetry(std::shared_ptr<HomeTimelineServiceType> service, SessionRowState& rows,
                                         fdn::Clock& clock, std::function<void(const HomeDictationSession&)> updated,
                                         QObject* parent)
    : QObject(parent)
    , m_logger(detail::logCategory())
    , m_service(std::move(service))
    , m_rows(rows)
    , m_clock(clock)
    , m_updated(std::move(updated))
{
}

HomeTranscriptRetry::~HomeTranscriptRetry()
{
    for (const fdn::AnyTask& task : std::as_const(m_retryFailureDismissTasks))
        task.cancel();
    for (const fdn::AnyTask& task : std::as_const(m_noSpeechDismissTasks))
        task.cancel();
}

QCoro::Task<void> HomeTranscriptRetry::retryTranscript(HomeDictationSession session)
{
    QPointer<HomeTranscriptRetry> self(this);
    if (!session.canRetryTranscript())
        co_return;
    const QUuid id = session.id();
    if (m_rows.retryingSessionIds().contains(id))
        co_return;
    m_rows.insertRetrying(id);
    m_rows.removeRetryFailed(id);
    m_rows.removeRetryNoSpeech(id);

    const auto service = m_service;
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
    m_rows.removeRetrying(id);
    if (failure) {
        m_logger.error(detail::failedLine("retryTranscript", failure));
        m_rows.insertRetryFailed(id);
        scheduleRowStateDismissal(id, false);
        co_return;
    }
    if (m_updated)
        m_updated(*updated);
    if (updated->transcriptionState() == HomeTranscriptionState::emptyText) {
        m_rows.insertRetryNoSpeech(id);
        scheduleRowStateDismissal(id, true);
    }
}

void HomeTranscriptRetry::scheduleRowStateDismissal(const QUuid& id, bool noSpeech)
{
    QHash<QUuid, fdn::AnyTask>& tasks = noSpeech ? m_noSpeechDismissTasks : m_retryFailureDismissTasks;
    if (const auto previous = tasks.constFind(id); previous != tasks.cend())
        previous->cancel();
    auto task = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = &m_clock, id, noSpeech](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(badgeDuration, token);
            } catch (const fdn::CancellationError&) {
            }
            if (token.stop_requested() || !self)
                co_return;
            if (noSpeech) {
                self->m_rows.removeRetryNoSpeech(id);
                self->m_noSpeechDismissTasks.remove(id);
            } else {
                self->m_rows.removeRetryFailed(id);
                self->m_retryFailureDismissTasks.remove(id);
            }
        });
    tasks.insert(id, task);
}

} // namespace HomeFlow
