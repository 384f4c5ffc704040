#include "Composition/listening_registrations.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Database/Listening/listening_session_service.h"
#include "Database/tts_stats_tracker.h"

#include "Composition/authentication_module_entry.h"

namespace vorela {

namespace {

// The signed-in user's uid, read at each call.
std::function<std::optional<QString>()> signedInUid(fdn::ServiceContainer& container)
{
    return [authentication = authenticationModule(container)]() -> std::optional<QString> {
        const AuthenticationModule::UserPtr user = authentication->currentUserInteractor()->currentUser();
        if (!user)
            return std::nullopt;
        return user->uid();
    };
}

} // namespace

std::shared_ptr<ListeningEventTracker> makeListeningEventTracker(fdn::ServiceContainer& container)
{
    return std::make_shared<ListeningEventTracker>(container.resolve(analyticsServiceKey), signedInUid(container));
}

std::shared_ptr<ListeningSessionService> makeListeningSessionService(fdn::ServiceContainer& container)
{
    ListeningSessionService::Setup setup;
    setup.audio = container.resolve(playback::audioServiceKey);
    setup.tracker = container.resolve(listeningEventTrackerKey);
    setup.currentUserId = signedInUid(container);
    return ListeningSessionService::create(std::move(setup));
}

std::shared_ptr<TTSStatsTracker> makeTTSStatsTracker(fdn::ServiceContainer& container)
{
    return std::make_shared<TTSStatsTracker>(container.resolve(databaseAccessorKey),
                                             authenticationModule(container)->currentUserInteractor());
}

} // namespace vorela
