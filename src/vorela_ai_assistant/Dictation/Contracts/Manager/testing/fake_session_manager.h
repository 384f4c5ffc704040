#pragma once
// A session manager double over a real recording session: start, stop, cancel and suspend
// drive the RecordSession it is given, the processed chunks are the session's own, and a stop
// answers the set transcript and result. The test pushes into the state and voice-activity
// streams, makes any operation fail or wait until released, and reads how often each was
// called. No operation lock: a cancel while a stop waits cancels the recording at once, so the
// released stop fails as the real race does. Main thread.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

class FakeSessionManager final : public DictationSessionManaging,
                                 public std::enable_shared_from_this<FakeSessionManager>
{
    struct Private
    {
    };

public:
    enum class Operation {
        startRecording,
        stopRecording,
        cancelSession,
        suspendRecording,
        purgePersistedSession,
        recordInsertionApp,
        failSession
    };

    // Without a speech-to-text service, a FakeSTTSessionService.
    static std::shared_ptr<FakeSessionManager> create(std::shared_ptr<RecordSession> recordSession,
                                                      QUuid sessionId = QUuid::createUuid(),
                                                      std::shared_ptr<STTSessionServicing> sttSessionService = {});
    FakeSessionManager(Private, std::shared_ptr<RecordSession> recordSession, QUuid sessionId,
                       std::shared_ptr<STTSessionServicing> sttSessionService);

    // What a stop answers: `stopResult` with the recording's audio, duration, rate and channels
    // and `transcript` as its transcription text.
    std::optional<QString> transcript;
    StopRecordingResult stopResult;
    bool persists = true;
    // When set before the start, the recording session's states reach the state stream as the
    // real manager relays them: recording, microphoneDisconnected and noMicSignal as they are,
    // an error through failSession.
    bool relaysRecordSessionStates = false;
    // Whether a cancel was asked to keep the session.
    bool keepsWhenCancelled = false;

    // Every later call of the operation throws `error` (after waiting when blocked); the
    // operations that never fail ignore it.
    void fail(Operation operation, std::exception_ptr error) { m_failures[operation] = std::move(error); }
    // Only the next call throws.
    void failNext(Operation operation, std::exception_ptr error) { m_nextFailures[operation] = std::move(error); }
    void clearFailure(Operation operation)
    {
        m_failures.erase(operation);
        m_nextFailures.erase(operation);
    }
    // Calls of the operation wait at their entry until `release`.
    void block(Operation operation);
    void release(Operation operation);
    int calls(Operation operation) const;

    void pushState(DictationSessionManagerState state);
    void pushVadActivity(VadActivityEvent event) { m_vadActivity.yield(event); }
    void finishStreams();

    DictationSessionManagerState managerState() const { return m_state; }
    // The recording a stop or suspend got from the recording session.
    const std::optional<RecordSessionResult>& recordResult() const { return m_recordResult; }
    // What the last successful stop answered.
    const std::optional<StopRecordingResult>& lastStopResult() const { return m_lastStopResult; }
    std::optional<bool> lastReplaysPrerollLeadIn() const { return m_lastReplaysPrerollLeadIn; }
    const std::vector<std::pair<QString, std::optional<QString>>>& insertionApps() const { return m_insertionApps; }
    const std::vector<SessionErrorValue>& failures() const { return m_failSessionErrors; }
    // Ends once the recording of a failed session has been cancelled.
    fdn::TaskHandle<void> failureTeardown() const { return m_failureTeardown; }

    QUuid sessionId() const override { return m_sessionId; }
    bool persistsSession() const override { return persists; }
    std::shared_ptr<DictationSessionLogging> sessionLogger() const override { return m_sessionLogger; }
    // Also the recording session's logger, as a start of the real manager makes it.
    void setSessionLogger(std::shared_ptr<DictationSessionLogging> logger);
    std::optional<DictationSession> currentSession() const override { return m_currentSession; }
    void setCurrentSession(std::optional<DictationSession> session) { m_currentSession = std::move(session); }
    std::shared_ptr<RecordSession> recordSession() const override { return m_recordSession; }
    std::shared_ptr<STTSessionServicing> sttSessionService() const override { return m_sttSessionService; }

    // Taken once; the manager publishes its own moves (starting, recording, processing,
    // succeeded, idle, failed) besides what the test pushes, and finishes it when the session
    // ends.
    fdn::AsyncStream<DictationSessionManagerState> stateStream() override { return m_states.take(); }
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override { return m_vadActivity.take(); }
    fdn::AsyncStream<RecordChunkResult> processedChunkStream() override { return m_recordSession->processedChunks(); }

    QCoro::Task<void> startRecording(bool replaysPrerollLeadIn) override;
    QCoro::Task<StopRecordingResult> stopRecording() override;
    QCoro::Task<void> cancelSession() override;
    void keepWhenCancelled() override { keepsWhenCancelled = true; }
    QCoro::Task<void> suspendRecording() override;
    QCoro::Task<void> purgePersistedSession() override;
    QCoro::Task<void> recordInsertionApp(QString bundleId, std::optional<QString> name) override;
    void failSession(std::exception_ptr error) override;

private:
    QCoro::Task<void> enter(Operation operation);
    void throwIfFailing(Operation operation);
    void relay(const RecordSessionState& state);
    QCoro::Task<StopRecordingResult> performStop();
    void endSession();
    static bool isRecordingState(const RecordSessionState& state);

    const QUuid m_sessionId;
    const std::shared_ptr<RecordSession> m_recordSession;
    const std::shared_ptr<STTSessionServicing> m_sttSessionService;
    std::map<Operation, std::exception_ptr> m_failures;
    std::map<Operation, std::exception_ptr> m_nextFailures;
    std::shared_ptr<DictationSessionLogging> m_sessionLogger;
    std::optional<StopRecordingResult> m_lastStopResult;
    std::map<Operation, fdn::OneShot<bool>> m_gates;
    std::map<Operation, int> m_calls;
    DictationSessionManagerState m_state = DictationSessionManagerState::idle();
    TakeOnceStream<DictationSessionManagerState> m_states;
    TakeOnceStream<VadActivityEvent> m_vadActivity;
    std::optional<DictationSession> m_currentSession;
    std::optional<RecordSessionResult> m_recordResult;
    std::optional<RecordSessionResult> m_suspendedResult;
    std::optional<bool> m_lastReplaysPrerollLeadIn;
    std::vector<std::pair<QString, std::optional<QString>>> m_insertionApps;
    std::vector<SessionErrorValue> m_failSessionErrors;
    fdn::TaskHandle<StopRecordingResult> m_stopTask;
    fdn::TaskHandle<void> m_failureTeardown;
    fdn::TaskSlot m_stateRelay;
    bool m_isFinished = false;
};

} // namespace vorela
