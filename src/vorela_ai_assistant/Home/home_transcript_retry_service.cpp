#include "Home/home_transcript_retry_service.h"

#include "Database/DictationSessions/home_session_conversion.h"
#include "Dictation/Contracts/Results/current_user_ensuring.h"
#include "DictationSession/dictation_session.h"
#include "DictationLanguageCatalog/dictation_language_catalog.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/errors.h"

namespace vorela {

namespace {

using HomeFlow::HomeDictationSession;
using HomeFlow::HomeServiceError;

const QString anonymous = QStringLiteral("anonymous");

// The retry's end when the signed-in account changed under it or its settings never came.
class RetryCancelled final : public fdn::CancellationError
{
public:
    const char* what() const noexcept override
    {
        return "The retry was cancelled: the signed-in account changed before it finished.";
    }
};

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

HomeServiceError coded(const char* text)
{
    return HomeServiceError::retryFailed(QString::fromLatin1(text));
}

// Leaves the in-flight set on every way out of a retry.
class InFlightEntry
{
public:
    InFlightEntry(QSet<QUuid>& set, QUuid id) : m_set(set), m_id(id) { m_set.insert(m_id); }
    ~InFlightEntry() { m_set.remove(m_id); }
    InFlightEntry(const InFlightEntry&) = delete;
    InFlightEntry& operator=(const InFlightEntry&) = delete;

private:
    QSet<QUuid>& m_set;
    QUuid m_id;
};

} // namespace

HomeTranscriptRetryService::HomeTranscriptRetryService(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

HomeTranscriptRetryService::CacheUpsert HomeTranscriptRetryService::upsertInto(std::shared_ptr<HomeSessionCache> cache)
{
    return [cache](HomeDictationSession session, QString userKey) {
        return cache->upsertSession(std::move(session), std::move(userKey));
    };
}

void HomeTranscriptRetryService::ensureSameUser(const std::optional<QString>& expectedUserId) const
{
    if (signedInUserId(*m_deps.authIntegration) != expectedUserId)
        throw RetryCancelled();
}

QCoro::Task<HomeDictationSession> HomeTranscriptRetryService::retryTranscript(QUuid sessionId)
{
    if (m_inFlight.contains(sessionId)) {
        m_logger.info(QStringLiteral("Retry transcript: already in flight for ") + uuidText(sessionId)
                      + QStringLiteral(" - rejecting duplicate request"));
        throw coded("retry_in_progress: A retry is already running for this session.");
    }
    const InFlightEntry entry(m_inFlight, sessionId);
    const std::optional<QString> expectedUserId = signedInUserId(*m_deps.authIntegration);
    try {
        co_return co_await run(sessionId, expectedUserId);
    } catch (const HomeServiceError&) {
        throw;
    } catch (...) {
        const QString description = DatabaseKit::errorDescription(std::current_exception());
        m_logger.error(QStringLiteral("Retry transcript failed: ") + description);
        throw HomeServiceError::retryFailed(description);
    }
}

QCoro::Task<HomeDictationSession> HomeTranscriptRetryService::run(QUuid sessionId,
                                                                  std::optional<QString> expectedUserId)
{
    const QString userKey = expectedUserId.value_or(anonymous);
    const bool settingsReady = co_await m_deps.authIntegration->waitForUserSettings(expectedUserId);
    if (!settingsReady)
        throw RetryCancelled();
    ensureSameUser(expectedUserId);

    const DatabaseAccessor::DatabasePtr database = co_await m_deps.databaseAccessor->database(userKey);
    const auto store = co_await database->store<DictationSession>();
    const std::optional<DictationSession> stored = co_await store->fetch(sessionId);
    if (!stored)
        throw coded("session_not_found: Session not found.");

    const std::shared_ptr<UserPreferencesInteractor> preferences = m_deps.authIntegration->preferencesInteractor();
    const std::shared_ptr<DictationUserSettings> settings = preferences ? preferences->dictation() : nullptr;
    if (!settings)
        throw RetryCancelled();
    const DictationFlow::DictationEngine engine = co_await settings->engine->currentValue();
    const bool privacyMode = co_await settings->privacyMode->currentValue();
    const std::vector<QString> storedCodes = co_await settings->selectedLanguageCodes->currentValue();
    const QStringList languageCodes = DictationLanguageCatalog::normalizeCodes(
        QStringList(storedCodes.begin(), storedCodes.end()));
    ensureSameUser(expectedUserId);

    RetryPipelineResult result;
    std::vector<DictationChunkInfo> chunks = RetryTranscriptionEngine::chunkInfos(*stored);
    if (!chunks.empty()) {
        RetryTranscriptionInput input;
        input.session = *stored;
        input.chunks = std::move(chunks);
        // One loader for the gate and the transcription: each chunk file is read once.
        const bool speech = co_await m_deps.engine->containsSpeech(input);
        if (!speech) {
            result.kind = RetryPipelineResult::Kind::noSpeech;
            result.input = std::move(input);
        } else {
            ensureSameUser(expectedUserId);
            const QString strategy = strategyName;
            const std::optional<RetryTranscript> transcript = co_await m_deps.engine->transcribe(
                input, engine, languageCodes, strategy, privacyMode, expectedUserId);
            result = RetryPipelineResult::afterTranscription(transcript, std::move(input));
        }
    }
    ensureSameUser(expectedUserId);

    switch (result.kind) {
    case RetryPipelineResult::Kind::transcribed: {
        DictationSession updated = stored->completed(result.text);
        // The row names what heard the new text, as a dictation's row does.
        if (result.transcript)
            updated.usedSTTEngine = result.transcript->resolvedSource;
        co_await store->upsert(updated);
        ensureSameUser(expectedUserId);
        HomeDictationSession home = HomeSessionServiceAdapter::makeHomeDictationSession(updated, userKey);
        const HomeDictationSession refreshed = home;
        co_await m_deps.cacheUpsert(std::move(home), userKey);
        ensureSameUser(expectedUserId);
        m_logger.info(QStringLiteral("Retry transcript succeeded for session ") + uuidText(sessionId));
        co_return refreshed;
    }
    case RetryPipelineResult::Kind::noSpeech: {
        HomeDictationSession home = HomeSessionServiceAdapter::makeHomeDictationSession(*stored, userKey)
                                        .withTranscriptionState(HomeFlow::HomeTranscriptionState::emptyText);
        const HomeDictationSession answer = home;
        co_await m_deps.cacheUpsert(std::move(home), userKey);
        ensureSameUser(expectedUserId);
        m_logger.info(QStringLiteral("Retry gate: no speech in saved audio for session ") + uuidText(sessionId)
                      + QStringLiteral(" - returning emptyText without server retry"));
        co_return answer;
    }
    case RetryPipelineResult::Kind::exhausted:
        throw coded("retries_exhausted: Retry produced no transcript from the saved audio.");
    case RetryPipelineResult::Kind::noAudioChunks:
        break;
    }
    throw coded("no_audio_chunks: No saved audio chunks are available for retry.");
}

} // namespace vorela
