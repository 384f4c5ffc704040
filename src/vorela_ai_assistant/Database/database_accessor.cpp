#include "Database/database_accessor.h"

#include "Database/app_database_schema.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/notification_center.h"
#include "Settings/stored_data_notices.h"

#include <algorithm>

namespace vorela {

DatabaseAccessor::DatabaseAccessor(std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser,
                                   Opener opener, std::shared_ptr<fdn::NotificationCenter> center)
    : m_currentUser(std::move(currentUser))
    , m_databaseManagerOpener(opener ? std::move(opener) : Opener(&DatabaseAccessor::openDatabaseManager))
    , m_center(std::move(center))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DatabaseAccessor"))
{
}

// Releases its fields only: a database not closed by closeDatabases() stays open until its manager goes.
DatabaseAccessor::~DatabaseAccessor() = default;

QString DatabaseAccessor::currentUserId() const
{
    const AuthenticationModule::UserPtr user = m_currentUser->currentUser();
    return user ? user->uid() : QString::fromLatin1("anonymous");
}

QCoro::Task<DatabaseAccessor::DatabasePtr> DatabaseAccessor::currentUserDatabase()
{
    auto work = [this]() -> QCoro::Task<DatabasePtr> {
        const QString userId = currentUserId();
        DatabasePtr database = co_await databaseOnMain(userId);
        if (currentUserId() != userId)
            throw fdn::CancellationError();
        m_activeUserId = userId;
        co_return database;
    };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<DatabaseAccessor::DatabasePtr> DatabaseAccessor::database(QString userId)
{
    auto work = [this, userId]() -> QCoro::Task<DatabasePtr> { co_return co_await databaseOnMain(userId); };
    co_return co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<void> DatabaseAccessor::closeDatabases()
{
    auto work = [this]() -> QCoro::Task<void> {
        // An opening under way ends first, so that its database is closed with the others.
        for (const OpeningDatabase& opening : m_openingDatabases.values()) {
            auto resolveCall = [&] { return resolve(opening); };
            co_await fdn::attempt(resolveCall);
        }
        const QHash<QString, DatabasePtr> managers = std::exchange(m_databaseManagers, {});
        for (auto entry = managers.constBegin(); entry != managers.constEnd(); ++entry) {
            const DatabasePtr manager = entry.value();
            auto closeCall = [&] { return manager->closeDatabase(); };
            const std::exception_ptr failure = co_await fdn::attempt(closeCall);
            if (failure)
                m_logger.warning(QStringLiteral("Could not close the database of user ") + entry.key()
                                 + QStringLiteral(": ") + DatabaseKit::errorDescription(failure));
        }
    };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<DatabaseAccessor::DatabasePtr> DatabaseAccessor::databaseOnMain(QString userId)
{
    fdn::MainActor::assertIsolated();
    if (const auto cached = m_databaseManagers.constFind(userId); cached != m_databaseManagers.constEnd()) {
        DatabasePtr database = *cached;
        publishUserIfChanged(userId);
        co_return database;
    }
    if (const auto inFlight = m_openingDatabases.constFind(userId); inFlight != m_openingDatabases.constEnd())
        co_return co_await resolve(*inFlight);

    const quint64 id = ++m_nextOpeningId;
    Opener opener = m_databaseManagerOpener;
    auto task = fdn::spawn(fdn::mainExecutor(),
                           [opener, userId]() -> QCoro::Task<DatabasePtr> { co_return co_await opener(userId); });
    OpeningDatabase opening{id, userId, task};
    m_openingDatabases.insert(userId, opening);
    co_return co_await resolve(opening);
}

QCoro::Task<DatabaseAccessor::DatabasePtr> DatabaseAccessor::resolve(OpeningDatabase opening)
{
    DatabasePtr database;
    auto databaseAttempt = co_await fdn::attempt(opening.task.value());
    std::exception_ptr failure = std::move(databaseAttempt).into(database);

    const auto entry = m_openingDatabases.constFind(opening.userId);
    const bool ownsEntry = entry != m_openingDatabases.constEnd() && entry->id == opening.id;
    if (failure) {
        // Nothing is kept for a failed opening: the next request opens again.
        if (ownsEntry)
            m_openingDatabases.remove(opening.userId);
        std::rethrow_exception(failure);
    }
    if (m_databaseManagers.value(opening.userId) == database) {
        publishUserIfChanged(opening.userId);
        co_return database;
    }
    if (!ownsEntry)
        throw fdn::CancellationError();

    m_databaseManagers.insert(opening.userId, database);
    m_openingDatabases.remove(opening.userId);
    FDN_LOG(m_logger, fdn::LogLevel::info, QLatin1String("Opened database for user: ") + opening.userId);
    publishUserIfChanged(opening.userId);
    co_return database;
}

void DatabaseAccessor::publishUserIfChanged(const QString& userId)
{
    fdn::MainActor::assertIsolated();
    if (m_lastPublishedUserId == userId)
        return;
    const QString current = currentUserId();
    if (!m_lastPublishedUserId)
        m_lastPublishedUserId = current;
    // The first database served for the current user announces nothing; other users' never do.
    if (m_lastPublishedUserId == userId || userId != current)
        return;
    m_center->post(storedSessionStatsDidChangeNotification());
    m_lastPublishedUserId = userId;
}

QCoro::Task<DatabaseAccessor::DatabasePtr> DatabaseAccessor::openDatabaseManager(QString userId)
{
    auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>(fdn::mainExecutor());
    co_await manager->openDatabase(appDatabaseConfiguration(userId));
    co_return manager;
}

namespace {

// Told once while it lasts: each dictation on a full disk opens again.
void tellIfFull(StoredDataNotices& notices, const std::exception_ptr& failure)
{
    if (!DatabaseKit::isOutOfSpace(failure))
        return;
    const StoredDataNotice full = StoredDataNotices::databaseFull();
    const QList<StoredDataNotice> shown = notices.all();
    if (std::none_of(shown.begin(), shown.end(), [&full](const StoredDataNotice& n) { return n.id == full.id; }))
        notices.add(full);
}

} // namespace

DatabaseAccessor::Opener DatabaseAccessor::openerTelling(std::shared_ptr<StoredDataNotices> notices)
{
    return [notices](QString userId) -> QCoro::Task<DatabasePtr> {
        DatabasePtr manager;
        auto openCall = [&] { return openDatabaseManager(userId); };
        auto openAttempt = co_await fdn::attempt(openCall);
        const std::exception_ptr failure = std::move(openAttempt).into(manager);
        if (failure) {
            tellIfFull(*notices, failure);
            std::rethrow_exception(failure);
        }
        notices->remove(StoredDataNotices::databaseFull().id);
        if (const std::optional<QString> folder = manager->setAsideFolder())
            notices->add(StoredDataNotices::databaseSetAside(*folder));
        co_return manager;
    };
}

namespace {

template<typename Record>
QCoro::Task<bool> removeStatsRowsOf(QList<QUuid> sessionIds, DatabaseAccessor::DatabasePtr dbManager,
                                    qsizetype chunkSize)
{
    using DatabaseKit::operator""_sql;
    const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.DatabaseAccessor"));
    if (sessionIds.isEmpty())
        co_return false;
    std::shared_ptr<DatabaseKit::DatabaseStore<Record>> store;
    auto storeCall = [&] { return dbManager->template store<Record>(); };
    auto storeAttempt = co_await fdn::attempt(storeCall);
    std::exception_ptr failure = std::move(storeAttempt).into(store);
    if (failure) {
        logger.error(QStringLiteral("stats store unavailable for ") + Record::tableName() + QStringLiteral(": ")
                     + DatabaseKit::errorDescription(failure));
        co_return false;
    }
    bool removedAny = false;
    for (qsizetype start = 0; start < sessionIds.size(); start += chunkSize) {
        const QList<QUuid> chunk = sessionIds.mid(start, chunkSize);
        DatabaseKit::SQLArguments arguments;
        for (const QUuid& id : chunk)
            arguments.append(id);
        std::exception_ptr chunkFailure;
        try {
            co_await store->deleteWhere("session_id IN ("_sql + DatabaseKit::SQL::placeholders(chunk.size()) + ")"_sql,
                                        arguments);
            removedAny = true;
        } catch (...) {
            chunkFailure = std::current_exception();
        }
        if (chunkFailure) {
            logger.error(
                QStringLiteral("stats cleanup failed for %1 %2 row(s): ").arg(chunk.size()).arg(Record::tableName())
                + DatabaseKit::errorDescription(chunkFailure));
        }
    }
    co_return removedAny;
}

} // namespace

QCoro::Task<bool> DatabaseAccessor::removeStatsRows(StatsTable table, QList<QUuid> sessionIds, DatabasePtr dbManager,
                                                    qsizetype chunkSize)
{
    if (table == StatsTable::dictation)
        co_return co_await removeStatsRowsOf<DictationStatsRecord>(std::move(sessionIds), std::move(dbManager),
                                                                   chunkSize);
    co_return co_await removeStatsRowsOf<TTSStatsRecord>(std::move(sessionIds), std::move(dbManager), chunkSize);
}

} // namespace vorela
