#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"

#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include <QDateTime>

namespace vorela {

std::shared_ptr<FakeSessionManager> FakeSessionManager::create(std::shared_ptr<RecordSession> recordSession,
                                                               QUuid sessionId,
                                                               std::shared_ptr<STTSessionServicing> sttSessionService)
{
    if (!sttSessionService)
        sttSessionService = std::make_shared<FakeSTTSessionService>();
    return std::make_shared<FakeSessionManager>(Private{}, std::move(recordSession), sessionId,
                                                std::move(sttSessionService));
}

FakeSessionManager::FakeSessionManager(Private, std::shared_ptr<RecordSession> recordSession, QUuid sessionId,
                                       std::shared_ptr<STTSessionServicing> sttSessionService)
    : m_sessionId(sessionId)
    , m_recordSession(std::move(recordSession))
    , m_sttSessionService(std::move(sttSessionService))
{
}

void FakeSessionManager::block(Operation operation)
{
    m_gates.insert_or_assign(operation, fdn::OneShot<bool>());
}

void FakeSessionManager::release(Operation operation)
{
    if (const auto gate = m_gates.find(operation); gate != m_gates.end()) {
        const fdn::OneShot<bool> opened = gate->second;
        m_gates.erase(gate);
        opened.resolve(true);
    }
}

int FakeSessionManager::calls(Operation operation) const
{
    const auto found = m_calls.find(operation);
    return found == m_calls.end() ? 0 : found->second;
}

void FakeSessionManager::pushState(DictationSessionManagerState state)
{
    m_state = state;
    m_states.yield(std::move(state));
}

void FakeSessionManager::finishStreams()
{
    m_states.finish();
    m_vadActivity.finish();
}

QCoro::Task<void> FakeSessionManager::enter(Operation operation)
{
    ++m_calls[operation];
    if (const auto gate = m_gates.find(operation); gate != m_gates.end()) {
        const fdn::OneShot<bool> opened = gate->second;
        [[maybe_unused]] const auto released = co_await opened.wait();
    }
}

void FakeSessionManager::throwIfFailing(Operation operation)
{
    if (const auto next = m_nextFailures.find(operation); next != m_nextFailures.end()) {
        const std::exception_ptr error = next->second;
        m_nextFailures.erase(next);
        if (error)
            std::rethrow_exception(error);
    }
    if (const auto failure = m_failures.find(operation); failure != m_failures.end() && failure->second)
        std::rethrow_exception(failure->second);
}

void FakeSessionManager::setSessionLogger(std::shared_ptr<DictationSessionLogging> logger)
{
    m_sessionLogger = logger;
    m_recordSession->setSessionLogger(std::move(logger));
}

void FakeSessionManager::relay(const RecordSessionState& state)
{
    using Kind = DictationSessionManagerState::Kind;
    if (m_isFinished
        || (m_state.kind() != Kind::recording && m_state.kind() != Kind::microphoneDisconnected
            && m_state.kind() != Kind::noMicSignal))
        return;
    switch (state.kind()) {
    case RecordSessionState::Kind::recording:
        if (m_state.kind() != Kind::recording)
            pushState(DictationSessionManagerState::recording());
        break;
    case RecordSessionState::Kind::microphoneDisconnected:
        if (m_state.kind() != Kind::microphoneDisconnected)
            pushState(DictationSessionManagerState::microphoneDisconnected());
        break;
    case RecordSessionState::Kind::noMicSignal:
        if (m_state.kind() != Kind::noMicSignal)
            pushState(DictationSessionManagerState::noMicSignal());
        break;
    case RecordSessionState::Kind::error:
        failSession(std::make_exception_ptr(*state.sessionError()));
        break;
    default:
        break;
    }
}

bool FakeSessionManager::isRecordingState(const RecordSessionState& state)
{
    using Kind = RecordSessionState::Kind;
    return state.kind() == Kind::recording || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
}

void FakeSessionManager::endSession()
{
    m_isFinished = true;
    m_stateRelay.cancel();
    finishStreams();
}

QCoro::Task<void> FakeSessionManager::startRecording(bool replaysPrerollLeadIn)
{
    auto self = shared_from_this();
    m_lastReplaysPrerollLeadIn = replaysPrerollLeadIn;
    co_await enter(Operation::startRecording);
    throwIfFailing(Operation::startRecording);
    if (m_state.kind() != DictationSessionManagerState::Kind::idle || m_isFinished)
        co_return;
    pushState(DictationSessionManagerState::starting());
    std::exception_ptr startError;
    try {
        co_await m_recordSession->start(replaysPrerollLeadIn);
    } catch (...) {
        startError = std::current_exception();
    }
    if (startError) {
        co_await m_recordSession->cancel();
        pushState(DictationSessionManagerState::idle());
        throw DictationSessionError::recordingStartFailed(startError);
    }
    DictationSession session;
    session.id = m_sessionId;
    session.startedAt = QDateTime::currentDateTimeUtc();
    m_currentSession = session;
    pushState(DictationSessionManagerState::recording());
    if (relaysRecordSessionStates) {
        std::weak_ptr<FakeSessionManager> weak = weak_from_this();
        m_stateRelay.replace(
            fdn::mainExecutor(),
            [weak, states = m_recordSession->states()](std::stop_token token) mutable -> QCoro::Task<void> {
                while (auto state = co_await states.next(token)) {
                    const auto manager = weak.lock();
                    if (!manager)
                        co_return;
                    manager->relay(*state);
                }
            });
    }
}

QCoro::Task<StopRecordingResult> FakeSessionManager::stopRecording()
{
    auto self = shared_from_this();
    if (m_stopTask.isValid()) {
        ++m_calls[Operation::stopRecording];
        co_return co_await m_stopTask.value();
    }
    if (m_state.kind() == DictationSessionManagerState::Kind::idle || m_isFinished
        || (!m_suspendedResult && !isRecordingState(m_recordSession->state()))) {
        ++m_calls[Operation::stopRecording];
        throw DictationSessionError::notRecording();
    }
    m_stopTask = fdn::spawn(fdn::mainExecutor(), [self]() { return self->performStop(); });
    co_return co_await m_stopTask.value();
}

QCoro::Task<StopRecordingResult> FakeSessionManager::performStop()
{
    co_await enter(Operation::stopRecording);
    std::exception_ptr failure;
    try {
        throwIfFailing(Operation::stopRecording);
    } catch (...) {
        failure = std::current_exception();
    }
    RecordSessionResult recording;
    if (!failure && m_suspendedResult) {
        recording = *m_suspendedResult;
    } else if (!failure) {
        try {
            recording = co_await m_recordSession->stop();
        } catch (const RecordSessionError&) {
            failure = std::make_exception_ptr(DictationSessionError::recordingStopFailed(std::current_exception()));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // As the real manager tears a failed stop down: nothing keeps recording.
        co_await m_recordSession->cancel();
        pushState(DictationSessionManagerState::failed(SessionErrorValue(failure)));
        endSession();
        std::rethrow_exception(failure);
    }
    m_recordResult = recording;
    if (!recording.audioData.isEmpty())
        pushState(DictationSessionManagerState::processing());
    StopRecordingResult result = stopResult;
    result.audioData = recording.audioData;
    result.duration = recording.duration;
    result.sampleRate = recording.sampleRate;
    result.channels = recording.channels;
    result.transcriptionText = transcript;
    if (m_currentSession)
        m_currentSession->transcriptionText = transcript;
    pushState(DictationSessionManagerState::succeeded());
    endSession();
    m_lastStopResult = result;
    co_return result;
}

QCoro::Task<void> FakeSessionManager::cancelSession()
{
    auto self = shared_from_this();
    co_await enter(Operation::cancelSession);
    if (m_isFinished)
        co_return;
    m_isFinished = true;
    m_stateRelay.cancel();
    co_await m_recordSession->cancel();
    co_await m_sttSessionService->cancel();
    m_currentSession.reset();
    pushState(DictationSessionManagerState::idle());
    finishStreams();
}

QCoro::Task<void> FakeSessionManager::suspendRecording()
{
    auto self = shared_from_this();
    co_await enter(Operation::suspendRecording);
    throwIfFailing(Operation::suspendRecording);
    if (m_suspendedResult)
        co_return;
    if (!isRecordingState(m_recordSession->state()))
        throw DictationSessionError::notRecording();
    std::exception_ptr stopError;
    RecordSessionResult recording;
    try {
        recording = co_await m_recordSession->stop();
    } catch (...) {
        stopError = std::current_exception();
    }
    if (stopError)
        throw DictationSessionError::recordingStopFailed(stopError);
    m_recordResult = recording;
    if (!recording.audioData.isEmpty())
        m_suspendedResult = recording;
}

QCoro::Task<void> FakeSessionManager::purgePersistedSession()
{
    co_await enter(Operation::purgePersistedSession);
}

QCoro::Task<void> FakeSessionManager::recordInsertionApp(QString bundleId, std::optional<QString> name)
{
    co_await enter(Operation::recordInsertionApp);
    m_insertionApps.emplace_back(std::move(bundleId), std::move(name));
}

void FakeSessionManager::failSession(std::exception_ptr error)
{
    ++m_calls[Operation::failSession];
    m_failSessionErrors.emplace_back(error);
    if (m_isFinished)
        return;
    pushState(DictationSessionManagerState::failed(SessionErrorValue(error)));
    endSession();
    m_failureTeardown = fdn::spawn(
        fdn::mainExecutor(), [recording = m_recordSession]() -> QCoro::Task<void> { co_await recording->cancel(); });
}

} // namespace vorela
