// The manager's state, construction and release, the operation lock, the state machine and the
// start of recording with the background tasks it launches.
#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Dictation/Manager/final_text_delivery_p.h"
#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/manager_operation_lock_p.h"
#include "Dictation/Manager/manager_stop_p.h"
#include "Dictation/Manager/manager_state_channel_p.h"
#include "Dictation/Manager/manager_tasks_p.h"
#include "Dictation/Manager/recording_keeper_p.h"
#include "Dictation/Manager/segment_chunk_flow_p.h"
#include "Dictation/Manager/session_ending_p.h"
#include "Dictation/Manager/session_observers_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"
#include "Dictation/Manager/session_stream_routing_p.h"
#include "Dictation/Manager/offline_recovery_p.h"
#include "Dictation/Manager/stop_fallback_chain_p.h"
#include "Dictation/Manager/stop_pipeline_p.h"
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "DictationSession/dictation_startup_trace.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;
using Job = ManagerTasks::Job;

namespace {

void traceMark(const QString& name)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->mark(name);
}

void traceBegin(const QString& name)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->beginSpan(name);
}

void traceEnd(const QString& name)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->endSpan(name);
}

QString engineLabel(DictationFlow::DictationEngine engine)
{
    if (engine == DictationFlow::DictationEngine::parakeetMultilingual)
        return QStringLiteral("Vorela On Device");
    return QStringLiteral("Vorela Cloud");
}

// The service hears the recording as it is captured; held weakly, as the configuration owns it.
SessionStreamRouting::HearLive serviceHearing(const std::shared_ptr<STTSessionServicing>& service)
{
    if (!service)
        return {};
    return [weak = std::weak_ptr<STTSessionServicing>(service)](const DictationChunkInfo& piece) {
        if (const auto held = weak.lock())
            held->hearLiveAudio(piece);
    };
}

// The recording as captured goes to the disk through the row's keeper.
SessionStreamRouting::KeepCaptured capturedKeeping(const std::shared_ptr<SessionRecordKeeper>& records)
{
    return [records](QByteArray pcm, double sampleRate, std::int64_t channels) {
        return records->keepCaptured(std::move(pcm), sampleRate, channels);
    };
}

} // namespace

std::shared_ptr<ProcessedSTTSessionManager> ProcessedSTTSessionManager::create(
    DictationSessionManagerConfiguration configuration, Parts parts)
{
    return std::make_shared<ProcessedSTTSessionManager>(Passkey{}, std::move(configuration), std::move(parts));
}

ProcessedSTTSessionManager::ProcessedSTTSessionManager(Passkey, DictationSessionManagerConfiguration configuration,
                                                       Parts parts)
    : m_sessionId(configuration.sessionId)
    , m_persistsSession(configuration.persistsSession)
    , m_recordSession(configuration.recordSession)
    , m_records(std::make_shared<SessionRecordKeeper>(configuration, std::move(parts.storage)))
    , m_sttSessionService(configuration.sttSessionService)
    , m_targetAppName(configuration.targetAppName)
    , m_targetAppBundleId(configuration.targetAppBundleId)
    , m_logStorage(configuration.logStorage)
    , m_engine(configuration.engine)
    , m_isOnline(configuration.isOnline)
    , m_attachOnlineSTTLogger(configuration.attachOnlineSTTLogger)
    , m_delivery(std::make_unique<FinalTextDelivery>(
          std::move(parts.insertText), configuration.onWillPasteFinalTextProvider, configuration.autoCopySetting,
          std::move(parts.readPressPlace), parts.pressCaret))
    , m_clock(parts.clock)
    , m_states(std::make_unique<ManagerStateChannel>())
    , m_operationLock(std::make_unique<ManagerOperationLock>())
    , m_tasks(std::make_unique<ManagerTasks>())
    , m_live(std::make_shared<LiveSession>(configuration.sessionId, m_records))
    , m_chunks(std::make_unique<SegmentChunkFlow>(configuration.sessionId, m_live, m_records,
                                                  configuration.sttSessionService))
    , m_recording(std::make_unique<RecordingKeeper>(m_live, m_records))
    , m_transport(std::make_unique<TransportChunkSender>(configuration.sttSessionService))
    , m_routing(std::make_unique<SessionStreamRouting>(
          configuration.sessionId,
          SessionStreamRouting::Targets{*m_chunks, *m_transport, *m_states, *m_tasks,
                                        serviceHearing(configuration.sttSessionService), capturedKeeping(m_records)}))
    , m_observers(std::make_unique<SessionObservers>(
          *m_tasks,
          SessionObservers::Reactions{[this](auto state) { return handleRecordingStateChange(state); },
                                      [this](auto error) { return failSessionNow(error); }}))
    , m_stop(std::make_unique<StopPipeline>(
          configuration.sessionId,
          StopPipeline::Parts{configuration.recordSession, configuration.sttSessionService, m_live, m_records,
                              *m_chunks, *m_transport, *m_recording, *m_routing, *m_observers, *m_states, *m_tasks,
                              *m_delivery, clock()},
          StopPipeline::Reactions{[this] { m_ending->cancelBackgroundTasks(); }, [this] { startPurge(); }}))
    , m_sessionStop(std::make_unique<ManagerStop>(ManagerStop::Targets{
          configuration.recordSession, *m_operationLock, *m_states, *m_live, *m_stop, m_sessionGeneration}))
    , m_ending(std::make_unique<SessionEnding>(
          configuration.sessionId,
          SessionEnding::Targets{configuration.recordSession, configuration.sttSessionService, m_live, m_records,
                                 *m_sessionStop, *m_tasks, *m_states, *m_chunks, *m_transport, *m_recording}))
{
}

ProcessedSTTSessionManager::~ProcessedSTTSessionManager()
{
    m_states->finishStates();
    m_states->finishVadActivity();
    m_sessionStop->cancel();
    m_tasks->cancelAll();
    // Waiters still queued for the lock belong to calls that hold the manager: none can be left.
}

fdn::AsyncStream<DictationSessionManagerState> ProcessedSTTSessionManager::stateStream()
{
    return m_states->takeStates();
}

fdn::AsyncStream<VadActivityEvent> ProcessedSTTSessionManager::vadActivityStream()
{
    return m_states->takeVadActivity();
}

std::optional<DictationSession> ProcessedSTTSessionManager::currentSession() const
{
    return m_live->record();
}

bool ProcessedSTTSessionManager::hasStopTask() const
{
    return m_sessionStop->hasStopTask();
}

bool ProcessedSTTSessionManager::isFinished() const
{
    return m_live->isFinished();
}

const DictationSessionManagerState& ProcessedSTTSessionManager::managerState() const
{
    return m_states->state();
}

fdn::AnyTask ProcessedSTTSessionManager::deferredPersistTask() const
{
    return m_records->deferredInsertTask();
}

fdn::AsyncStream<RecordChunkResult> ProcessedSTTSessionManager::processedChunkStream()
{
    if (!m_recordSession)
        return takeOnce(*std::make_unique<std::optional<fdn::AsyncStream<RecordChunkResult>>>());
    return m_recordSession->processedChunks();
}

void ProcessedSTTSessionManager::log(SessionLogCategory category, const QString& message,
                                     const SessionLogMetadata& metadata) const
{
    if (m_sessionLogger)
        m_sessionLogger->log(category, message, metadata);
}

void ProcessedSTTSessionManager::logError(const QString& message, const std::exception_ptr& error) const
{
    if (m_sessionLogger)
        m_sessionLogger->logError(message, error);
}

QString ProcessedSTTSessionManager::idText() const
{
    return uuidText(m_sessionId);
}

fdn::Clock& ProcessedSTTSessionManager::clock() const
{
    return m_clock ? *m_clock : fdn::defaultClock();
}

double ProcessedSTTSessionManager::raceTimeout(double seconds)
{
    return StopFallbackChain::raceTimeout(seconds);
}

double ProcessedSTTSessionManager::offlineBudget(std::optional<double> lastEndTime)
{
    return OfflineRecovery::budget(lastEndTime);
}

QCoro::Task<void> ProcessedSTTSessionManager::startRecording(bool replaysPrerollLeadIn)
{
    traceMark(QStringLiteral("manager.startRecordingEntry"));
    log(SessionLogCategory::session, QStringLiteral("ProcessedSTTSessionManager.startRecording called"),
        {{QStringLiteral("currentManagerState"), m_states->state().textForm()},
         {QStringLiteral("engine"), engineLabel(m_engine)},
         {QStringLiteral("strategy"), QStringLiteral("processedSTT")},
         {QStringLiteral("isOnline"), boolText(m_isOnline)}});

    traceBegin(QStringLiteral("manager.operationLockWait"));
    co_await m_operationLock->acquire();
    traceEnd(QStringLiteral("manager.operationLockWait"));

    if (m_states->state().kind() != DictationSessionManagerState::Kind::idle) {
        m_operationLock->release();
        log(SessionLogCategory::session, QStringLiteral("startRecording rejected - not idle"),
            {{QStringLiteral("managerState"), m_states->state().textForm()}});
        co_return;
    }

    ++m_sessionGeneration;
    m_states->transition(DictationSessionManagerState::starting());
    m_delivery->notePress();

    fdn::AnyTask loggerAttach;
    if (m_logStorage) {
        // The log's drain runs on past the manager and whoever made it: it keeps the clock that
        // is never destroyed, not the manager's.
        auto logger = std::make_shared<DictationSessionLogger>(
            m_sessionId, m_logStorage, DictationSessionLogger::standardFlushThreshold,
            DictationSessionLogger::standardFlushInterval, DictationSessionLogger::standardBufferLimit,
            fdn::SystemClock::instance());
        m_sessionLogger = logger;
        m_states->setLogger(logger);
        m_stop->setLogger(logger);
        m_sessionStop->setLogger(logger);
        m_ending->setLogger(logger);
        m_transport->setLogger(logger);
        m_live->setLogger(logger);
        m_chunks->setLogger(logger);
        m_recording->setLogger(logger);
        m_routing->setLogger(logger);
        if (m_recordSession)
            m_recordSession->setSessionLogger(logger);
        loggerAttach = startLoggerAttach(logger);
        logger->writeSessionLogHeader();
        SessionLogMetadata started{{QStringLiteral("mode"), QStringLiteral("processedSTT")},
                                   {QStringLiteral("engine"), engineLabel(m_engine)},
                                   {QStringLiteral("strategy"), QStringLiteral("processedSTT")},
                                   {QStringLiteral("online"), boolText(m_isOnline)}};
        if (m_targetAppName)
            started.insert(QStringLiteral("targetApp"), *m_targetAppName);
        if (m_targetAppBundleId)
            started.insert(QStringLiteral("targetBundleId"), *m_targetAppBundleId);
        log(SessionLogCategory::session, QStringLiteral("Started"), started);
    }

    DictationSession session;
    session.id = m_sessionId;
    session.startedAt = clock().wallNow();
    session.status = DictationSession::Status::recording;
    session.targetAppName = m_targetAppName;
    session.targetAppBundleId = m_targetAppBundleId;
    m_live->record() = session;

    SessionStreamRouting::Sources sources{m_recordSession->segments(), m_recordSession->transportChunks(), {}};
    sources.capturedAudio = m_recordSession->processedChunks();
    sources.sampleRate = m_recordSession->configuration().audioConfiguration.sampleRate;
    sources.channels = m_recordSession->configuration().audioConfiguration.channels;
    if (m_sttSessionService) {
        sources.vadActivity = m_sttSessionService->vadActivityStream();
        sources.liveAudio = m_recordSession->processedChunks();
    }
    m_routing->start(shared_from_this(), std::move(sources));

    traceBegin(QStringLiteral("manager.recordSessionStart"));
    auto startCall = [&] { return m_recordSession->start(replaysPrerollLeadIn); };
    std::exception_ptr startFailure = co_await fdn::attempt(startCall);
    traceEnd(QStringLiteral("manager.recordSessionStart"));

    if (startFailure) {
        log(SessionLogCategory::error, QStringLiteral("Recording start failed"),
            {{QStringLiteral("error"), describe(startFailure)}, {QStringLiteral("errorType"), typeName(startFailure)}});
        m_routing->cancel();
        co_await m_recordSession->cancel();
        m_live->record().reset();
        m_states->transition(DictationSessionManagerState::idle());
        m_operationLock->release();
        throw DictationSessionError::recordingStartFailed(startFailure);
    }

    const std::optional<AudioRecordingKit::AudioInputDevice> device = m_recordSession->currentDevice();
    if (device) {
        SessionLogMetadata selected{{QStringLiteral("type"), AudioRecordingKit::caseName(device->deviceType)},
                                    {QStringLiteral("isDefault"), boolText(device->isDefault)}};
        if (device->sampleRate)
            selected.insert(QStringLiteral("sampleRate"), wholeNumber(*device->sampleRate));
        log(SessionLogCategory::audio, QStringLiteral("Device selected"), selected);
    }
    const auto& audioConfiguration = m_recordSession->configuration().audioConfiguration;
    log(SessionLogCategory::audio, QStringLiteral("Recording started"),
        {{QStringLiteral("hasSelectedDevice"), boolText(device.has_value())},
         {QStringLiteral("sampleRate"), wholeNumber(audioConfiguration.sampleRate)},
         {QStringLiteral("channels"), QString::number(audioConfiguration.channels)}});
    m_states->transition(DictationSessionManagerState::recording());
    // The recording's states are subscribed to before the service's failures.
    fdn::AsyncStream<RecordSessionState> recordingStates = m_recordSession->states();
    std::optional<fdn::AsyncStream<STTError>> serviceFailures;
    if (m_sttSessionService)
        serviceFailures = m_sttSessionService->failureStream();
    m_observers->start(shared_from_this(), std::move(recordingStates), std::move(serviceFailures));
    m_records->startDeferredInsert(session);
    startSTTStartup(loggerAttach);
    traceMark(QStringLiteral("manager.startRecordingDone"));
    m_operationLock->release();
    processLog().info(QStringLiteral("Started dictation session: ") + idText());
    log(SessionLogCategory::session, QStringLiteral("startRecording completed successfully"));
}

fdn::AnyTask ProcessedSTTSessionManager::startLoggerAttach(std::shared_ptr<DictationSessionLogging> logger)
{
    auto body = [service = m_sttSessionService, logger, attach = m_attachOnlineSTTLogger]() -> QCoro::Task<void> {
        traceBegin(QStringLiteral("manager.loggerAttach"));
        if (service)
            co_await service->setSessionLogger(logger);
        if (attach)
            co_await attach(logger);
        traceEnd(QStringLiteral("manager.loggerAttach"));
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

void ProcessedSTTSessionManager::startSTTStartup(fdn::AnyTask loggerAttach)
{
    auto body = [weak = weak_from_this(), loggerAttach](std::stop_token token) -> QCoro::Task<void> {
        co_await loggerAttach.finished();
        std::shared_ptr<STTSessionServicing> service;
        if (const auto self = weak.lock())
            service = self->m_sttSessionService;
        if (!service || token.stop_requested())
            co_return;
        auto startCall = [&] { return service->start(); };
        std::exception_ptr failure = co_await fdn::attempt(startCall);
        const auto self = weak.lock();
        if (!self || token.stop_requested())
            co_return;
        if (!failure) {
            processLog().info(QStringLiteral("STT service connected in background"));
            co_return;
        }
        processLog().error(QStringLiteral("STT service failed to start: ") + describe(failure));
        self->logError(QStringLiteral("STT service start failed"), failure);
        co_await self->failSessionNow(failure);
    };
    m_tasks->start(Job::sttStartup, fdn::spawn(fdn::mainExecutor(), std::move(body)));
}

} // namespace vorela
