#include "Dictation/Results/Retry/dictation_retry_service.h"

#include "DictationSession/session_values.h"
#include "DictationLanguageCatalog/dictation_language_catalog.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

namespace vorela {

namespace {

using DictationFlow::DictationEngine;
using Kind = DictationRetryOutcome::Kind;

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString engineName(DictationEngine engine)
{
    return engine == DictationEngine::parakeetMultilingual ? QStringLiteral("Vorela On Device")
                                                           : QStringLiteral("Vorela Cloud");
}

DictationIdleContext transcriptionFailed()
{
    return DictationIdleContext::error(DictationError::transcriptionFailed);
}

DictationRetryOutcome outcome(Kind kind, DictationIdleContext context)
{
    return DictationRetryOutcome{kind, context, QString(), nullptr};
}

QString errorText(const std::exception_ptr& error)
{
    return SessionErrorValue(error).text();
}

QString duplicateLine(const QUuid& id)
{
    return QStringLiteral("retryTranscription: already in flight for ") + uuidText(id)
        + QStringLiteral(" - ignoring duplicate request");
}

QString startingLine(const QUuid& id, DictationEngine engine, std::size_t chunks)
{
    return QStringLiteral("retryTranscription: starting | sessionId=") + uuidText(id) + QStringLiteral(" engine=")
        + engineName(engine) + QStringLiteral(" chunks=") + QString::number(chunks);
}

QString succeededLine(const RetryTranscript& transcript, const QString& text, qint64 durationMs)
{
    return QStringLiteral("retryTranscription: succeeded | source=") + transcript.resolvedSource
        + QStringLiteral(" chars=") + QString::number(perceivedCharacterCount(text)) + QStringLiteral(" durationMs=")
        + QString::number(durationMs);
}

QString withId(const char* prefix, const QUuid& id)
{
    return QString::fromLatin1(prefix) + uuidText(id);
}

QString withNumber(const char* prefix, qint64 number)
{
    return QString::fromLatin1(prefix) + QString::number(number);
}

QString failedLine(const std::exception_ptr& error)
{
    return QStringLiteral("retryTranscription: failed: ") + errorText(error);
}

} // namespace

DictationRetryService::DictationRetryService(DictationRetryServiceDependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.sessionStorage)
        m_deps.sessionStorage = std::make_shared<NoOpDictationSessionStorage>();
    if (!m_deps.userCheck)
        m_deps.userCheck = std::make_shared<SignedInUserCheck>(m_deps.authIntegration);
    if (!m_deps.failureCategory)
        m_deps.failureCategory = [](std::exception_ptr) { return QStringLiteral("unknown"); };
    if (!m_deps.clock)
        m_deps.clock = &fdn::defaultClock();
}

bool DictationRetryService::ownerStillSignedIn() const
{
    return signedInUserId(*m_deps.authIntegration) == m_deps.ownerUserId;
}

qint64 DictationRetryService::elapsedMs(const QDateTime& start) const
{
    return start.msecsTo(m_deps.clock->wallNow());
}

DictationRetryOutcome DictationRetryService::abandon(const QUuid& sessionId)
{
    m_inFlight.remove(sessionId);
    return outcome(Kind::retriesExhausted, DictationIdleContext::clean());
}

DictationRetryOutcome DictationRetryService::finishWith(const QUuid& sessionId, DictationRetryOutcome result)
{
    m_inFlight.remove(sessionId);
    return result;
}

void DictationRetryService::reportPipelineError(const QUuid& sessionId, DictationActivationMode mode,
                                                const QString& code, const QString& message,
                                                std::optional<double> durationSeconds) const
{
    if (!m_deps.eventTracker)
        return;
    DictationPipelineErrorReport report;
    report.stage = QStringLiteral("retry");
    report.code = code;
    report.message = message;
    report.sessionIdText = uuidText(sessionId);
    report.mode = mode;
    report.durationSeconds = durationSeconds;
    report.scopeSessionId = sessionId;
    m_deps.eventTracker->trackPipelineError(report);
}

DictationRetryOutcome DictationRetryService::failed(const QUuid& sessionId, DictationActivationMode mode,
                                                    DictationEngine engine, const QDateTime& start,
                                                    std::exception_ptr error, bool afterFetch)
{
    if (fdn::isCancellation(error))
        return abandon(sessionId);
    const qint64 durationMs = elapsedMs(start);
    m_logger.error(failedLine(error));
    if (afterFetch && m_deps.eventTracker)
        m_deps.eventTracker->trackRetryFailed(mode, engineName(engine), durationMs, 1, 0, 0, false,
                                              dynamicTypeName(error), error, sessionId);
    reportPipelineError(sessionId, mode, m_deps.failureCategory(error), cutText(errorText(error), 200),
                        static_cast<double>(durationMs) / 1000.0);
    return finishWith(sessionId, DictationRetryOutcome{Kind::failed, transcriptionFailed(), QString(), error});
}

QCoro::Task<DictationRetryOutcome> DictationRetryService::retry(QUuid sessionId, DictationActivationMode mode,
                                                                std::stop_token stop)
{
    if (m_inFlight.contains(sessionId)) {
        m_logger.info(duplicateLine(sessionId));
        co_return outcome(Kind::retriesExhausted, DictationIdleContext::clean());
    }
    m_inFlight.insert(sessionId);
    const QDateTime start = m_deps.clock->wallNow();

    const bool settingsActive = co_await m_deps.authIntegration->waitForUserSettings(m_deps.ownerUserId, stop);
    if (!settingsActive || stop.stop_requested() || !ownerStillSignedIn())
        co_return abandon(sessionId);

    std::optional<DictationSession> session;
    auto loadSessionCall = [&] { return m_deps.sessionStorage->loadSession(sessionId); };
    auto loadSessionAttempt = co_await fdn::attempt(loadSessionCall);
    std::exception_ptr storeError = std::move(loadSessionAttempt).into(session);
    if (storeError)
        co_return failed(sessionId, mode, DictationEngine::vorelaCloud, start, storeError, false);
    if (!session) {
        m_logger.error(withId("retryTranscription: session not found for ", sessionId));
        reportPipelineError(sessionId, mode, QStringLiteral("session_not_found"), QStringLiteral("Session not found"),
                            std::nullopt);
        co_return finishWith(sessionId, outcome(Kind::sessionNotFound, transcriptionFailed()));
    }
    if (stop.stop_requested())
        co_return abandon(sessionId);

    const std::shared_ptr<UserPreferencesInteractor> preferences = m_deps.authIntegration->preferencesInteractor();
    const std::shared_ptr<DictationUserSettings> settings = preferences ? preferences->dictation() : nullptr;
    if (!settings)
        co_return abandon(sessionId);
    const DictationEngine engine = co_await settings->engine->currentValue();
    const bool privacyMode = co_await settings->privacyMode->currentValue();
    const std::vector<QString> storedCodes = co_await settings->selectedLanguageCodes->currentValue();
    const QStringList languageCodes = DictationLanguageCatalog::normalizeCodes(
        QStringList(storedCodes.begin(), storedCodes.end()));
    if (stop.stop_requested() || !ownerStillSignedIn())
        co_return abandon(sessionId);

    RetryPipelineResult result;
    std::exception_ptr error;
    const std::vector<DictationChunkInfo> chunks = RetryTranscriptionEngine::chunkInfos(*session);
    if (chunks.empty()) {
        result.kind = RetryPipelineResult::Kind::noAudioChunks;
    } else {
        RetryTranscriptionInput input;
        input.session = *session;
        input.chunks = chunks;
        try {
            if (stop.stop_requested())
                throw fdn::CancellationError();
            const bool speech = co_await m_deps.engine->containsSpeech(input);
            if (!speech) {
                result.kind = RetryPipelineResult::Kind::noSpeech;
                result.input = input;
            } else {
                if (stop.stop_requested())
                    throw fdn::CancellationError();
                m_deps.userCheck->ensureCurrentUser(m_deps.ownerUserId);
                m_logger.info(startingLine(sessionId, engine, input.chunks.size()));
                if (m_deps.eventTracker)
                    m_deps.eventTracker->trackRetryTranscription(mode, engine == DictationEngine::parakeetMultilingual,
                                                                 1, static_cast<qint64>(input.chunks.size()),
                                                                 input.audioDurationMs(), sessionId);
                const std::optional<RetryTranscript> transcript = co_await m_deps.engine->transcribe(
                    input, engine, languageCodes, strategyName, privacyMode, m_deps.ownerUserId, stop);
                if (stop.stop_requested())
                    throw fdn::CancellationError();
                result = RetryPipelineResult::afterTranscription(transcript, input);
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error)
        co_return failed(sessionId, mode, engine, start, error, true);

    const qint64 durationMs = elapsedMs(start);
    if (stop.stop_requested() || !ownerStillSignedIn())
        co_return abandon(sessionId);

    switch (result.kind) {
    case RetryPipelineResult::Kind::noSpeech: {
        m_logger.info(withId("retryTranscription: gate fired - no speech in saved audio | sessionId=", sessionId));
        if (m_deps.eventTracker)
            m_deps.eventTracker->trackRetrySkipped(mode, engine == DictationEngine::parakeetMultilingual,
                                                   static_cast<qint64>(result.input->chunks.size()),
                                                   result.input->audioDurationMs(), sessionId);
        co_return finishWith(sessionId, outcome(Kind::nothingToTranscribe, DictationIdleContext::clean()));
    }
    case RetryPipelineResult::Kind::noAudioChunks: {
        m_logger.warning(withId("retryTranscription: no audio chunks available for session ", sessionId));
        reportPipelineError(sessionId, mode, QStringLiteral("no_chunks"), QStringLiteral("No audio chunks available"),
                            std::nullopt);
        co_return finishWith(sessionId, outcome(Kind::noAudioChunks, transcriptionFailed()));
    }
    case RetryPipelineResult::Kind::exhausted: {
        m_logger.warning(withNumber("retryTranscription: all attempts exhausted | durationMs=", durationMs));
        if (m_deps.eventTracker) {
            const QString name = engineName(engine);
            const QString exhausted = QStringLiteral("retry_exhausted");
            m_deps.eventTracker->trackRetryFailed(mode, name, durationMs, 2,
                                                  static_cast<qint64>(result.input->chunks.size()),
                                                  result.input->audioDurationMs(), true, exhausted, nullptr, sessionId);
            m_deps.eventTracker->trackDictationFailed(exhausted, nullptr, sessionId, mode, name, durationMs);
        }
        co_return finishWith(sessionId, outcome(Kind::retriesExhausted, transcriptionFailed()));
    }
    case RetryPipelineResult::Kind::transcribed:
        break;
    }

    m_logger.info(succeededLine(*result.transcript, result.text, durationMs));
    if (m_deps.eventTracker)
        m_deps.eventTracker->trackRetrySucceeded(mode, engineName(engine), durationMs,
                                                 result.transcript->resolvedSource, result.transcript->usedFallback,
                                                 sessionId);
    const bool autoCopy = co_await settings->autoCopy->currentValue();
    if (stop.stop_requested() || !ownerStillSignedIn())
        co_return abandon(sessionId);
    // Said to be copied only where the clipboard holds it: otherwise it is offered to copy.
    const bool copied = m_deps.clipboard ? co_await m_deps.clipboard->copyIfEnabledAndHeld(result.text, autoCopy)
                                         : false;
    DictationRetryOutcome success{
        Kind::success, copied ? DictationIdleContext::clipboardFallback() : DictationIdleContext::copyOffer(),
        result.text, nullptr};
    co_return finishWith(sessionId, success);
}

} // namespace vorela
