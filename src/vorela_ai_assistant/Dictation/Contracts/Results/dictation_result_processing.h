#pragma once
// Finishing a dictation once recording and speech to text have ended and the manager has
// inserted the text (or not): delivery, clipboard, statistics, reports. The stop path picks the
// operation: the empty one when the trimmed final text is empty, the successful one otherwise.
// Main thread; neither operation fails.

#include "Dictation/Contracts/Results/dictation_outcome.h"
#include "DictationSession/dictation_state.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Settings/one_time_actions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorela {

class DictationSessionManaging;
struct StopRecordingResult;

struct SuccessfulTranscription
{
    // Untrimmed; never blank.
    QString finalText;
    std::shared_ptr<const StopRecordingResult> result;
    // For the purge, the insertion-app record and the session identifier.
    std::shared_ptr<DictationSessionManaging> manager;
    std::optional<QDateTime> sessionStartTime{};
    // Reported as "dictation_session_id".
    QString sessionId;
    bool autoCopyEnabled = false;
    DictationActivationMode activationMode = DictationActivationMode::hold;
    std::optional<DictationFlow::DictationEngine> cachedEngine{};
    // The idle context the stop path proposes.
    DictationIdleContext stopContext = DictationIdleContext::clean();
    QString contentLanguage;
    std::optional<OnboardingDemoContext> onboardingContext{};
    std::optional<QUuid> observabilitySessionId{};
};

struct EmptyTranscriptionInput
{
    std::shared_ptr<const StopRecordingResult> result;
    std::shared_ptr<DictationSessionManaging> manager;
    DictationIdleContext stopContext = DictationIdleContext::clean();
    // The observability session id as text and as UUID.
    std::optional<QString> observabilitySessionIdText{};
    std::optional<QUuid> observabilitySessionId{};
    DictationActivationMode activationMode = DictationActivationMode::hold;
    std::optional<DictationFlow::DictationEngine> cachedEngine{};
    std::optional<QString> activeAppName{};
    std::optional<QString> activeAppBundleId{};
    // Absent without a start time.
    std::optional<double> secondsSinceSessionStart{};
};

class DictationResultProcessing
{
public:
    virtual ~DictationResultProcessing() = default;

    // Always a success outcome.
    virtual QCoro::Task<DictationOutcome> processSuccessfulTranscription(SuccessfulTranscription input) = 0;
    virtual QCoro::Task<DictationOutcome> processEmptyTranscription(EmptyTranscriptionInput input) = 0;
};

} // namespace vorela
