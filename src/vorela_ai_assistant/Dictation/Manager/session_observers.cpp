#include "Dictation/Manager/session_observers_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_tasks_p.h"

#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

SessionObservers::SessionObservers(ManagerTasks& tasks, Reactions reactions)
    : m_tasks(tasks)
    , m_reactions(std::move(reactions))
{
}

void SessionObservers::start(const std::shared_ptr<const void>& owner, fdn::AsyncStream<RecordSessionState> states,
                             std::optional<fdn::AsyncStream<STTError>> failures)
{
    const Self self = std::shared_ptr<SessionObservers>(owner, this);
    startRecordingStates(self, std::move(states));
    if (failures)
        startServiceFailure(self, std::move(*failures));
}

void SessionObservers::stop()
{
    m_tasks.cancel({Job::recordingStateObserver, Job::sttFailureObserver});
}

void SessionObservers::startRecordingStates(Self weak, fdn::AsyncStream<RecordSessionState> states)
{
    auto body = [weak, states = std::move(states)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (true) {
            std::optional<RecordSessionState> state = co_await states.next(token);
            if (!state || token.stop_requested())
                co_return;
            const auto self = weak.lock();
            if (!self)
                co_return;
            co_await self->m_reactions.recordingStateChanged(std::move(*state));
        }
    };
    m_tasks.start(Job::recordingStateObserver, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

void SessionObservers::startServiceFailure(Self weak, fdn::AsyncStream<STTError> failures)
{
    auto body = [weak, failures = std::move(failures)](std::stop_token token) mutable -> QCoro::Task<void> {
        std::optional<STTError> failure = co_await failures.next(token);
        if (!failure || token.stop_requested())
            co_return;
        const auto self = weak.lock();
        if (!self)
            co_return;
        processLog().error(QStringLiteral("STT service reported mid-session failure: ")
                           + QString::fromUtf8(failure->what()));
        co_await self->m_reactions.fail(std::make_exception_ptr(*failure));
    };
    m_tasks.start(Job::sttFailureObserver, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

} // namespace vorela
