#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"

#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <algorithm>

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

QString ActiveDictationSession::contentLanguageCode(const QStringList& codes)
{
    const QStringList normalized = DictationLanguageCatalog::normalizeCodes(codes);
    if (normalized.isEmpty())
        return QStringLiteral("undefined");
    const QString& first = normalized.first();
    const bool twoLetters = first.size() == 2 && std::all_of(first.begin(), first.end(), [](QChar c) {
                                return c >= QLatin1Char('a') && c <= QLatin1Char('z');
                            });
    return twoLetters ? first : QStringLiteral("undefined");
}

} // namespace vorela
