#pragma once
// Transcribes the saved audio of one stored dictation session again for the user it was made for
// (its owner) and says how that went. It never inserts the text and never writes the stored
// session: on success it copies the text when the owner's auto-copy is on, and the outcome's idle
// context tells the dictation state which of the two happened. One retry per session at a time;
// work for an owner who is no longer signed in is dropped silently. Main thread; never fails.

#include "Dictation/Results/Retry/retry_transcription_engine.h"

#include "Database/DictationSessions/dictation_session_storage.h"
#include "Dictation/Contracts/Results/current_user_ensuring.h"
#include "DictationSession/dictation_state.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Settings/current_user_observing_service.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

struct DictationRetryOutcome
{
    enum class Kind { success, sessionNotFound, noAudioChunks, retriesExhausted, nothingToTranscribe, failed };
    Kind kind = Kind::retriesExhausted;
    DictationIdleContext idleContext = DictationIdleContext::clean();
    // `success`: the text.
    QString text;
    // `failed`: the error.
    std::exception_ptr underlying;
};

struct DictationRetryServiceDependencies
{
    // A store that finds nothing when the user has none.
    std::shared_ptr<DictationSessionStorage> sessionStorage{};
    std::shared_ptr<RetryTranscriptionEngine> engine{};
    std::shared_ptr<DictationClipboardHandling> clipboard{};
    std::shared_ptr<DictationEventTracking> eventTracker{};
    // The owner's settings and who is signed in.
    std::shared_ptr<CurrentUserObservingService> authIntegration{};
    // Over `authIntegration` when not given.
    std::shared_ptr<CurrentUserEnsuring> userCheck{};
    // Absent when nobody was signed in.
    std::optional<QString> ownerUserId{};
    // "failureCategory" of an error for the pipeline error report.
    std::function<QString(std::exception_ptr)> failureCategory{};
    const fdn::Clock* clock = &fdn::defaultClock();
};

class DictationRetryService
{
public:
    static inline const QString strategyName = QStringLiteral("dictation_retry");

    explicit DictationRetryService(DictationRetryServiceDependencies dependencies);

    // `activationMode` only feeds the reports' capture mode. A fired `stop` abandons the retry.
    QCoro::Task<DictationRetryOutcome> retry(QUuid sessionId, DictationActivationMode activationMode,
                                             std::stop_token stop = {});

    const std::optional<QString>& ownerUserId() const { return m_deps.ownerUserId; }
    bool isInFlight(const QUuid& sessionId) const { return m_inFlight.contains(sessionId); }

private:
    bool ownerStillSignedIn() const;
    qint64 elapsedMs(const QDateTime& start) const;
    void reportPipelineError(const QUuid& sessionId, DictationActivationMode mode, const QString& code,
                             const QString& message, std::optional<double> durationSeconds) const;
    DictationRetryOutcome failed(const QUuid& sessionId, DictationActivationMode mode,
                                 DictationFlow::DictationEngine engine, const QDateTime& start,
                                 std::exception_ptr error, bool afterFetch);
    DictationRetryOutcome abandon(const QUuid& sessionId);
    DictationRetryOutcome finishWith(const QUuid& sessionId, DictationRetryOutcome outcome);

    DictationRetryServiceDependencies m_deps;
    QSet<QUuid> m_inFlight;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.DictationRetryService")};
};

} // namespace vorela
