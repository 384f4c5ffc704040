#pragma once
// Reads the session manager's streams while a session records: levels and flags for the pill,
// and microphone loss, missing signal, its return and manager failure for the core loop; runs
// the silence timer. Main thread. It only reports: what the recording captured stays with the
// manager whatever the microphone does.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

class SessionStreamObserver : public std::enable_shared_from_this<SessionStreamObserver>
{
public:
    static constexpr double standardSilenceThreshold = 10;

    // The silence timer sleeps on `clock`, which must outlive the observer's tasks.
    SessionStreamObserver(SessionID sessionID, std::shared_ptr<DictationObservableState> state, SessionEventEmit emit,
                          std::function<QCoro::Task<void>()> silenceLog, std::function<bool()> isRecordingGate,
                          double silenceThreshold, bool useBackendVadEvents, fdn::Clock& clock = fdn::defaultClock());
    // Cancels the reading tasks and the silence timer, so none outlives the runtime that held
    // the observer; a silence entry already on its way is still written.
    ~SessionStreamObserver();
    SessionStreamObserver(const SessionStreamObserver&) = delete;
    SessionStreamObserver& operator=(const SessionStreamObserver&) = delete;

    // Replaces the reading tasks; leaves the silence timer and the flags alone. The streams are
    // subscribed here, so nothing the manager publishes after this call is missed.
    void start(const std::shared_ptr<DictationSessionManaging>& manager);
    // Cancels every task and clears the flags; the observable state keeps its values.
    void stop();
    // The one entry for silence decisions, from chunks and voice-activity events alike.
    void updateSilence(bool isSilent);

    const SessionID& sessionID() const { return m_sessionID; }
    double silenceThreshold() const { return m_silenceThreshold; }
    bool useBackendVadEvents() const { return m_useBackendVadEvents; }
    bool serverSourceActive() const { return m_serverSourceActive; }
    bool isSilentInternal() const { return m_isSilentInternal; }
    bool hasFlaggedNoMicSignal() const { return m_hasFlaggedNoMicSignal; }
    // Whether any reading or timer task is held.
    bool hasTasks() const { return m_chunkTask || m_stateTask || m_serverTask || m_silenceTask; }
    // How many of the held tasks have not ended yet.
    int runningTaskCount() const;

private:
    // Hands each element to `handle`, and calls `ended` when the stream ends on its own.
    template<typename T>
    static QCoro::Task<void> readEach(std::weak_ptr<SessionStreamObserver> weak, fdn::AsyncStream<T> stream,
                                      std::stop_token token, void (SessionStreamObserver::*handle)(const T&),
                                      void (SessionStreamObserver::*ended)() = nullptr);
    template<typename T>
    fdn::TaskHandle<void> spawnReader(fdn::AsyncStream<T> stream, void (SessionStreamObserver::*handle)(const T&),
                                      void (SessionStreamObserver::*ended)() = nullptr);
    static QCoro::Task<void> runSilenceTimer(std::weak_ptr<SessionStreamObserver> weak, fdn::Clock* clock,
                                             fdn::Duration threshold, std::stop_token token);

    void handleChunk(const RecordChunkResult& chunk);
    void handleState(const DictationSessionManagerState& state);
    void handleVadEvent(const VadActivityEvent& event);
    void vadEventsEnded();
    void silenceThresholdReached();
    void answerFlaggedNoMicSignal();
    bool recordingGateOpen() const;
    void send(SessionEvent event) const;

    const SessionID m_sessionID;
    const std::shared_ptr<DictationObservableState> m_state;
    const SessionEventEmit m_emit;
    const std::function<QCoro::Task<void>()> m_silenceLog;
    const std::function<bool()> m_isRecordingGate;
    const double m_silenceThreshold;
    const bool m_useBackendVadEvents;
    fdn::Clock& m_clock;
    std::optional<fdn::TaskHandle<void>> m_chunkTask;
    std::optional<fdn::TaskHandle<void>> m_stateTask;
    std::optional<fdn::TaskHandle<void>> m_serverTask;
    std::optional<fdn::TaskHandle<void>> m_silenceTask;
    bool m_serverSourceActive = false;
    bool m_isSilentInternal = false;
    bool m_hasFlaggedNoMicSignal = false;
};

// The failure a manager's `failed` state reports to the core loop, by the error it carries.
RuntimeFailure runtimeFailureForManagerError(const std::optional<SessionErrorValue>& error);

} // namespace vorela
