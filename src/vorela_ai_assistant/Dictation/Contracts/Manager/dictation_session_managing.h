#pragma once
// One dictation session from the start of recording to its stored record, as the session
// executors, the stream observer, the session factory and result processing drive it. Main
// thread only; every operation that can fail throws DictationSessionError.

#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "DictationSession/dictation_session.h"
#include "DictationSession/dictation_session_logger.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

class DictationSessionManaging
{
public:
    virtual ~DictationSessionManaging() = default;

    // Fixed at construction; also the id of the session record and of the session log.
    virtual QUuid sessionId() const = 0;
    virtual DictationStrategyType strategyType() const { return DictationStrategyType::processedSTT; }
    virtual bool requiresProcessingPhase() const { return true; }
    // Whether the session record and audio are stored.
    virtual bool persistsSession() const = 0;
    // Present once a start has made it; absent for the whole session without session logging.
    virtual std::shared_ptr<DictationSessionLogging> sessionLogger() const = 0;
    // The record as last changed; none before a start and after a cancel or a failed start.
    virtual std::optional<DictationSession> currentSession() const = 0;
    virtual std::shared_ptr<RecordSession> recordSession() const = 0;
    virtual std::shared_ptr<STTSessionServicing> sttSessionService() const = 0;

    // Every state the manager enters, in order. One stream from construction: the first call
    // takes it with everything buffered so far; a later call gets a stream that has ended.
    virtual fdn::AsyncStream<DictationSessionManagerState> stateStream() = 0;
    // The session's voice-activity changes; taken once, like stateStream.
    virtual fdn::AsyncStream<VadActivityEvent> vadActivityStream() = 0;
    // A new subscriber on the recording session's processed chunks at every call, unbounded;
    // ending one leaves the others running.
    virtual fdn::AsyncStream<RecordChunkResult> processedChunkStream() = 0;

    // Starts recording when idle; a start while not idle returns without doing anything. With
    // `replaysPrerollLeadIn` false the recorder does not replay the audio captured before.
    // Throws recordingStartFailed carrying the recording session's error.
    virtual QCoro::Task<void> startRecording(bool replaysPrerollLeadIn) = 0;
    // Stops recording, waits for the final transcript and its insertion. A call while a stop
    // runs joins that stop. Throws notRecording (stale, idle, nothing recording) and
    // recordingStopFailed, or whatever the stop's processing threw.
    virtual QCoro::Task<StopRecordingResult> stopRecording() = 0;
    // A stop that only wants the transcript back: transcribes and stores it like any other, but
    // leaves the target application alone. Managers that insert nothing need not override it.
    virtual QCoro::Task<StopRecordingResult> stopRecordingWithoutInsertion() { return stopRecording(); }
    // The stop of the pill's Undo: the text goes in at the caret only. What is selected by then
    // may be a stray key's (a select-all that cancelled the dictation), so a field that holds a
    // selection keeps it and the text is left on the clipboard.
    virtual QCoro::Task<StopRecordingResult> stopRecordingAfterUndo() { return stopRecording(); }
    // Cancels recording and speech to text; nothing when the session has finished. Never fails.
    virtual QCoro::Task<void> cancelSession() = 0;
    // From now on a cancel keeps what was said instead of dropping it: the record is stored failed
    // with its recording, for a retry, until the user deletes it. Managers that store nothing need
    // not override it.
    virtual void keepWhenCancelled() {}
    // Stops the microphone and secures the audio, leaving speech to text for a later stop; does
    // nothing when already suspended. Throws notRecording, recordingStopFailed, audioSaveFailed
    // and storageFailed.
    virtual QCoro::Task<void> suspendRecording() = 0;
    // Deletes the stored record, its audio and its session logs, once. Never fails.
    virtual QCoro::Task<void> purgePersistedSession() = 0;
    // Notes the application that received the text. Never fails.
    virtual QCoro::Task<void> recordInsertionApp(QString bundleId, std::optional<QString> name) = 0;
    // Ends the session as failed, once. Never fails.
    virtual void failSession(std::exception_ptr error) = 0;
};

} // namespace vorela
