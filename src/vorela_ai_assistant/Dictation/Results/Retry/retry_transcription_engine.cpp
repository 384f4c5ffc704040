#include "Dictation/Results/Retry/retry_transcription_engine.h"

#include "Dictation/Results/Retry/retry_finish_gate_p.h"

#include "DictationSession/session_values.h"
#include "Network/offline_only_network_monitor.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/task.h"
#include "Foundation/user_perceived_characters.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorela {

using retry_detail::RetryFinishGate;
using retry_detail::RetryFinishOutcome;

namespace {

using DictationFlow::DictationEngine;

bool onDevice(DictationEngine engine)
{
    return engine == DictationEngine::parakeetMultilingual;
}

QString engineName(DictationEngine engine)
{
    return onDevice(engine) ? QStringLiteral("Vorela On Device") : QStringLiteral("Vorela Cloud");
}

// Broken links count as entries: only the stored path is tested.
bool entryExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString describe(const std::exception_ptr& error)
{
    return SessionErrorValue(error).text();
}

QString noSpeechLine(const QStringList& entries)
{
    return QStringLiteral("retry gate: no speech in saved audio - skipping server retry | chunks=[")
        + entries.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QString textLengthLine(const char* prefix, const QString& text)
{
    return QString::fromLatin1(prefix) + QStringLiteral(" | textLength=")
        + QString::number(perceivedCharacterCount(text));
}

QString primaryFailedLine(const std::exception_ptr& error)
{
    return QStringLiteral("retry transcription: primary attempt failed: ") + describe(error);
}

QString timedOutLine(qint64 timeoutMs)
{
    return QStringLiteral("retry transcription: STT finish timed out (") + QString::number(timeoutMs)
        + QStringLiteral("ms)");
}

CloudSTTSessionConfiguration cloudConfiguration(const std::shared_ptr<CurrentUserObservingService>& auth,
                                                const DictionaryContextSnapshot& snapshot,
                                                const QStringList& languageCodes, bool privacyMode,
                                                const std::optional<QString>& expectedUserId)
{
    CloudSTTSessionConfiguration configuration;
    // Tokens only while the user the retry runs for is signed in.
    configuration.tokenProvider = [auth, expectedUserId](std::stop_token stop) {
        return auth->fetchIdToken(expectedUserId, std::move(stop));
    };
    configuration.userDictionaryContext = snapshot;
    configuration.languageCodes = languageCodes;
    configuration.privacyMode = privacyMode;
    configuration.useBackendVAD = false;
    configuration.loggerLabel = QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession");
    return configuration;
}

STTServiceMakingConfiguration serviceConfiguration(const DictationSessionFactoryServices& services,
                                                   std::shared_ptr<STTSession> cloudSession,
                                                   std::shared_ptr<STTSession> offlineSession,
                                                   const DictionaryContextSnapshot& snapshot, const QUuid& sessionId,
                                                   DictationEngine engine, const QString& strategyName)
{
    STTServiceMakingConfiguration configuration;
    configuration.bundle = STTServiceBundle{std::move(cloudSession), std::move(offlineSession)};
    if (onDevice(engine))
        configuration.networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
    else
        configuration.networkMonitor = services.networkMonitor;
    configuration.preferOnline = !onDevice(engine);
    configuration.useBackendVAD = false;
    configuration.transportSendTimeout = std::chrono::seconds(5);
    configuration.userDictionaryContext = snapshot;
    configuration.formattingContext = std::nullopt;
    configuration.sessionId = sessionId;
    configuration.engineName = engineName(engine);
    configuration.strategyName = strategyName;
    configuration.observability = services.dictationSTTObservability;
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    configuration.fallbackEngine = STTFallbackEngineConfiguration{
        configuration.bundle, configuration.sessionId, configuration.observability, configuration.terminalErrorTracker};
    return configuration;
}

// What heard the text, as a dictation's row names it: the service's session (the on-device one
// when the cloud could not be reached or refused), or `asked` when the service names none.
QString answeringSource(const STTSessionServicing& service, const QString& asked)
{
    const QString name = service.lastSessionSourceName();
    if (name.isEmpty() || name == QStringLiteral("Unknown"))
        return asked;
    return name;
}

// Asks the service to cancel without waiting for it.
void requestCancel(const std::shared_ptr<STTSessionServicing>& service)
{
    fdn::spawn(fdn::mainExecutor(), [service]() -> QCoro::Task<void> { co_await service->cancel(); });
}

} // namespace

qsizetype perceivedCharacterCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

QByteArray RetryAudioLoader::audioData(const DictationChunkInfo& chunk)
{
    const QString path = chunk.audioFilePath.value_or(QString());
    if (const auto cached = m_cache.find(path); cached != m_cache.end())
        return cached->second;
    QByteArray bytes;
    QFile file(path);
    ++m_fileReads;
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            bytes.clear();
    }
    m_cache.emplace(path, bytes);
    return bytes;
}

qint64 RetryTranscriptionInput::audioDurationMs() const
{
    double seconds = 0;
    for (const DictationChunkInfo& chunk : chunks)
        seconds += chunk.endTime - chunk.startTime;
    const double milliseconds = std::trunc(seconds * 1000.0);
    // Stored times are the recorder's; a corrupt row must not make an undefined conversion.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) >= 9.0e18)
        return 0;
    return static_cast<qint64>(milliseconds);
}

RetryTranscriptionEngine::RetryTranscriptionEngine(std::shared_ptr<EmptyTranscriptionClassifying> speechClassifier,
                                                   DictationSessionFactoryServices services,
                                                   std::shared_ptr<STTSessionServicing> sttServiceOverride,
                                                   fdn::Clock& clock)
    : m_speechClassifier(std::move(speechClassifier))
    , m_services(std::move(services))
    , m_sttServiceOverride(std::move(sttServiceOverride))
    , m_clock(&clock)
{
}

std::vector<DictationChunkInfo> RetryTranscriptionEngine::chunkInfos(const DictationSession& session)
{
    const double sampleRate = session.sampleRate.value_or(defaultSampleRate);
    const qint64 channels = session.channels.value_or(defaultChannels);
    std::vector<DictationSession::Chunk> stored(session.chunks.begin(), session.chunks.end());
    std::stable_sort(stored.begin(), stored.end(),
                     [](const DictationSession::Chunk& a, const DictationSession::Chunk& b) {
        return a.index < b.index;
    });
    std::vector<DictationChunkInfo> infos;
    for (const DictationSession::Chunk& chunk : stored) {
        if (!entryExists(chunk.audioFilePath))
            continue;
        DictationChunkInfo info;
        info.chunkId = chunk.id;
        info.index = chunk.index;
        info.audioFilePath = chunk.audioFilePath;
        info.startTime = chunk.startTime;
        info.endTime = chunk.endTime;
        info.sampleRate = sampleRate;
        info.channels = channels;
        infos.push_back(std::move(info));
    }
    // A finished dictation keeps its whole recording alone, and one whose chunks the disk could
    // not all take has every word there too.
    const bool everyChunk = !infos.empty() && infos.size() == stored.size();
    if (everyChunk || !session.audioFilePath || !entryExists(*session.audioFilePath))
        return infos;
    double endTime = session.duration.value_or(0);
    for (const DictationSession::Chunk& chunk : stored)
        endTime = std::max(endTime, chunk.endTime);
    DictationChunkInfo whole;
    whole.chunkId = session.id;
    whole.index = 0;
    whole.audioFilePath = *session.audioFilePath;
    whole.startTime = 0;
    whole.endTime = endTime;
    whole.sampleRate = sampleRate;
    whole.channels = channels;
    return {whole};
}

QCoro::Task<bool> RetryTranscriptionEngine::containsSpeech(RetryTranscriptionInput input)
{
    QStringList entries;
    for (const DictationChunkInfo& chunk : input.chunks) {
        const QByteArray audio = input.audioLoader->audioData(chunk);
        const EmptyTranscriptionVerdict verdict = co_await m_speechClassifier->classify(
            audio, chunk.sampleRate, static_cast<int>(chunk.channels));
        entries.append(QString::number(chunk.index) + QLatin1Char(':') + reason(verdict));
        if (verdict == EmptyTranscriptionVerdict::speechPresent)
            co_return true;
    }
    m_logger.info(noSpeechLine(entries));
    co_return false;
}

QCoro::Task<std::shared_ptr<STTSessionServicing>> RetryTranscriptionEngine::buildService(
    const RetryTranscriptionInput& input, DictationEngine engine, QStringList languageCodes, QString strategyName,
    bool privacyMode, std::optional<QString> expectedUserId)
{
    std::shared_ptr<STTSession> offlineSession;
    if (onDevice(engine))
        offlineSession = co_await m_services.offlineSessionProvider->forStrategy(OfflineSTTStrategy::parakeet,
                                                                                 languageCodes);
    else
        offlineSession = co_await m_services.offlineSessionProvider->makePreferredSession(languageCodes);

    DictionaryContextSnapshot snapshot;
    if (m_services.dictionarySnapshotProvider)
        snapshot = co_await m_services.dictionarySnapshotProvider->makeDictionarySnapshot(expectedUserId);

    const CloudSTTSession cloudSession = m_services.sttServiceMaker->makeCloudSession(
        cloudConfiguration(m_services.authIntegration, snapshot, languageCodes, privacyMode, expectedUserId));
    std::shared_ptr<STTSessionServicing> service = m_services.sttServiceMaker->makeService(serviceConfiguration(
        m_services, cloudSession.session, offlineSession, snapshot, input.session.id, engine, strategyName));
    co_return service;
}

QCoro::Task<std::optional<QString>> RetryTranscriptionEngine::finishWithTimeout(
    std::shared_ptr<STTSessionServicing> sttService, qint64 timeoutMs)
{
    const RetryFinishGate gate;
    auto finishBody = [gate, sttService]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        QString text;
        auto finishCall = [&] { return sttService->finish(); };
        auto finishAttempt = co_await fdn::attempt(finishCall);
        failure = std::move(finishAttempt).into(text);
        gate.resolve(failure ? RetryFinishOutcome::failed(failure) : RetryFinishOutcome::finished(text));
    };
    const fdn::TaskHandle<void> finishTask = fdn::spawn(fdn::mainExecutor(), std::move(finishBody));
    fdn::Clock* clock = m_clock;
    auto timeoutBody = [gate, clock, timeoutMs](std::stop_token stop) -> QCoro::Task<void> {
        auto sleepContinuousCall = [&] { return clock->sleepContinuous(std::chrono::milliseconds(timeoutMs), stop); };
        co_await fdn::attempt(sleepContinuousCall);
        // Also after a cancelled sleep: the gate already holds the finish's outcome then.
        gate.resolve(RetryFinishOutcome::timedOut());
    };
    const fdn::TaskHandle<void> timeoutTask = fdn::spawn(fdn::mainExecutor(), std::move(timeoutBody));

    const RetryFinishOutcome outcome = co_await gate.wait();
    timeoutTask.cancel();
    finishTask.cancel();

    if (outcome.kind == RetryFinishOutcome::Kind::failed)
        std::rethrow_exception(outcome.error);
    if (outcome.kind == RetryFinishOutcome::Kind::finished) {
        std::optional<QString> text = outcome.text;
        co_return text;
    }
    m_logger.warning(timedOutLine(timeoutMs));
    sttService->recordFinishTimeout(timeoutMs);
    co_await sttService->cancel();
    co_return std::nullopt;
}

QCoro::Task<std::optional<RetryTranscript>> RetryTranscriptionEngine::runPrimaryAttempt(
    std::shared_ptr<STTSessionServicing> service, RetryTranscriptionInput input, DictationEngine engine)
{
    co_await service->start();
    for (const DictationChunkInfo& chunk : input.chunks)
        co_await service->processChunk(chunk);
    const std::optional<QString> finalText = co_await finishWithTimeout(service, finishTimeoutMs);
    const QString text = finalText.value_or(QString()).trimmed();
    // A retry's text replaces the row's as the whole recording's: partial text is not that.
    if (text.isEmpty() || service->lastFinishDegradedToPartials())
        co_return std::nullopt;
    m_logger.info(textLengthLine("retry transcription: primary attempt succeeded", text));
    const QString source = answeringSource(*service, engineName(engine));
    co_return RetryTranscript{text, source, false};
}

QCoro::Task<std::optional<RetryTranscript>> RetryTranscriptionEngine::transcribe(
    RetryTranscriptionInput input, DictationEngine engine, QStringList languageCodes, QString strategyName,
    bool privacyMode, std::optional<QString> expectedUserId, std::stop_token stop)
{
    std::shared_ptr<STTSessionServicing> service = m_sttServiceOverride;
    if (!service) {
        auto buildServiceCall = [&] {
            return buildService(input, engine, languageCodes, strategyName, privacyMode, expectedUserId);
        };
        auto buildServiceAttempt = co_await fdn::attempt(buildServiceCall);
        std::exception_ptr buildFailure = std::move(buildServiceAttempt).into(service);
        if (!service) {
            // Without a service there is nothing to fall back on either.
            m_logger.warning(primaryFailedLine(buildFailure));
            co_return std::nullopt;
        }
    }

    std::optional<RetryTranscript> primary;
    std::exception_ptr failure;
    {
        // Runs at once when the task was already cancelled.
        const std::stop_callback cancelOnStop(stop, [service] { requestCancel(service); });
        auto runPrimaryAttemptCall = [&] { return runPrimaryAttempt(service, input, engine); };
        auto runPrimaryAttemptAttempt = co_await fdn::attempt(runPrimaryAttemptCall);
        failure = std::move(runPrimaryAttemptAttempt).into(primary);
    }
    if (primary)
        co_return primary;
    if (failure) {
        m_logger.warning(primaryFailedLine(failure));
        co_await service->cancel();
    } else if (service->lastFinishDegradedToPartials()) {
        m_logger.warning("retry transcription: primary attempt gave partial text only - its final never came");
    } else {
        m_logger.info("retry transcription: primary attempt returned empty text");
    }

    if (stop.stop_requested()) {
        m_logger.info("retry transcription: cancelled - skipping offline fallback");
        co_return std::nullopt;
    }

    std::optional<QString> recovered;
    try {
        recovered = co_await service->recoverOffline(input.chunks);
    } catch (...) {
        recovered.reset();
    }
    const QString text = recovered.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        m_logger.warning("retry transcription: offline fallback returned empty or failed");
        co_return std::nullopt;
    }
    m_logger.info(textLengthLine("retry transcription: offline fallback succeeded", text));
    co_return RetryTranscript{text, QStringLiteral("offline fallback"), true};
}

RetryPipelineResult RetryPipelineResult::afterTranscription(std::optional<RetryTranscript> transcript,
                                                            RetryTranscriptionInput input)
{
    RetryPipelineResult result;
    result.kind = transcript && !transcript->text.isEmpty() ? Kind::transcribed : Kind::exhausted;
    if (result.kind == Kind::transcribed) {
        result.text = transcript->text;
        result.transcript = std::move(transcript);
    }
    result.input = std::move(input);
    return result;
}

} // namespace vorela
