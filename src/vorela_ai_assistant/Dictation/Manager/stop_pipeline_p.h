#pragma once
// A stop from its acceptance to its result: the recording ended (or a suspend's kept result
// taken), the whole recording kept in the background while the fallback chain finds the text,
// the text delivered, the final write and the result, which says what the disk could not keep;
// an empty recording ends at once, a recording that cannot stop fails the session. The suspend's
// half of that: the recording stopped and secured (in memory when the disk cannot take it), its
// result kept for the stop. Main thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

class FinalTextDelivery;
class LiveSession;
class ManagerStateChannel;
class ManagerTasks;
class RecordingKeeper;
class SegmentChunkFlow;
class SessionObservers;
class SessionRecordKeeper;
class SessionStreamRouting;
class TransportChunkSender;

class StopPipeline final
{
public:
    // The manager's parts the stop works through; they outlive the pipeline.
    struct Parts
    {
        std::shared_ptr<RecordSession> recordSession;
        // Absent: no speech to text, only the chunks' own text.
        std::shared_ptr<STTSessionServicing> sttSessionService;
        std::shared_ptr<LiveSession> live;
        std::shared_ptr<SessionRecordKeeper> records;
        SegmentChunkFlow& chunks;
        TransportChunkSender& transport;
        RecordingKeeper& recording;
        SessionStreamRouting& routing;
        SessionObservers& observers;
        ManagerStateChannel& states;
        ManagerTasks& tasks;
        FinalTextDelivery& delivery;
        fdn::Clock& clock;
    };

    struct Reactions
    {
        // Every background task of the session cancelled; the stop that runs is only marked.
        std::function<void()> cancelBackgroundTasks;
        // The session's row, audio and log removed, in a task of its own that holds the manager.
        std::function<void()> purge;
    };

    StopPipeline(QUuid sessionId, Parts parts, Reactions reactions);

    // The log of the stops from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    // A suspend kept the recording for the stop.
    bool hasSuspendedResult() const { return m_suspendedRecordResult.has_value(); }
    // The audio a suspend kept; none without one.
    std::optional<QByteArray> suspendedAudio() const
    {
        return m_suspendedRecordResult ? std::optional<QByteArray>(m_suspendedRecordResult->audioData) : std::nullopt;
    }

    // Stops the recording and secures it; true when it had audio and is kept for the stop. Throws
    // `recordingStopFailed` only.
    QCoro::Task<bool> suspend();

    // The stop's result. The background save of the recording runs while `owner` lives; the
    // pipeline belongs to it. Throws `recordingStopFailed` only.
    QCoro::Task<StopRecordingResult> performStop(std::shared_ptr<const void> owner, std::stop_token stop);

    // The finish with the text given, or else the chunks' own. Throws `sessionAlreadyFinished`
    // or `notRecording`.
    QCoro::Task<DictationSession> finishSession(std::optional<QString> finalTranscription);

private:
    using Self = std::weak_ptr<StopPipeline>;

    // The recording session's stop: its result, or the error it threw.
    struct RecordStop
    {
        RecordSessionResult result;
        std::exception_ptr failure;
    };
    QCoro::Task<RecordStop> stopRecordSession();
    QCoro::Task<StopRecordingResult> endEmptyRecording(RecordSessionResult result);
    struct FinalText
    {
        // The record's text.
        QString text;
        // Only the partial text heard before the final transcript failed to come.
        bool partialTextOnly = false;
        // The on-device replay ran out of time.
        bool replayOutOfTime = false;
    };
    // The fallback chain's sources tried in turn.
    QCoro::Task<FinalText> awaitSTTAndFinalize(RecordSessionResult result, std::stop_token stop);
    QCoro::Task<void> forceFinish();

    QCoro::Task<void> failStoppedSession();

    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const QUuid m_sessionId;
    const Parts m_parts;
    const Reactions m_reactions;
    std::shared_ptr<DictationSessionLogging> m_logger;
    std::optional<RecordSessionResult> m_suspendedRecordResult;
};

} // namespace vorela
