#include "Dictation/Session/Executors/session_stream_observer.h"

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Input/Recording/record_session_values.h"

#include "Foundation/errors.h"
#include "Foundation/follow.h"

#include <chrono>
#include <utility>

namespace vorela {

SessionStreamObserver::SessionStreamObserver(SessionID sessionID, std::shared_ptr<DictationObservableState> state,
                                             SessionEventEmit emit, std::function<QCoro::Task<void>()> silenceLog,
                                             std::function<bool()> isRecordingGate, double silenceThreshold,
                                             bool useBackendVadEvents, fdn::Clock& clock)
    : m_sessionID(std::move(sessionID))
    , m_state(std::move(state))
    , m_emit(std::move(emit))
    , m_silenceLog(std::move(silenceLog))
    , m_isRecordingGate(std::move(isRecordingGate))
    , m_silenceThreshold(silenceThreshold)
    , m_useBackendVadEvents(useBackendVadEvents)
    , m_clock(clock)
{
}

SessionStreamObserver::~SessionStreamObserver()
{
    for (auto* task : {&m_chunkTask, &m_stateTask, &m_serverTask, &m_silenceTask}) {
        if (*task)
            (*task)->cancel();
    }
}

void SessionStreamObserver::start(const std::shared_ptr<DictationSessionManaging>& manager)
{
    if (!manager)
        return;
    for (auto* task : {&m_chunkTask, &m_stateTask}) {
        if (*task)
            (*task)->cancel();
    }
    m_chunkTask = spawnReader(manager->processedChunkStream(), &SessionStreamObserver::handleChunk);
    m_stateTask = spawnReader(manager->stateStream(), &SessionStreamObserver::handleState);
    if (!m_useBackendVadEvents)
        return;
    if (m_serverTask)
        m_serverTask->cancel();
    m_serverTask = spawnReader(manager->vadActivityStream(), &SessionStreamObserver::handleVadEvent,
                               &SessionStreamObserver::vadEventsEnded);
}

void SessionStreamObserver::stop()
{
    for (auto* task : {&m_chunkTask, &m_stateTask, &m_serverTask, &m_silenceTask}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    m_serverSourceActive = false;
    m_isSilentInternal = false;
    m_hasFlaggedNoMicSignal = false;
}

int SessionStreamObserver::runningTaskCount() const
{
    int count = 0;
    for (const auto* task : {&m_chunkTask, &m_stateTask, &m_serverTask, &m_silenceTask}) {
        if (*task && !(*task)->isFinished())
            ++count;
    }
    return count;
}

// A reader checks its own cancellation before every element, so what was still buffered when the
// observer stopped is skipped, and looks the observer up afresh each time.
template<typename T>
QCoro::Task<void> SessionStreamObserver::readEach(std::weak_ptr<SessionStreamObserver> weak, fdn::AsyncStream<T> stream,
                                                  std::stop_token token,
                                                  void (SessionStreamObserver::*handle)(const T&),
                                                  void (SessionStreamObserver::*ended)())
{
    auto each = [handle](SessionStreamObserver& self, const T& value) { (self.*handle)(value); };
    const fdn::FollowEnd end = co_await fdn::forEachWhileAlive(weak, std::move(stream), token, each);
    if (end != fdn::FollowEnd::Finished || !ended)
        co_return;
    if (const auto self = weak.lock())
        (self.get()->*ended)();
}

template<typename T>
fdn::TaskHandle<void> SessionStreamObserver::spawnReader(fdn::AsyncStream<T> stream,
                                                         void (SessionStreamObserver::*handle)(const T&),
                                                         void (SessionStreamObserver::*ended)())
{
    return fdn::spawn(fdn::mainExecutor(),
                      [weak = weak_from_this(), stream = std::move(stream), handle,
                       ended](std::stop_token token) mutable -> QCoro::Task<void> {
                          return readEach(weak, std::move(stream), std::move(token), handle, ended);
                      });
}

void SessionStreamObserver::handleChunk(const RecordChunkResult& chunk)
{
    m_state->setAudioLevel(chunk.level);
    if (!m_state->isCaptureLive())
        m_state->setIsCaptureLive(true);
    if (!m_serverSourceActive)
        updateSilence(chunk.vadState != VADKit::VADState::speech);
}

void SessionStreamObserver::handleState(const DictationSessionManagerState& state)
{
    using Kind = DictationSessionManagerState::Kind;
    switch (state.kind()) {
    case Kind::recording:
        m_state->setHasNoMicSignal(false);
        answerFlaggedNoMicSignal();
        return;
    case Kind::microphoneDisconnected:
        send(SessionEvent::MicDisconnected{m_sessionID});
        return;
    case Kind::noMicSignal:
        m_state->setHasNoMicSignal(true);
        m_hasFlaggedNoMicSignal = true;
        send(SessionEvent::NoMicSignal{m_sessionID});
        return;
    case Kind::failed:
        send(SessionEvent::ManagerFailed{m_sessionID, runtimeFailureForManagerError(state.error())});
        return;
    case Kind::idle:
    case Kind::starting:
    case Kind::processing:
    case Kind::succeeded:
        return;
    }
}

void SessionStreamObserver::handleVadEvent(const VadActivityEvent& event)
{
    if (!m_serverSourceActive) {
        m_serverSourceActive = true;
        if (m_silenceTask)
            m_silenceTask->cancel();
        m_silenceTask.reset();
    }
    updateSilence(event == VadActivityEvent::speechEnded);
}

// The events stopped coming on their own: the chunks decide silence again.
void SessionStreamObserver::vadEventsEnded()
{
    m_serverSourceActive = false;
}

void SessionStreamObserver::updateSilence(bool isSilent)
{
    if (!recordingGateOpen())
        return;
    if (isSilent) {
        // A timer running, or one that already fired for this silent stretch.
        if (m_silenceTask)
            return;
        const auto threshold = std::chrono::duration_cast<fdn::Duration>(
            std::chrono::duration<double>(m_silenceThreshold));
        m_silenceTask = fdn::spawn(fdn::mainExecutor(),
                                   [weak = weak_from_this(), clock = &m_clock, threshold](std::stop_token token) {
            return runSilenceTimer(weak, clock, threshold, std::move(token));
        });
        return;
    }
    if (m_silenceTask)
        m_silenceTask->cancel();
    m_silenceTask.reset();
    m_isSilentInternal = false;
    m_state->setIsSilent(false);
    m_state->setHasNoMicSignal(false);
    answerFlaggedNoMicSignal();
}

QCoro::Task<void> SessionStreamObserver::runSilenceTimer(std::weak_ptr<SessionStreamObserver> weak, fdn::Clock* clock,
                                                         fdn::Duration threshold, std::stop_token token)
{
    try {
        co_await clock->sleepContinuous(threshold, token);
    } catch (const fdn::CancellationError&) {
        // Not an error: the cancellation is checked with the other reasons to stop.
    }
    if (token.stop_requested())
        co_return;
    const auto self = weak.lock();
    if (!self || !self->recordingGateOpen())
        co_return;
    self->silenceThresholdReached();
}

void SessionStreamObserver::silenceThresholdReached()
{
    if (m_isSilentInternal)
        return;
    m_isSilentInternal = true;
    m_state->setIsSilent(true);
    if (!m_silenceLog)
        return;
    // A task of its own: stopping the observer does not cut the entry short.
    fdn::spawn(fdn::mainExecutor(), [log = m_silenceLog]() -> QCoro::Task<void> { return log(); });
}

void SessionStreamObserver::answerFlaggedNoMicSignal()
{
    if (!m_hasFlaggedNoMicSignal)
        return;
    m_hasFlaggedNoMicSignal = false;
    send(SessionEvent::MicSignalRestored{m_sessionID});
}

bool SessionStreamObserver::recordingGateOpen() const
{
    return m_isRecordingGate && m_isRecordingGate();
}

void SessionStreamObserver::send(SessionEvent event) const
{
    if (m_emit)
        m_emit(std::move(event));
}

RuntimeFailure runtimeFailureForManagerError(const std::optional<SessionErrorValue>& error)
{
    const SessionErrorValue carried = error.value_or(SessionErrorValue(QStringLiteral("unknown error")));
    if (const std::exception_ptr& failure = carried.error()) {
        try {
            std::rethrow_exception(failure);
        } catch (const STTError& stt) {
            switch (stt.errorCase()) {
            case STTError::Case::offlineModelNotAvailable:
            case STTError::Case::offlineRecognizerUnavailable:
                return RuntimeFailure::offlineSTTUnavailable(DictationError::offlineModelNotAvailable);
            case STTError::Case::speechRecognitionNotAuthorized:
                return RuntimeFailure::offlineSTTUnavailable(DictationError::speechRecognitionPermissionDenied);
            default:
                break;
            }
        } catch (const RecordSessionError& record) {
            switch (record.errorCase()) {
            case RecordSessionError::Case::interruptedWithNoRecovery:
                return RuntimeFailure::of(RuntimeFailure::Kind::microphoneInterrupted);
            case RecordSessionError::Case::permissionDenied:
            case RecordSessionError::Case::permissionRestricted:
                return RuntimeFailure::of(RuntimeFailure::Kind::permissionRevoked);
            default:
                break;
            }
        } catch (...) {
            // Any other error is passed on whole below.
        }
    }
    return RuntimeFailure::unknownManagerError(carried);
}

} // namespace vorela
