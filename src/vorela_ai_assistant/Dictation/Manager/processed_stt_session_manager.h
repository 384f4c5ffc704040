#pragma once
// One dictation session from the start of recording to its stored record: it drives the
// recording session, saves and sends every segment to speech to text, stops with a bounded wait
// for the final transcript and its on-device fallbacks, inserts the text and keeps the session's
// row and audio. Main thread only; every task it starts runs there too. Start, stop (its whole
// pipeline), suspend and cancel take turns through a first-come-first-served operation lock;
// the failure entry, the purge and the insertion bookkeeping never wait for it.

#include "Database/DictationSessions/dictation_session_storage.h"
#include "Dictation/Contracts/Manager/dictation_session_manager_configuration.h"
#include "Dictation/Insertion/final_text_insertion.h"
#include "Dictation/Contracts/Results/dictation_text_insertion_adapting.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"

#include "Foundation/clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorela {

class FinalTextDelivery;
class LiveSession;
class ManagerOperationLock;
class ManagerStop;
class ManagerStateChannel;
class ManagerTasks;
class RecordingKeeper;
class SegmentChunkFlow;
class SessionEnding;
class SessionObservers;
class SessionRecordKeeper;
class SessionStreamRouting;
class StopPipeline;
class TransportChunkSender;

// What tests and the composition may put in place of the manager's standard parts.
struct ProcessedSTTSessionManagerParts
{
    // Absent: the user's database when the configuration names one, else a store that keeps
    // nothing.
    std::shared_ptr<DictationSessionStorage> storage{};
    // Required: how the final text reaches the target application.
    FinalTextInsertion insertText{};
    // Absent: the pill's Undo writes at the caret it finds.
    PressPlaceReading readPressPlace{};
    // Which ends write at the press's caret (with readPressPlace).
    PressCaretUse pressCaret = PressCaretUse::theUndoOnly;
    // Absent: the default clock. Must outlive the manager's tasks.
    fdn::Clock* clock = nullptr;
};

class ProcessedSTTSessionManager final : public DictationSessionManaging,
                                         public std::enable_shared_from_this<ProcessedSTTSessionManager>
{
    struct Passkey
    {
    };

public:
    using InsertText = FinalTextInsertion;
    using Parts = ProcessedSTTSessionManagerParts;

    // The last stored processed chunk with all of its audio, for merging a short segment into it.
    struct PersistedChunkState
    {
        QUuid chunkId;
        std::int64_t index = 0;
        QString audioFilePath;
        double startTime = 0;
        double endTime = 0;
        QByteArray pcmData;
    };

    // Why a stop that produced no text at all ended failed: domain "DictationSession", code -1.
    class EmptyTranscriptionError : public std::runtime_error
    {
    public:
        EmptyTranscriptionError() : std::runtime_error("All transcription attempts produced empty text") {}
        static QString domain() { return QStringLiteral("DictationSession"); }
        static int code() { return -1; }
    };

    // Segments shorter than this merge into the previous chunk (seconds).
    static constexpr double minChunkDuration = 0.5;

    static std::shared_ptr<ProcessedSTTSessionManager> create(DictationSessionManagerConfiguration configuration,
                                                              Parts parts = {});
    ProcessedSTTSessionManager(Passkey, DictationSessionManagerConfiguration configuration, Parts parts);
    // Finishes both streams and cancels the stop, consumer, observer and start-up tasks.
    ~ProcessedSTTSessionManager() override;
    ProcessedSTTSessionManager(const ProcessedSTTSessionManager&) = delete;
    ProcessedSTTSessionManager& operator=(const ProcessedSTTSessionManager&) = delete;

    QUuid sessionId() const override { return m_sessionId; }
    bool persistsSession() const override { return m_persistsSession; }
    std::shared_ptr<DictationSessionLogging> sessionLogger() const override { return m_sessionLogger; }
    std::optional<DictationSession> currentSession() const override;
    std::shared_ptr<RecordSession> recordSession() const override { return m_recordSession; }
    std::shared_ptr<STTSessionServicing> sttSessionService() const override { return m_sttSessionService; }

    fdn::AsyncStream<DictationSessionManagerState> stateStream() override;
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override;
    fdn::AsyncStream<RecordChunkResult> processedChunkStream() override;

    QCoro::Task<void> startRecording(bool replaysPrerollLeadIn) override;
    QCoro::Task<StopRecordingResult> stopRecording() override;
    QCoro::Task<StopRecordingResult> stopRecordingWithoutInsertion() override;
    QCoro::Task<StopRecordingResult> stopRecordingAfterUndo() override;
    QCoro::Task<void> cancelSession() override;
    void keepWhenCancelled() override { m_keepWhenCancelled = true; }
    QCoro::Task<void> suspendRecording() override;
    QCoro::Task<void> purgePersistedSession() override;
    QCoro::Task<void> recordInsertionApp(QString bundleId, std::optional<QString> name) override;
    // Runs the failure entry in a task of its own.
    void failSession(std::exception_ptr error) override;

    // The failure entry itself, for callers that wait for it. Never throws.
    QCoro::Task<void> failSessionNow(std::exception_ptr error);

    const DictationSessionManagerState& managerState() const;
    std::uint64_t sessionGeneration() const { return m_sessionGeneration; }
    bool isFinished() const;
    // The stop that runs or ran, until the session's tasks are torn down.
    bool hasStopTask() const;
    // Done once the deferred insert of the new row has ended.
    fdn::AnyTask deferredPersistTask() const;

    // The race's time-out for a recording of `seconds`, and the on-device budget for a last
    // re-transcribed chunk ending at `lastEndTime` (seconds; none without chunks).
    static double raceTimeout(double seconds);
    static double offlineBudget(std::optional<double> lastEndTime);

private:
    // Logs.
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;
    void logError(const QString& message, const std::exception_ptr& error) const;
    QString idText() const;
    fdn::Clock& clock() const;

    void startSTTStartup(fdn::AnyTask loggerAttach);
    fdn::AnyTask startLoggerAttach(std::shared_ptr<DictationSessionLogging> logger);

    // The purge in a task of its own that holds the manager.
    void startPurge();

    // The reaction to the recording's states.
    QCoro::Task<void> handleRecordingStateChange(RecordSessionState state);

    const QUuid m_sessionId;
    const bool m_persistsSession;
    const std::shared_ptr<RecordSession> m_recordSession;
    // The final and failure writes reach the history even when the deferred insert failed.
    const std::shared_ptr<SessionRecordKeeper> m_records;
    const std::shared_ptr<STTSessionServicing> m_sttSessionService;
    const std::optional<QString> m_targetAppName;
    const std::optional<QString> m_targetAppBundleId;
    const std::shared_ptr<DictationSessionLogStorageProtocol> m_logStorage;
    const DictationFlow::DictationEngine m_engine;
    const bool m_isOnline;
    const AttachSessionLogger m_attachOnlineSTTLogger;
    const std::unique_ptr<FinalTextDelivery> m_delivery;
    fdn::Clock* const m_clock;

    std::shared_ptr<DictationSessionLogging> m_sessionLogger;
    const std::unique_ptr<ManagerStateChannel> m_states;
    const std::unique_ptr<ManagerOperationLock> m_operationLock;
    // The consumers, observers and start-up of the session; the stop is `m_sessionStop`'s.
    const std::unique_ptr<ManagerTasks> m_tasks;

    // The record as the dictation runs, shared with the chunk flow and its sends.
    const std::shared_ptr<LiveSession> m_live;
    const std::unique_ptr<SegmentChunkFlow> m_chunks;
    const std::unique_ptr<RecordingKeeper> m_recording;
    std::uint64_t m_sessionGeneration = 0;
    bool m_keepWhenCancelled = false;

    const std::unique_ptr<TransportChunkSender> m_transport;
    const std::unique_ptr<SessionStreamRouting> m_routing;
    const std::unique_ptr<SessionObservers> m_observers;
    const std::unique_ptr<StopPipeline> m_stop;
    const std::unique_ptr<ManagerStop> m_sessionStop;
    const std::unique_ptr<SessionEnding> m_ending;
};

} // namespace vorela
