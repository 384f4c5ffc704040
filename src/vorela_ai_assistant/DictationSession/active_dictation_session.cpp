#include "DictationSession/active_dictation_session.h"

namespace vorela {

std::shared_ptr<ActiveDictationSession> ActiveDictationSession::make(
    QUuid id, bool skipPersistence, std::optional<QString> initiatingUserId,
    std::optional<OnboardingDemoContext> onboardingContext, std::optional<fdn::Duration> idleGapBeforeStart)
{
    auto session = std::make_shared<ActiveDictationSession>();
    session->id = id;
    session->observabilityId = id;
    session->startedAt = QDateTime::currentDateTimeUtc();
    session->skipPersistence = skipPersistence;
    session->initiatingUserId = std::move(initiatingUserId);
    session->onboardingContext = std::move(onboardingContext);
    session->idleGapBeforeStart = idleGapBeforeStart;
    return session;
}

} // namespace vorela
