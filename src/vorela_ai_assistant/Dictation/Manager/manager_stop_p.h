#pragma once
// The session's one stop: made by the stop entry once it is accepted, or by a lost microphone,
// and joined by every later stop call; it holds the operation lock for its whole pipeline. Main
// thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace vorela {

class LiveSession;
class ManagerOperationLock;
class ManagerStateChannel;
class StopPipeline;

class ManagerStop final
{
public:
    // The manager's parts a stop works through; they outlive it.
    struct Targets
    {
        std::shared_ptr<RecordSession> recordSession;
        ManagerOperationLock& lock;
        ManagerStateChannel& states;
        LiveSession& live;
        StopPipeline& pipeline;
        // The manager's session generation, counted by its starts.
        const std::uint64_t& generation;
    };

    explicit ManagerStop(Targets targets);

    // The log of the stops from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    // The recording's states a stop or a suspend may end.
    static bool recordingCanStop(const RecordSessionState& state);

    // The stop that runs or ran, until it is cancelled.
    bool hasStopTask() const { return m_stopTask.isValid(); }

    // The stop entry: the session's stop, made when none exists and the call is accepted. Its
    // task holds `owner`, to which the stop belongs. Throws `notRecording` for a refused call,
    // the pipeline's `DictationSessionError`, else `recordingStopFailed`.
    QCoro::Task<StopRecordingResult> stopRecording(std::shared_ptr<const void> owner);
    // The stop a lost microphone makes, unless there is one already.
    void stopForMicrophoneLoss(const std::shared_ptr<const void>& owner);
    // The stop is cancelled and forgotten; a pipeline that runs is only marked and goes on.
    void cancel();

private:
    using Self = std::shared_ptr<ManagerStop>;

    fdn::TaskHandle<StopRecordingResult> startStop(Self self);
    // The pipeline, then the lock taken before it released.
    QCoro::Task<StopRecordingResult> performStopAndReleaseLock(Self self);
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const Targets m_targets;
    std::shared_ptr<DictationSessionLogging> m_logger;
    fdn::TaskHandle<StopRecordingResult> m_stopTask;
};

} // namespace vorela
