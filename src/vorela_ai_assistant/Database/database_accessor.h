#pragma once

// The application's gateway to the per-user session databases: opens a user's database once
// (migrated to the current schema), keeps it open until the quit closes it, lets concurrent
// requests share one opening, and announces when a newly signed-in user's database is served.
// Main thread only; callers elsewhere are moved there.

#include "AuthenticationModule/current_user_interactor.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class StoredDataNotices;

class DatabaseAccessor
{
public:
    using DatabasePtr = std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>;
    // Opens the database of a user id; runs on the main thread.
    using Opener = std::function<QCoro::Task<DatabasePtr>(QString userId)>;

    // `center` carries the stored-session statistics notification; by default a centre of the
    // accessor's own, which only those that ask `notificationCenter()` hear.
    explicit DatabaseAccessor(
        std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser, Opener opener = {},
        std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>());
    ~DatabaseAccessor();
    DatabaseAccessor(const DatabaseAccessor&) = delete;
    DatabaseAccessor& operator=(const DatabaseAccessor&) = delete;

    // The signed-in user's id, "anonymous" when nobody is signed in.
    QString currentUserId() const;
    // The signed-in user's database ("anonymous" when nobody is signed in). Throws
    // fdn::CancellationError when the user changes while it waits.
    QCoro::Task<DatabasePtr> currentUserDatabase();
    QCoro::Task<DatabasePtr> database(QString userId);

    // The quit's close: once the openings under way have ended, every database served is closed,
    // its log copied whole into the main file; writes queued before end first. A later request
    // opens the database again. Failures reach the log only.
    QCoro::Task<void> closeDatabases();

    // The default opener: a new manager opened on the user's "app" database.
    static QCoro::Task<DatabasePtr> openDatabaseManager(QString userId);
    // The same, telling `notices` of a damaged database it set aside.
    static Opener openerTelling(std::shared_ptr<StoredDataNotices> notices);

    enum class StatsTable { dictation, tts };
    // Deletes the statistics rows of these sessions, at most `chunkSize` ids per statement. True
    // when at least one statement ran (matching rows or not); failures only reach the log.
    static QCoro::Task<bool> removeStatsRows(StatsTable table, QList<QUuid> sessionIds, DatabasePtr dbManager,
                                             qsizetype chunkSize);

    fdn::NotificationCenter& notificationCenter() const { return *m_center; }

    std::optional<QString> activeUserId() const { return m_activeUserId; }
    std::optional<QString> lastPublishedUserId() const { return m_lastPublishedUserId; }
    quint64 nextOpeningId() const { return m_nextOpeningId; }

private:
    struct OpeningDatabase
    {
        quint64 id = 0;
        QString userId;
        fdn::TaskHandle<DatabasePtr> task;
    };

    QCoro::Task<DatabasePtr> databaseOnMain(QString userId);
    QCoro::Task<DatabasePtr> resolve(OpeningDatabase opening);
    void publishUserIfChanged(const QString& userId);

    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_currentUser;
    Opener m_databaseManagerOpener;
    const std::shared_ptr<fdn::NotificationCenter> m_center;
    QHash<QString, DatabasePtr> m_databaseManagers;
    std::optional<QString> m_activeUserId;
    QHash<QString, OpeningDatabase> m_openingDatabases;
    quint64 m_nextOpeningId = 0;
    std::optional<QString> m_lastPublishedUserId;
    fdn::Logger m_logger;
};

} // namespace vorela
