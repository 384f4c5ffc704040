#include "Composition/read_aloud_neighbour_tasks.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Database/database_accessor.h"
#include "Database/tts_session.h"
#include "ReadAloud/headless_interactor.h"

#include <QDateTime>

namespace vorela {

QCoro::Task<void> storeTTSSession(fdn::ServiceContainer& container, readaloud::StoredTTSSession session)
{
    std::shared_ptr<DatabaseAccessor> accessor = container.resolve(databaseAccessorKey);
    TTSSession row{session.id, QDateTime::currentDateTimeUtc(), session.text, session.targetAppName,
                   session.targetAppBundleId};
    auto database = co_await accessor->currentUserDatabase();
    auto store = co_await database->store<TTSSession>();
    co_await store->insert(row);
}

} // namespace vorela
