#pragma once

// Home's "retry" on a stored dictation: transcribes its saved audio again for the user signed in
// when the retry began, stores the new text with the engine that heard it, refreshes that user's
// Home cache entry and answers the refreshed record. Saved audio without speech answers an
// empty-text record and starts no speech-to-text. Every failure is retryFailed, its text led by a
// stable code. One retry per session at a time. Main thread.

#include "Home/home_timeline_service_adapter.h"

#include "Database/database_accessor.h"
#include "Dictation/Results/Retry/retry_transcription_engine.h"
#include "Settings/current_user_observing_service.h"

#include "HomeFlow/home_session_records.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

namespace vorela {

class HomeTranscriptRetryService final : public HomeTranscriptRetrying
{
public:
    using CacheUpsert = std::function<QCoro::Task<void>(HomeFlow::HomeDictationSession, QString userKey)>;

    struct Dependencies
    {
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<CurrentUserObservingService> authIntegration;
        std::shared_ptr<RetryTranscriptionEngine> engine;
        CacheUpsert cacheUpsert;
    };

    static inline const QString strategyName = QStringLiteral("home_retry");

    explicit HomeTranscriptRetryService(Dependencies dependencies);

    // An upsert into `cache` that resumes on the main thread.
    static CacheUpsert upsertInto(std::shared_ptr<HomeSessionCache> cache);

    QCoro::Task<HomeFlow::HomeDictationSession> retryTranscript(QUuid sessionId) override;

    bool isInFlight(const QUuid& sessionId) const { return m_inFlight.contains(sessionId); }

private:
    QCoro::Task<HomeFlow::HomeDictationSession> run(QUuid sessionId, std::optional<QString> expectedUserId);
    void ensureSameUser(const std::optional<QString>& expectedUserId) const;

    Dependencies m_deps;
    QSet<QUuid> m_inFlight;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.HomeTranscriptRetryService")};
};

} // namespace vorela
