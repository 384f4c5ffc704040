#pragma once
// The record of the dictation being dictated, shared by the orchestrator (its active session) and
// the session's runtime. Main thread.

#include "Dictation/Contracts/Orchestrator/dictation_preference_cache.h"
#include "Foundation/clock.h"
#include "Settings/one_time_actions.h"
#include "Telemetry/Service/app_telemetry.h"
#include "Telemetry/telemetry_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorela {

struct ActiveDictationSession
{
    QUuid id;
    QUuid observabilityId{};
    QDateTime startedAt{};
    bool soundEffectsEnabled = true;
    bool autoCopyEnabled = false;
    bool skipPersistence = false;
    std::optional<QString> initiatingUserId{};
    QString contentLanguage = QStringLiteral("undefined");
    std::optional<OnboardingDemoContext> onboardingContext{};
    // From the previous session's teardown to this session's creation.
    std::optional<fdn::Duration> idleGapBeforeStart{};
    bool didPauseAudioForDictation = false;
    std::optional<fdn::ContinuousInstant> holdReleaseReceivedAt{};
    std::optional<TelemetrySpanOutcome> spanOutcomeOverride{};
    // Shared with whoever adds attributes; the handle guards them itself.
    std::shared_ptr<TelemetrySpanHandle> span{};

    // `observabilityId` = `id`, started now on the wall clock.
    static std::shared_ptr<ActiveDictationSession> make(QUuid id, bool skipPersistence,
                                                        std::optional<QString> initiatingUserId,
                                                        std::optional<OnboardingDemoContext> onboardingContext,
                                                        std::optional<fdn::Duration> idleGapBeforeStart);

    // The language of the dictated content from the user's language codes: the first code once
    // trimmed, lower-cased and rid of empty and repeated ones, when it is two letters a to z;
    // "undefined" otherwise (a code with a region or of three letters included).
    static QString contentLanguageCode(const QStringList& codes);
};

} // namespace vorela
