#pragma once
// The dictation orchestrator's gate for retries of stored sessions: a request is taken only while
// no dictation runs, at most one retry task runs, the dictation state shows transcribing while it
// does, and the answer puts the state back to idle with the context it carries. An answer that
// arrives after the user signed out or switched accounts, or after a newer retry or a reset, is
// dropped. One retry service per signed-in user, reused while that user stays. Main thread.

#include "Dictation/Results/Retry/dictation_retry_service.h"

#include "Dictation/Contracts/Results/dictation_retry_orchestrating.h"
#include "Dictation/Contracts/Results/empty_transcription_classifying.h"
#include "DictationSession/session_phase.h"

#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

struct DictationRetryOrchestratorServices
{
    // The given user's stored sessions ("anonymous" without a user); null when none can be opened.
    std::function<QCoro::Task<std::shared_ptr<DictationSessionStorage>>(std::optional<QString>)>
        sessionStorageProvider{};
    std::function<std::shared_ptr<DictationClipboardHandling>()> clipboardProvider{};
    std::shared_ptr<DictationEventTracking> eventTracker{};
    std::shared_ptr<CurrentUserObservingService> authIntegration{};
    std::function<DictationState()> readCurrentState{};
    std::function<SessionPhase()> readCorePhase{};
    std::function<DictationActivationMode()> readActivationMode{};
    std::function<void()> applyTranscribingState{};
    std::function<void(DictationIdleContext)> applyIdle{};
    std::function<void(QString)> setLastTranscription{};
    // Runs one retry; `defaultRetryOperation` unless replaced.
    std::function<QCoro::Task<DictationRetryOutcome>(std::shared_ptr<DictationRetryService>, QUuid,
                                                     DictationActivationMode, std::stop_token)>
        retryOperation{};

    // What each new retry service's engine is built from: a new classifier per engine (the
    // voice-activity one unless replaced), the session factory's services, and for tests a
    // speech-to-text service used in place of a built one.
    std::function<std::shared_ptr<EmptyTranscriptionClassifying>()> makeSpeechClassifier{};
    DictationSessionFactoryServices engineServices{};
    std::shared_ptr<STTSessionServicing> sttServiceOverride{};
    std::function<QString(std::exception_ptr)> failureCategory{};
    fdn::Clock* clock = &fdn::defaultClock();
};

class DictationRetryOrchestrator final : public DictationRetryOrchestrating,
                                         public std::enable_shared_from_this<DictationRetryOrchestrator>
{
public:
    explicit DictationRetryOrchestrator(DictationRetryOrchestratorServices services);
    ~DictationRetryOrchestrator() override;

    QCoro::Task<void> retry(QUuid sessionId) override;
    void reset() override;

    static QCoro::Task<DictationRetryOutcome> defaultRetryOperation(std::shared_ptr<DictationRetryService> service,
                                                                    QUuid sessionId, DictationActivationMode mode,
                                                                    std::stop_token stop);

    bool isRetryRunning() const { return m_currentRetryTaskId.has_value(); }
    // The service kept for the last user, for tests of its reuse.
    std::shared_ptr<DictationRetryService> cachedRetryService() const;

private:
    static QCoro::Task<void> runRetry(std::weak_ptr<DictationRetryOrchestrator> weak, std::optional<QString> userId,
                                      QUuid taskId, QUuid sessionId, std::stop_token stop);
    QCoro::Task<std::shared_ptr<DictationRetryService>> resolveRetryService(std::optional<QString> userId,
                                                                            std::stop_token stop);
    std::optional<QString> signedInUserId() const;
    bool coreIsIdle() const;
    void giveUp(const QUuid& taskId);
    void dropAnswer(const QUuid& taskId);
    void clearIfCurrent(const QUuid& taskId);

    struct CachedService
    {
        std::optional<QString> userId;
        std::shared_ptr<DictationRetryService> service;
    };

    DictationRetryOrchestratorServices m_services;
    std::optional<CachedService> m_retryService;
    fdn::TaskHandle<void> m_currentRetryTask;
    std::optional<QUuid> m_currentRetryTaskId;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.DictationRetryOrchestrator")};
};

} // namespace vorela
