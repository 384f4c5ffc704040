#pragma once
// What the manager watches while a dictation records: the recording's states, each handed in turn
// to the manager's reaction, and the service's first mid-session failure, which fails the session.
// Each watch is a job of the session's tasks and reacts only while the manager lives.
// Main thread only.

#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class ManagerTasks;

class SessionObservers final
{
public:
    struct Reactions
    {
        std::function<QCoro::Task<void>(RecordSessionState)> recordingStateChanged;
        // The session fails with the error.
        std::function<QCoro::Task<void>(std::exception_ptr)> fail;
    };

    SessionObservers(ManagerTasks& tasks, Reactions reactions);

    // The reactions run while `owner` lives; the observers belong to it, and only a weak
    // reference to it is kept. Without a service there are no failures to watch.
    void start(const std::shared_ptr<const void>& owner, fdn::AsyncStream<RecordSessionState> states,
               std::optional<fdn::AsyncStream<STTError>> failures);
    // Both watches end: the recording is about to stop.
    void stop();

private:
    using Self = std::weak_ptr<SessionObservers>;

    void startRecordingStates(Self self, fdn::AsyncStream<RecordSessionState> states);
    void startServiceFailure(Self self, fdn::AsyncStream<STTError> failures);

    ManagerTasks& m_tasks;
    const Reactions m_reactions;
};

} // namespace vorela
