#pragma once
// The ways a session ends before a stop has finished it: cancelled (idle, the record dropped, or
// kept for a retry) or failed (the recording kept, the record written failed). Either ends once, after every
// background task of the session is torn down. Main thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Input/Recording/record_session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

class LiveSession;
class ManagerStateChannel;
class ManagerStop;
class ManagerTasks;
class RecordingKeeper;
class SegmentChunkFlow;
class SessionRecordKeeper;
class TransportChunkSender;

class SessionEnding final
{
public:
    // The manager's parts a session's end reaches; they outlive it.
    struct Targets
    {
        std::shared_ptr<RecordSession> recordSession;
        // Absent: no speech to text to cancel.
        std::shared_ptr<STTSessionServicing> sttSessionService;
        std::shared_ptr<LiveSession> live;
        std::shared_ptr<SessionRecordKeeper> records;
        ManagerStop& stop;
        ManagerTasks& tasks;
        ManagerStateChannel& states;
        SegmentChunkFlow& chunks;
        TransportChunkSender& transport;
        RecordingKeeper& recording;
    };

    SessionEnding(QUuid sessionId, Targets targets);

    // The log of the endings from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    // Every background task of the session cancelled and forgotten, the voice activity ended; a
    // stop that runs is only marked and goes on.
    void cancelBackgroundTasks();
    // The session ends idle without a record; the caller holds the operation lock and has found
    // it unfinished.
    QCoro::Task<void> cancel();
    // The same end, idle, but the record kept: stored failed with the recording (the suspend's,
    // saved now when it could not be then, else the one stopped here), for a retry.
    QCoro::Task<void> keep(std::optional<QByteArray> suspendedAudio);
    // The session ends failed with `error`, once; later calls only log. Never throws.
    QCoro::Task<void> fail(std::exception_ptr error);

private:
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;
    // The session log written out in a task of its own.
    void finalizeLog() const;

    const QUuid m_sessionId;
    const Targets m_targets;
    std::shared_ptr<DictationSessionLogging> m_logger;
};

} // namespace vorela
