#include "Composition/read_aloud_neighbour_tasks.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "Database/database_accessor.h"
#include "Database/tts_session.h"
#include "ReadAloud/headless_interactor.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"

#include <QDateTime>

namespace vorela {

QCoro::Task<void> storeTTSSession(fdn::ServiceContainer& container, readaloud::StoredTTSSession session)
{
    std::shared_ptr<DatabaseAccessor> accessor = container.resolve(databaseAccessorKey);
    TTSSession row{session.id, QDateTime::currentDateTimeUtc(), session.text, session.targetAppName,
                   session.targetAppBundleId};
    const QString userId = accessor->currentUserId();
    DatabaseAccessor::DatabasePtr database;
    auto openCall = [&] { return accessor->currentUserDatabase(); };
    auto opened = co_await fdn::attempt(openCall);
    const std::exception_ptr failure = std::move(opened).into(database);
    if (failure && !fdn::isCancellation(failure)) {
        // A database that will not open (a full disk) loses no reading: it goes in as it opens.
        HeldHistoryRows::process().holdReading(userId, row);
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.ReadAloudSessionStore"))
            .error(QStringLiteral("The user's database could not be opened; the reading is held until it opens: ")
                   + DatabaseKit::errorDescription(failure));
        co_return;
    }
    if (failure)
        std::rethrow_exception(failure);
    // Rows held while the database would not open go in with the reading, as with a dictation.
    co_await HeldHistoryRows::process().storeInto(userId, database);
    auto store = co_await database->store<TTSSession>();
    co_await store->insert(row);
}

} // namespace vorela
