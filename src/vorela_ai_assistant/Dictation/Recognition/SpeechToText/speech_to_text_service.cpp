#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"

#include "Dictation/Recognition/SpeechToText/cloud_stt_session_hooks.h"
#include "Dictation/Recognition/SpeechToText/stt_error_support.h"
#include "Dictation/Recognition/SpeechToText/stt_timeout.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/log.h"

#include <QRegularExpression>

#include <cmath>

namespace vorela {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.STTSessionService"));
    return instance;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString intText(std::int64_t value)
{
    return QString::number(value);
}

// What an offline start failure reaches the caller as.
STTError offlineStartError(const STTError& error)
{
    return isTerminalOfflineError(error) ? error : STTError::offlineModelNotAvailable();
}

CloudSTTSessionHooks* cloudHooksOf(const std::shared_ptr<STTSession>& session)
{
    return dynamic_cast<CloudSTTSessionHooks*>(session.get());
}

STTError networkOfflineAtFinishError()
{
    return STTError::connectionFailed(
        SessionErrorValue(QStringLiteral("STTSessionService error -1: Network offline - skipping online STT")));
}

std::int64_t chunkDurationMs(const DictationChunkInfo& chunk)
{
    const double milliseconds = std::trunc((chunk.endTime - chunk.startTime) * 1000.0);
    if (!std::isfinite(milliseconds) || milliseconds <= 0)
        return 0;
    return static_cast<std::int64_t>(milliseconds);
}

// Replaces every whole-word, case-insensitive match of `phrase` by `mapping`, inserted as it
// stands (no back references, no escapes).
QString replaceWholeWord(const QString& text, const QString& phrase, const QString& mapping)
{
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(phrase) + QStringLiteral("\\b"),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return text;
    QString result;
    qsizetype copiedUpTo = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += mapping;
        copiedUpTo = match.capturedEnd();
    }
    if (copiedUpTo == 0 && result.isEmpty())
        return text;
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

} // namespace

std::shared_ptr<STTSessionService> STTSessionService::make(STTSessionServiceConfiguration configuration)
{
    return std::shared_ptr<STTSessionService>(new STTSessionService(std::move(configuration)));
}

STTSessionService::STTSessionService(STTSessionServiceConfiguration configuration)
    : m_configuration(std::move(configuration))
    , m_backgroundTasks(fdn::mainExecutor())
{
    if (!m_configuration.terminalErrorTracker)
        m_configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
}

STTSessionService::~STTSessionService()
{
    m_networkObserverTask.cancel();
    m_vadActivityDrainTask.cancel();
    m_failures.finish();
    m_vadActivity.finish();
}

fdn::Clock& STTSessionService::clock() const
{
    return m_configuration.clock ? *m_configuration.clock : fdn::defaultClock();
}

std::int64_t STTSessionService::millisecondsSince(fdn::ContinuousInstant since) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock().continuousNow() - since).count();
}

void STTSessionService::log(SessionLogCategory category, const QString& message,
                            const SessionLogMetadata& metadata) const
{
    if (m_sessionLogger)
        m_sessionLogger->log(category, message, metadata);
}

QCoro::Task<void> STTSessionService::setSessionLogger(std::shared_ptr<DictationSessionLogging> logger)
{
    m_sessionLogger = std::move(logger);
    co_return;
}

fdn::AsyncStream<STTError> STTSessionService::failureStream()
{
    return m_failures.take();
}

fdn::AsyncStream<VadActivityEvent> STTSessionService::vadActivityStream()
{
    return m_vadActivity.take();
}

// MARK: start

QCoro::Task<void> STTSessionService::startNetworkDiagnostics(bool wait)
{
    auto monitor = m_configuration.networkMonitor;
    auto sessionLogger = m_sessionLogger;
    auto run = [monitor, sessionLogger]() -> QCoro::Task<void> {
        co_await monitor->logNetworkDiagnostics(sessionLogger);
    };
    auto task = m_backgroundTasks.spawn(std::move(run));
    m_backgroundTasks.removeFinished();
    if (wait)
        co_await task.finished();
}

QCoro::Task<void> STTSessionService::start()
{
    const auto self = shared_from_this();
    const fdn::ContinuousInstant startedAt = clock().continuousNow();
    log(SessionLogCategory::stt, QStringLiteral("STTSessionService.start called"),
        {{QStringLiteral("isStarted"), boolText(m_isStarted)}, {QStringLiteral("isFinished"), boolText(m_isFinished)}});
    if (m_isStarted) {
        log(SessionLogCategory::stt, QStringLiteral("STT start rejected - sessionAlreadyStarted"),
            {{QStringLiteral("isStarted"), boolText(true)}});
        throw STTError::sessionAlreadyStarted();
    }
    m_isStarted = true;
    m_didFallback = false;
    m_fallbackReason.reset();
    m_requiresFullReplay = false;
    if (m_isFinished) {
        // Cancelled before it started: no session is opened that nobody would ever end.
        markStartCompleted();
        co_return;
    }

    const bool connected = co_await m_configuration.networkMonitor->isConnected();
    const bool online = m_configuration.preferOnline && connected;
    const std::shared_ptr<STTSession> session = online ? m_configuration.bundle.onlineSession
                                                       : m_configuration.bundle.offlineSession;
    const QString provider = session->providerName();
    log(SessionLogCategory::stt, QStringLiteral("STT start mode decided"),
        {{QStringLiteral("connected"), boolText(connected)},
         {QStringLiteral("preferOnline"), boolText(m_configuration.preferOnline)},
         {QStringLiteral("mode"), online ? QStringLiteral("online") : QStringLiteral("offline")}});
    co_await startNetworkDiagnostics(false);

    if (!online) {
        m_mode = STTSessionMode::offline;
        m_startedOnline = false;
        m_activeSession = session;
        chooseLiveAudio(true);
        finishVadActivityForwarding();
        log(SessionLogCategory::stt, QStringLiteral("Offline engine selected"),
            {{QStringLiteral("engine"), session->displayName()},
             {QStringLiteral("reason"), QStringLiteral("network unavailable at start")}});
        auto startCall = [&] { return session->start(); };
        std::exception_ptr failure = co_await fdn::attempt(startCall);
        if (!failure) {
            logger().info(QStringLiteral("STT session started in OFFLINE mode"));
            log(SessionLogCategory::stt, QStringLiteral("Engine started"),
                {{QStringLiteral("mode"), QStringLiteral("offline")},
                 {QStringLiteral("source"), QStringLiteral("offline")}});
            if (m_configuration.observability)
                m_configuration.observability->startSucceeded(m_configuration.sessionId, provider,
                                                              QStringLiteral("offline"), millisecondsSince(startedAt));
            markStartCompleted();
            co_return;
        }
        const STTError error = sttErrorOf(failure);
        log(SessionLogCategory::error, QStringLiteral("Offline STT start failed"), sttErrorMetadata(error));
        co_await startNetworkDiagnostics(true);
        m_activeSession.reset();
        markStartCompleted();
        if (m_configuration.observability)
            m_configuration.observability->startFailed(m_configuration.sessionId, provider, QStringLiteral("offline"),
                                                       m_configuration.strategyName, error);
        throw offlineStartError(error);
    }

    m_mode = STTSessionMode::online;
    m_startedOnline = true;
    m_activeSession = session;
    captureScreenContextTelemetry();
    auto startCall = [&] { return session->start(); };
    std::exception_ptr failure = co_await fdn::attempt(startCall);
    if (!failure) {
        chooseLiveAudio(false);
        if (m_isFinished) {
            // Cancelled while connecting: cancel has already ended the session.
            markStartCompleted();
            co_return;
        }
        startNetworkObserver();
        startVadActivityForwarding();
        logger().info(QStringLiteral("STT session started in ONLINE mode"));
        log(SessionLogCategory::stt, QStringLiteral("Engine started"),
            {{QStringLiteral("mode"), QStringLiteral("online")}, {QStringLiteral("source"), session->displayName()}});
        if (m_configuration.observability)
            m_configuration.observability->startSucceeded(m_configuration.sessionId, provider, QStringLiteral("online"),
                                                          millisecondsSince(startedAt));
        markStartCompleted();
        co_return;
    }
    const STTError error = sttErrorOf(failure);
    log(SessionLogCategory::stt, QStringLiteral("Online start failed"), {{QStringLiteral("error"), error.textForm()}});
    if (m_configuration.observability) {
        m_configuration.observability->websocketConnectFailed(m_configuration.sessionId, provider, error);
        m_configuration.observability->startFailed(m_configuration.sessionId, provider, QStringLiteral("online"),
                                                   m_configuration.strategyName, error);
    }
    co_await attemptOfflineFallbackAtStart(startedAt);
    chooseLiveAudio(m_mode == STTSessionMode::offline && m_activeSession);
    markStartCompleted();
}

void STTSessionService::hearLiveAudio(const DictationChunkInfo& piece)
{
    if (m_isFinished)
        return;
    if (!m_liveAudioChosen) {
        // The choice waits for the network check and a cloud connect; a minute of pieces bounds
        // a stuck one.
        if (m_liveAudioBeforeChoice.size() < 600)
            m_liveAudioBeforeChoice.push_back(piece);
        return;
    }
    if (m_liveAudioToDevice && m_activeSession)
        m_activeSession->hearLiveAudio(piece);
}

void STTSessionService::chooseLiveAudio(bool toDevice)
{
    m_liveAudioChosen = true;
    m_liveAudioToDevice = toDevice;
    if (toDevice) {
        for (const DictationChunkInfo& piece : m_liveAudioBeforeChoice)
            m_activeSession->hearLiveAudio(piece);
    }
    m_liveAudioBeforeChoice.clear();
}

// MARK: readiness and fallback

QCoro::Task<void> STTSessionService::waitUntilReady(std::int64_t)
{
    if (!m_isStarted || m_startCompleted)
        co_return;
    ++m_startWaiters;
    log(SessionLogCategory::stt, QStringLiteral("processChunk waiting for STT start to complete"),
        {{QStringLiteral("waiters"), intText(m_startWaiters)}});
    const fdn::OneShot<bool> signal = m_startCompletedSignal;
    co_await signal.wait();
}

void STTSessionService::markStartCompleted()
{
    m_startCompleted = true;
    m_startWaiters = 0;
    m_startCompletedSignal.resolve(true);
}

void STTSessionService::switchToOffline(const QString& reason)
{
    m_didFallback = true;
    m_fallbackReason = reason;
    m_mode = STTSessionMode::offline;
    m_activeSession = m_configuration.bundle.offlineSession;
    finishVadActivityForwarding();
    log(SessionLogCategory::stt, QStringLiteral("Offline engine selected"),
        {{QStringLiteral("engine"), m_configuration.bundle.offlineSession->displayName()},
         {QStringLiteral("reason"), reason}});
    log(SessionLogCategory::stt, QStringLiteral("Fallback triggered"),
        {{QStringLiteral("from"), QStringLiteral("online")},
         {QStringLiteral("to"), QStringLiteral("offline")},
         {QStringLiteral("reason"), reason}});
}

STTFallbackTelemetry STTSessionService::fallbackTelemetry(const QString& reason, bool fromOnline) const
{
    const auto& bundle = m_configuration.bundle;
    STTFallbackTelemetry telemetry;
    telemetry.from = fromOnline ? bundle.onlineSession->providerName() : bundle.offlineSession->providerName();
    telemetry.to = bundle.offlineSession->providerName();
    telemetry.reason = reason;
    telemetry.chunksAvailable = m_processedChunkCount;
    telemetry.audioDurationMs = m_processedAudioDurationMs;
    return telemetry;
}

QCoro::Task<void> STTSessionService::attemptOfflineFallbackAtStart(fdn::ContinuousInstant startedAt)
{
    const fdn::ContinuousInstant attemptedAt = clock().continuousNow();
    const STTFallbackTelemetry telemetry = fallbackTelemetry(QStringLiteral("online_start_failed"), true);
    const auto& observability = m_configuration.observability;
    if (observability)
        observability->fallbackAttempted(m_configuration.sessionId, telemetry);
    switchToOffline(QStringLiteral("online_start_failed"));

    const std::shared_ptr<STTSession> offline = m_configuration.bundle.offlineSession;
    auto startCall = [&] { return offline->start(); };
    std::exception_ptr failure = co_await fdn::attempt(startCall);
    if (!failure) {
        if (observability)
            observability->fallbackSucceeded(m_configuration.sessionId, telemetry, millisecondsSince(attemptedAt),
                                             false);
        logger().info(QStringLiteral("STT session started in OFFLINE mode (start-time fallback)"));
        log(SessionLogCategory::stt, QStringLiteral("Engine started"),
            {{QStringLiteral("mode"), QStringLiteral("offline")},
             {QStringLiteral("source"), QStringLiteral("offline (fallback from online_start_failed)")}});
        if (observability)
            observability->startSucceeded(m_configuration.sessionId, telemetry.to, QStringLiteral("offline"),
                                          millisecondsSince(startedAt));
        co_return;
    }
    const STTError error = sttErrorOf(failure);
    log(SessionLogCategory::error, QStringLiteral("Offline fallback start failed at session start"),
        sttErrorMetadata(error));
    if (observability) {
        observability->fallbackFailed(m_configuration.sessionId, telemetry, millisecondsSince(attemptedAt), error);
        observability->startFailed(m_configuration.sessionId, telemetry.to, QStringLiteral("offline"),
                                   m_configuration.strategyName, error);
    }
    co_await startNetworkDiagnostics(true);
    m_activeSession.reset();
    markStartCompleted();
    throw offlineStartError(error);
}

void STTSessionService::startNetworkObserver()
{
    std::weak_ptr<STTSessionService> weak = weak_from_this();
    auto monitor = m_configuration.networkMonitor;
    auto observe = [weak, monitor](std::stop_token token) -> QCoro::Task<void> {
        auto updates = std::make_shared<fdn::AsyncStream<bool>>(monitor->connectivityUpdates());
        const bool connectedNow = co_await monitor->isConnectedNow();
        bool lost = !connectedNow;
        while (!lost && !token.stop_requested()) {
            const std::optional<bool> connected = co_await updates->next(token);
            if (!connected)
                break;
            lost = !*connected;
        }
        if (!lost || token.stop_requested())
            co_return;
        if (const auto self = weak.lock())
            co_await self->handleNetworkLoss();
    };
    m_networkObserverTask.replace(fdn::mainExecutor(), std::move(observe));
}

QCoro::Task<void> STTSessionService::handleNetworkLoss()
{
    if (m_mode != STTSessionMode::online)
        co_return;
    m_requiresFullReplay = true;
    m_didFallback = true;
    m_fallbackReason = QStringLiteral("network_lost_mid_session");
    const fdn::ContinuousInstant attemptedAt = clock().continuousNow();
    const STTFallbackTelemetry telemetry = fallbackTelemetry(QStringLiteral("network_lost_mid_session"), true);
    const auto observability = m_configuration.observability;
    if (observability)
        observability->fallbackAttempted(m_configuration.sessionId, telemetry);
    logger().warning(QStringLiteral("Network lost during online STT session. isFinished=") + boolText(m_isFinished));
    log(SessionLogCategory::network, QStringLiteral("Connection lost"));
    if (const std::shared_ptr<STTSession> active = m_activeSession)
        co_await active->cancel();
    if (m_isFinished) {
        if (observability)
            observability->fallbackSucceeded(m_configuration.sessionId, telemetry, millisecondsSince(attemptedAt),
                                             false);
        co_return;
    }
    log(SessionLogCategory::network, QStringLiteral("Network loss handling"),
        {{QStringLiteral("isFinished"), boolText(m_isFinished)}, {QStringLiteral("mode"), modeText(m_mode)}});
    switchToOffline(QStringLiteral("network_lost_mid_session"));
    const std::shared_ptr<STTSession> offline = m_configuration.bundle.offlineSession;
    auto startCall = [&] { return offline->start(); };
    std::exception_ptr failure = co_await fdn::attempt(startCall);
    if (!failure) {
        logger().info(QStringLiteral("Fallback to offline STT session successful"));
        if (observability)
            observability->fallbackSucceeded(m_configuration.sessionId, telemetry, millisecondsSince(attemptedAt),
                                             false);
        co_return;
    }
    const STTError error = sttErrorOf(failure);
    logger().error(QStringLiteral("Failed to start offline fallback session: ") + error.errorDescription());
    log(SessionLogCategory::error, QStringLiteral("Offline fallback start failed after network loss"),
        sttErrorMetadata(error));
    if (observability)
        observability->fallbackFailed(m_configuration.sessionId, telemetry, millisecondsSince(attemptedAt), error);
    m_activeSession.reset();
    m_failures.yield(offlineStartError(error));
}

void STTSessionService::handleOnlineFailure(STTFailureSite site, const STTError& error)
{
    if (m_mode != STTSessionMode::online || m_requiresFullReplay)
        return;
    m_requiresFullReplay = true;
    log(SessionLogCategory::stt, QStringLiteral("Online STT failure marked for finish-time replay"),
        {{QStringLiteral("site"), fdn::rawValue(site)},
         {QStringLiteral("errorType"), QStringLiteral("STTError")},
         {QStringLiteral("error"), error.errorDescription()}});
}

QCoro::Task<std::optional<QString>> STTSessionService::recoverOffline(std::vector<DictationChunkInfo> chunks)
{
    if (!m_configuration.offlineRecovery)
        co_return std::optional<QString>();
    std::weak_ptr<STTSessionService> weak = weak_from_this();
    std::function<QCoro::Task<QString>(QString)> pipeline = [weak](QString raw) -> QCoro::Task<QString> {
        if (const auto self = weak.lock())
            co_return self->applyPipeline(raw, STTSessionMode::offline);
        co_return raw;
    };
    const auto recovery = m_configuration.offlineRecovery;
    const std::optional<OfflineRecoveryResult> result = co_await recovery(std::move(chunks), m_startedOnline,
                                                                          m_sessionLogger, std::move(pipeline));
    if (!result)
        co_return std::optional<QString>();
    m_didFallback = true;
    m_fallbackReason = QStringLiteral("offline_transcribe_recovery");
    if (result->sourceName) {
        m_lastSessionSourceName = *result->sourceName;
        m_lastSessionMode = STTSessionMode::offline;
    }
    const std::optional<QString> text = result->text;
    co_return text;
}

QCoro::Task<void> STTSessionService::prepareOfflineRecovery()
{
    const std::shared_ptr<STTSession> offline = m_configuration.bundle.offlineSession;
    if (!m_configuration.offlineRecovery || !offline)
        co_return;
    co_await offline->prepare();
}

std::int64_t STTSessionService::offlineRecoveryProgress() const
{
    const std::shared_ptr<STTSession>& offline = m_configuration.bundle.offlineSession;
    return offline ? offline->recognitionProgress() : 0;
}

// MARK: chunk routing

QCoro::Task<std::shared_ptr<STTSession>> STTSessionService::withActiveSession(QString operation,
                                                                              std::int64_t chunkIndex)
{
    const SessionLogMetadata metadata{{QStringLiteral("chunkIndex"), intText(chunkIndex)}};
    if (!m_isStarted) {
        log(SessionLogCategory::stt, operation + QStringLiteral(" rejected - sessionNotStarted (!isStarted)"),
            metadata);
        throw STTError::sessionNotStarted();
    }
    co_await waitUntilReady(chunkIndex);
    if (m_isFinished) {
        log(SessionLogCategory::stt, operation + QStringLiteral(" rejected - sessionNotStarted (isFinished)"),
            metadata);
        throw STTError::sessionNotStarted();
    }
    if (!m_activeSession) {
        log(SessionLogCategory::stt, operation + QStringLiteral(" rejected - no activeSession"), metadata);
        throw STTError::sessionNotStarted();
    }
    const std::shared_ptr<STTSession> session = m_activeSession;
    co_return session;
}

QCoro::Task<QString> STTSessionService::routeProcessed(QString operation, DictationChunkInfo chunk, bool final)
{
    const auto self = shared_from_this();
    const std::shared_ptr<STTSession> session = co_await withActiveSession(operation, chunk.index);
    if (m_configuration.useBackendVAD && m_mode == STTSessionMode::online)
        co_return QString();
    if (final)
        log(SessionLogCategory::stt, QStringLiteral("processFinalChunk dispatched"),
            {{QStringLiteral("index"), intText(chunk.index)}});
    std::exception_ptr failure;
    QString text;
    try {
        if (final)
            text = co_await session->processFinalChunk(chunk);
        else
            text = co_await session->processChunk(chunk);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const STTError error = sttErrorOf(failure);
        handleOnlineFailure(final ? STTFailureSite::processFinalChunk : STTFailureSite::processChunk, error);
        throw error;
    }
    recordProcessedChunk(chunk);
    co_return text;
}

QCoro::Task<void> STTSessionService::routeTransport(QString operation, DictationChunkInfo chunk, bool final)
{
    const auto self = shared_from_this();
    const std::shared_ptr<STTSession> session = co_await withActiveSession(operation, chunk.index);
    if (m_mode != STTSessionMode::online)
        co_return;
    const STTFailureSite site = final ? STTFailureSite::processFinalTransportChunk
                                      : STTFailureSite::processTransportChunk;
    if (m_requiresFullReplay) {
        const STTError refused = STTError::timeout();
        handleOnlineFailure(site, refused);
        throw refused;
    }
    std::function<QCoro::Task<QString>(std::stop_token)> send = [session, chunk, final](std::stop_token) {
        return final ? session->processFinalChunk(chunk) : session->processChunk(chunk);
    };
    auto withTimeoutCall = [&] {
        return withTimeout<QString>(clock(), m_configuration.transportSendTimeout, std::move(send));
    };
    std::exception_ptr failure = co_await fdn::attempt(withTimeoutCall);
    if (failure) {
        const STTError error = sttErrorOf(failure);
        handleOnlineFailure(site, error);
        throw error;
    }
    recordProcessedChunk(chunk);
}

QCoro::Task<QString> STTSessionService::processChunk(DictationChunkInfo chunk)
{
    return routeProcessed(QStringLiteral("processChunk"), std::move(chunk), false);
}

QCoro::Task<QString> STTSessionService::processFinalChunk(DictationChunkInfo chunk)
{
    return routeProcessed(QStringLiteral("processFinalChunk"), std::move(chunk), true);
}

QCoro::Task<void> STTSessionService::processTransportChunk(DictationChunkInfo chunk)
{
    return routeTransport(QStringLiteral("processTransportChunk"), std::move(chunk), false);
}

QCoro::Task<void> STTSessionService::processFinalTransportChunk(DictationChunkInfo chunk)
{
    return routeTransport(QStringLiteral("processFinalTransportChunk"), std::move(chunk), true);
}

std::int64_t STTSessionService::recordProcessedChunk(const DictationChunkInfo& chunk)
{
    ++m_processedChunkCount;
    m_processedAudioDurationMs += chunkDurationMs(chunk);
    return m_processedAudioDurationMs;
}

// MARK: finish and cancel

QCoro::Task<QString> STTSessionService::finish()
{
    const auto self = shared_from_this();
    const fdn::ContinuousInstant finishStartedAt = clock().continuousNow();
    log(SessionLogCategory::stt, QStringLiteral("STTSessionService.finish called"),
        {{QStringLiteral("isStarted"), boolText(m_isStarted)},
         {QStringLiteral("isFinished"), boolText(m_isFinished)},
         {QStringLiteral("mode"), modeText(m_mode)},
         {QStringLiteral("didFallback"), boolText(m_didFallback)}});
    if (!m_isStarted) {
        log(SessionLogCategory::stt, QStringLiteral("finish rejected - sessionNotStarted (!isStarted)"));
        throw STTError::sessionNotStarted();
    }
    if (m_isFinished) {
        log(SessionLogCategory::stt, QStringLiteral("finish rejected - sessionAlreadyFinished"));
        throw STTError::sessionAlreadyFinished();
    }
    m_isFinished = true;
    if (!m_activeSession) {
        log(SessionLogCategory::stt, QStringLiteral("finish rejected - no activeSession"));
        throw STTError::sessionNotStarted();
    }

    const std::shared_ptr<STTSession> session = m_activeSession;
    QString sourceName = m_mode ? session->displayName() : QStringLiteral("Unknown");
    if (m_didFallback)
        sourceName += QStringLiteral(" (fallback)");
    m_lastSessionSourceName = sourceName;
    m_lastSessionMode = m_mode;
    const QString provider = session->providerName();
    const QString mode = modeText(m_mode);
    const auto observability = m_configuration.observability;

    if (m_mode == STTSessionMode::online) {
        const bool connected = co_await m_configuration.networkMonitor->isConnectedNow();
        if (!connected) {
            logger().warning(QStringLiteral("Network offline at finish() - cancelling online session immediately."));
            log(SessionLogCategory::network, QStringLiteral("Connection lost"));
            co_await session->cancel();
            m_didFallback = true;
            m_fallbackReason = QStringLiteral("network_offline_at_finish");
            const STTError error = networkOfflineAtFinishError();
            tearDown();
            if (observability)
                observability->finishFailed(m_configuration.sessionId, provider, mode,
                                            millisecondsSince(finishStartedAt), error);
            throw error;
        }
    }

    std::exception_ptr failure;
    QString raw;
    auto finishCall = [&] { return session->finish(); };
    auto finishAttempt = co_await fdn::attempt(finishCall);
    failure = std::move(finishAttempt).into(raw);
    if (failure) {
        const STTError error = sttErrorOf(failure);
        handleOnlineFailure(STTFailureSite::finish, error);
        if (observability)
            observability->finishFailed(m_configuration.sessionId, provider, mode, millisecondsSince(finishStartedAt),
                                        error);
        co_await session->cancel();
        tearDown();
        throw error;
    }

    m_finishDegradedToPartials = session->finishDegradedToPartials();
    // An on-device text is the words alone: the field written into decides the space before them.
    const QString final = applyPipeline(raw);
    if (observability)
        observability->finishSucceeded(m_configuration.sessionId, provider, mode, millisecondsSince(finishStartedAt),
                                       final.trimmed().isEmpty());
    co_await refreshWebSocketStats(session);
    logger().info(QStringLiteral("STT session finished. Source: ") + m_lastSessionSourceName);
    log(SessionLogCategory::stt, QStringLiteral("Session finished"),
        {{QStringLiteral("source"), m_lastSessionSourceName},
         {QStringLiteral("didFallback"), boolText(m_didFallback)}});
    if (m_lastWebSocketStats)
        startAudioSummary(provider, mode);
    tearDown();
    co_return final;
}

void STTSessionService::startAudioSummary(const QString& provider, const QString& modeText)
{
    const STTWebSocketStats stats = *m_lastWebSocketStats;
    const QUuid sessionId = m_configuration.sessionId;
    const bool backendVAD = m_configuration.useBackendVAD;
    const std::int64_t chunkCount = m_processedChunkCount;
    const std::int64_t durationMs = m_processedAudioDurationMs;
    const auto observability = m_configuration.observability;
    const auto sessionLogger = m_sessionLogger;
    auto summarise = [stats, sessionId, provider, modeText, backendVAD, chunkCount, durationMs, observability,
                      sessionLogger]() -> QCoro::Task<void> {
        if (observability)
            observability->audioSummary(sessionId, provider, modeText, backendVAD, durationMs, chunkCount, stats);
        if (sessionLogger)
            sessionLogger->log(SessionLogCategory::audio, QStringLiteral("WebSocket audio stats"),
                               {{QStringLiteral("totalBytesSent"), intText(stats.totalBytesSent)},
                                {QStringLiteral("chunkCount"), intText(stats.audioChunksSent)},
                                {QStringLiteral("sendFailures"), intText(stats.sendFailures)}});
        co_return;
    };
    m_audioSummaryTask = fdn::spawn(fdn::mainExecutor(), std::move(summarise));
}

void STTSessionService::tearDown()
{
    m_networkObserverTask.cancel();
    m_activeSession.reset();
    m_failures.finish();
    finishVadActivityForwarding();
}

QCoro::Task<void> STTSessionService::cancel()
{
    const auto self = shared_from_this();
    log(SessionLogCategory::stt, QStringLiteral("STTSessionService.cancel called"),
        {{QStringLiteral("isStarted"), boolText(m_isStarted)},
         {QStringLiteral("isFinished"), boolText(m_isFinished)},
         {QStringLiteral("hasActiveSession"), boolText(m_activeSession != nullptr)},
         {QStringLiteral("mode"), modeText(m_mode)}});
    m_isFinished = true;
    m_networkObserverTask.cancel();
    if (const std::shared_ptr<STTSession> session = m_activeSession) {
        co_await refreshWebSocketStats(session);
        co_await session->cancel();
    }
    m_activeSession.reset();
    m_failures.finish();
    finishVadActivityForwarding();
    logger().info(QStringLiteral("STT session cancelled"));
}

// MARK: dictionary, statistics and telemetry hooks

QString STTSessionService::applyPipeline(const QString& text, std::optional<STTSessionMode> modeOverride) const
{
    QString result = text;
    const bool offline = modeOverride ? *modeOverride == STTSessionMode::offline : m_mode == STTSessionMode::offline;
    if (offline) {
        const DictionaryContextSnapshot& dictionary = m_configuration.userDictionaryContext;
        logger().info(QStringLiteral("[STT: ") + m_lastSessionSourceName
                      + QStringLiteral("] Applying dictionary replacements..."));
        for (const auto& pair : dictionary.mappings) {
            if (pair.phrase.isEmpty())
                continue;
            result = replaceWholeWord(result, pair.phrase, pair.mapping);
        }
        const auto ruleCount = static_cast<std::int64_t>(dictionary.mappings.size());
        FDN_LOG(logger(), fdn::LogLevel::debug,
                QStringLiteral("Applied dictionary pipeline: ") + intText(ruleCount)
                    + QStringLiteral(" replacement rules"));
        log(SessionLogCategory::stt, QStringLiteral("Applied dictionary replacements"),
            {{QStringLiteral("ruleCount"), intText(ruleCount)},
             {QStringLiteral("vocabularyCount"), intText(static_cast<std::int64_t>(dictionary.dictionary.size()))}});
    }
    if (m_configuration.formattingContext)
        result = TranscriptFormatting::TranscriptFormatter().format(result, *m_configuration.formattingContext);
    return result;
}

QCoro::Task<STTSessionTelemetryContext> STTSessionService::sessionSummary()
{
    STTSessionTelemetryContext summary;
    if (m_lastSessionSourceName != QStringLiteral("Unknown"))
        summary.sourceName = m_lastSessionSourceName;
    summary.providerName = currentProviderName();
    summary.startedMode = m_startedOnline ? QStringLiteral("online") : QStringLiteral("offline");
    summary.finalMode = modeText(m_lastSessionMode);
    summary.didFallback = m_didFallback;
    summary.fallbackReason = m_fallbackReason;
    summary.webSocketStats = m_lastWebSocketStats;
    co_return summary;
}

QString STTSessionService::currentProviderName() const
{
    if (m_activeSession)
        return m_activeSession->providerName();
    const auto& bundle = m_configuration.bundle;
    return m_startedOnline ? bundle.onlineSession->providerName() : bundle.offlineSession->providerName();
}

QCoro::Task<std::optional<QString>> STTSessionService::serverSessionId()
{
    if (m_lastWebSocketStats && m_lastWebSocketStats->cloudSessionId) {
        const std::optional<QString> stored = m_lastWebSocketStats->cloudSessionId;
        co_return stored;
    }
    const std::shared_ptr<STTSession> active = m_activeSession;
    if (active && active == m_configuration.bundle.onlineSession) {
        if (auto* hooks = cloudHooksOf(active)) {
            const STTWebSocketStats live = co_await hooks->webSocketStats();
            co_return live.cloudSessionId;
        }
    }
    co_return std::optional<QString>();
}

QCoro::Task<std::optional<QString>> STTSessionService::refreshWebSocketStats(const std::shared_ptr<STTSession>& session)
{
    const std::shared_ptr<STTSession> held = session;
    auto* hooks = cloudHooksOf(held);
    if (!hooks)
        co_return std::optional<QString>();
    const STTWebSocketStats stats = co_await hooks->webSocketStats();
    m_lastWebSocketStats = stats;
    co_return stats.cloudSessionId;
}

void STTSessionService::recordFinishTimeout(std::int64_t timeoutMs)
{
    const QString provider = m_activeSession ? m_activeSession->providerName() : currentProviderName();
    const QString mode = modeText(m_lastSessionMode ? m_lastSessionMode : m_mode);
    if (m_configuration.observability)
        m_configuration.observability->finishTimeout(m_configuration.sessionId, provider, mode, timeoutMs);
}

void STTSessionService::captureScreenContextTelemetry()
{
    auto* hooks = cloudHooksOf(m_configuration.bundle.onlineSession);
    if (!hooks)
        return;
    auto observability = m_configuration.observability;
    const QUuid sessionId = m_configuration.sessionId;
    hooks->setScreenContextReporter([observability, sessionId](ScreenContextCaptureReport report) {
        if (observability)
            observability->screenContextCaptured(sessionId, std::move(report));
    });
}

void STTSessionService::startVadActivityForwarding()
{
    auto* hooks = cloudHooksOf(m_configuration.bundle.onlineSession);
    if (!hooks || m_vadActivityFinished)
        return;
    auto events = std::make_shared<fdn::AsyncStream<VadActivityEvent>>(hooks->vadActivityStream());
    std::weak_ptr<STTSessionService> weak = weak_from_this();
    auto forward = [weak, events](std::stop_token token) -> QCoro::Task<void> {
        auto relay = [](STTSessionService& self, const VadActivityEvent& event) {
            if (!self.m_vadActivityFinished)
                self.m_vadActivity.yield(event);
        };
        co_await fdn::forEachWhileAlive(weak, std::move(*events), token, relay);
    };
    m_vadActivityDrainTask.replace(fdn::mainExecutor(), std::move(forward));
}

void STTSessionService::finishVadActivityForwarding()
{
    if (m_vadActivityFinished)
        return;
    m_vadActivityFinished = true;
    m_vadActivityDrainTask.cancel();
    m_vadActivity.finish();
}

QCoro::Task<void> STTSessionService::recordingDidStop()
{
    const std::shared_ptr<STTSession> online = m_configuration.bundle.onlineSession;
    if (!online)
        co_return;
    std::optional<QString> failure;
    try {
        co_await online->recordingDidStop();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure)
        logger().warning(QStringLiteral("Recording-stopped notice failed: ") + *failure);
}

QCoro::Task<std::optional<double>> STTSessionService::screenContextCaptureDuration()
{
    const auto* hooks = cloudHooksOf(m_configuration.bundle.onlineSession);
    if (!hooks)
        co_return std::nullopt;
    co_return hooks->screenContextCaptureDuration();
}

} // namespace vorela
