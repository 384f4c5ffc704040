#include "Database/Cleanup/dictation_audio_cleanup_service.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/Cleanup/dictation_orphan_file_janitor.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"
#include "Settings/stored_data_notices.h"
#include "Foundation/actor.h"
#include "Foundation/attempt.h"
#include "Foundation/shutdown.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vorela {

using DatabaseKit::SQLiteDatabaseManager;
using namespace DatabaseKit::literals;

namespace {

QString describe(std::exception_ptr error)
{
    return DatabaseKit::errorDescription(std::move(error));
}

SessionFileStepTexts oldAudioTexts()
{
    return {QStringLiteral("Audio dir delete failed for "), QStringLiteral("Result audio delete failed for "),
            QStringLiteral("Log delete failed for ")};
}

SessionFileStepTexts staleTexts()
{
    return {QStringLiteral("Stale audio delete failed for "), QString(),
            QStringLiteral("Stale log delete failed for ")};
}

} // namespace

class DictationAudioCleanupService::Core
{
public:
    Core(fdn::Clock& clock, std::shared_ptr<StoredDataNotices> notices)
        : m_clock(clock)
        , m_notices(std::move(notices))
        , m_logger(QStringLiteral("com.vorela.ai-assistant.DictationAudioCleanup"))
    {
    }

    fdn::Clock& clock() const { return m_clock; }
    const fdn::Logger& logger() const { return m_logger; }

    // Ends once no pass is under way: each pass closes its connections at its end.
    QCoro::Task<void> passesEnded() { return m_passes.ended(); }

    QCoro::Task<void> runPass()
    {
        const fdn::WorkUnderWay::Mark underWay = m_passes.mark();
        const std::optional<QDateTime> cutoff = cutoffDate(m_clock.wallNow());
        if (!cutoff) {
            m_logger.warning(QStringLiteral("No date ") + QString::number(retentionDays)
                             + QStringLiteral(" days before now; clean-up pass skipped"));
            co_return;
        }
        const QStringList users = storedUserIds();
        for (const QString& userId : users)
            co_await cleanupForUser(userId, *cutoff);
    }

    QStringList storedUserIds() const
    {
        QString root;
        try {
            root = QFileInfo(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(QStringLiteral("probe")))
                       .absolutePath();
        } catch (const DatabaseKit::DatabaseKitError& e) {
            m_logger.error(QStringLiteral("No storage root to clean up: ") + e.description());
            return {};
        }
        const QString databaseFile = appDatabaseName() + QStringLiteral(".db");
        QStringList ids;
        for (const QFileInfo& entry :
             QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort)) {
            if (!QFileInfo::exists(QDir(entry.filePath()).filePath(databaseFile)))
                continue;
            // Only a real folder that is the storage folder of its own name is a user's: a link
            // would lead the pass elsewhere, and a name the id rules would change is another's.
            if (entry.isSymLink() || !isOwnStorageFolder(entry)) {
                m_logger.debug(QStringLiteral("Not a user's storage folder, left out of the clean-up: ")
                               + entry.fileName());
                continue;
            }
            ids.append(entry.fileName());
        }
        return ids;
    }

    QCoro::Task<void> cleanupForUser(QString userId, QDateTime cutoffDate)
    {
        SQLiteDatabaseManager dbManager;
        std::exception_ptr openError;
        try {
            DatabaseKit::DatabaseConfiguration configuration{
                appDatabaseName(),
                DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId),
                {DatabaseKit::recordType<DictationSession>()},
                appMigrations(),
                false};
            co_await dbManager.openDatabase(std::move(configuration));
            // The clean-up may be the first to find the history damaged: the user hears of it all the same.
            const std::optional<QString> folder = dbManager.setAsideFolder();
            if (folder && m_notices)
                m_notices->add(StoredDataNotices::databaseSetAside(*folder));
        } catch (...) {
            openError = std::current_exception();
        }
        if (openError) {
            m_logger.error(QStringLiteral("Failed to open DB for ") + userId + QStringLiteral(": ")
                           + describe(openError));
            co_return;
        }

        co_await deleteOldAudio(dbManager, userId, cutoffDate);
        co_await cleanupStaleSessions(dbManager, userId, cutoffDate);
        co_await reclaimOrphanedFiles(dbManager, userId);

        auto closeDatabaseCall = [&] { return dbManager.closeDatabase(); };
        std::exception_ptr closeError = co_await fdn::attempt(closeDatabaseCall);
        if (closeError)
            m_logger.warning(QStringLiteral("Failed to close DB for ") + userId + QStringLiteral(": ")
                             + describe(closeError));
    }

private:
    static bool isOwnStorageFolder(const QFileInfo& entry)
    {
        try {
            return QFileInfo(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(entry.fileName()))
                       .absoluteFilePath()
                == entry.absoluteFilePath();
        } catch (const DatabaseKit::DatabaseKitError&) {
            return false;
        }
    }

    using Store = std::shared_ptr<DatabaseKit::DatabaseStore<DictationSession>>;
    struct Found
    {
        Store store;
        QList<DictationSession> sessions;
    };
    struct Query
    {
        DatabaseKit::SQL condition;
        DatabaseKit::SQLArguments arguments;
        QString storeFailure;
        QString queryFailure;
    };

    // The sessions the query selects with the store that read them, or none after logging.
    QCoro::Task<std::optional<Found>> fetchSessions(SQLiteDatabaseManager& dbManager, QString userId, Query query)
    {
        Found found;
        auto storeCall = [&] { return dbManager.store<DictationSession>(); };
        auto storeAttempt = co_await fdn::attempt(storeCall);
        std::exception_ptr error = std::move(storeAttempt).into(found.store);
        if (error) {
            m_logger.error(query.storeFailure + userId + QStringLiteral(": ") + describe(error));
            co_return std::nullopt;
        }
        auto fetchWhereCall = [&] { return found.store->fetchWhere(query.condition, query.arguments); };
        auto fetchWhereAttempt = co_await fdn::attempt(fetchWhereCall);
        error = std::move(fetchWhereAttempt).into(found.sessions);
        if (error) {
            m_logger.error(query.queryFailure + userId + QStringLiteral(": ") + describe(error));
            co_return std::nullopt;
        }
        co_return found;
    }

    static DatabaseKit::SQLArguments finishedStatusesBefore(const QDateTime& cutoffDate)
    {
        return {QStringLiteral("succeeded"), QStringLiteral("failed"), double(cutoffDate.toMSecsSinceEpoch()) / 1000.0};
    }

    QCoro::Task<void> deleteOldAudio(SQLiteDatabaseManager& dbManager, QString userId, QDateTime cutoffDate)
    {
        Query query{"status IN (?, ?) AND COALESCE(completed_at, started_at) < ? AND audio_file_path IS NOT NULL"_sql,
                    finishedStatusesBefore(cutoffDate), QStringLiteral("Failed to get store for "),
                    QStringLiteral("Failed to query sessions for ")};
        const std::optional<Found> found = co_await fetchSessions(dbManager, userId, std::move(query));
        if (!found || found->sessions.isEmpty())
            co_return;
        m_logger.info(QStringLiteral("Cleaning audio from ") + QString::number(found->sessions.size())
                      + QStringLiteral(" old sessions for ") + userId);

        const DictationFolders folders = DictationFolders::forUser(userId);
        DictationAudioFileStorage audioStorage(folders.audio);
        DictationSessionLogStorage logStorage(folders.logs);
        for (const DictationSession& session : found->sessions) {
            co_await removeSessionFiles(m_logger, audioStorage, logStorage, session.id, session.audioFilePath,
                                        oldAudioTexts());
            QCoro::Task<void> update = found->store->update(session.withAudioRemoved());
            co_await attemptStep(m_logger, std::move(update), QStringLiteral("DB update failed for "),
                                 sessionFolderName(session.id));
        }
    }

    QCoro::Task<void> cleanupStaleSessions(SQLiteDatabaseManager& dbManager, QString userId, QDateTime cutoffDate)
    {
        Query query{"status NOT IN (?, ?) AND started_at < ?"_sql, finishedStatusesBefore(cutoffDate),
                    QStringLiteral("Failed to get store for stale cleanup "),
                    QStringLiteral("Failed to query stale sessions for ")};
        const std::optional<Found> found = co_await fetchSessions(dbManager, userId, std::move(query));
        if (!found || found->sessions.isEmpty())
            co_return;
        m_logger.info(QStringLiteral("Removing ") + QString::number(found->sessions.size())
                      + QStringLiteral(" stale sessions for ") + userId);

        const DictationFolders folders = DictationFolders::forUser(userId);
        DictationAudioFileStorage audioStorage(folders.audio);
        DictationSessionLogStorage logStorage(folders.logs);
        for (const DictationSession& session : found->sessions) {
            // The result file is left to the orphan reclaim once the row is gone.
            co_await removeSessionFiles(m_logger, audioStorage, logStorage, session.id, std::nullopt, staleTexts());
            QCoro::Task<void> row = found->store->delete_(session.id);
            co_await attemptStep(m_logger, std::move(row), QStringLiteral("Stale session delete failed for "),
                                 sessionFolderName(session.id));
        }
    }

    QCoro::Task<void> reclaimOrphanedFiles(SQLiteDatabaseManager& dbManager, QString userId)
    {
        QList<DatabaseKit::StringRow> rows;
        std::exception_ptr error;
        try {
            const DatabaseKit::SQL sql = "SELECT id, audio_file_path FROM dictation_sessions"_sql;
            rows = co_await dbManager.fetchStringRows(sql);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            m_logger.error(QStringLiteral("Failed to read media references for ") + userId + QStringLiteral(": ")
                           + describe(error));
            co_return;
        }
        QList<QUuid> ids;
        QStringList paths;
        for (const DatabaseKit::StringRow& row : rows) {
            const auto idText = row.constFind(QStringLiteral("id"));
            const std::optional<QUuid> id = idText == row.cend() ? std::nullopt : parseSessionId(*idText);
            if (!id) {
                m_logger.error(QStringLiteral("Unparseable session ids for ") + userId
                               + QStringLiteral("; skipping orphan file sweep"));
                co_return;
            }
            ids.append(*id);
            if (const auto path = row.constFind(QStringLiteral("audio_file_path")); path != row.cend())
                paths.append(*path);
        }

        DictationOrphanFileJanitor janitor(userId);
        const DictationMediaReferences references = DictationMediaReferences::make(ids, paths);
        const QDateTime now = m_clock.wallNow();
        const int removed = co_await janitor.sweep(references, now, orphanMinimumAge);
        if (removed >= 1) {
            m_logger.info(QStringLiteral("Reclaimed ") + QString::number(removed)
                          + QStringLiteral(" orphaned dictation file(s) for ") + userId);
        }
    }

    fdn::Clock& m_clock;
    std::shared_ptr<StoredDataNotices> m_notices;
    fdn::Logger m_logger;
    fdn::WorkUnderWay m_passes;
};

DictationAudioCleanupService::DictationAudioCleanupService(fdn::Clock& clock,
                                                           std::shared_ptr<StoredDataNotices> notices)
    : m_core(std::make_shared<Core>(clock, std::move(notices)))
{
}

DictationAudioCleanupService::~DictationAudioCleanupService() = default;

void DictationAudioCleanupService::start()
{
    fdn::MainActor::assertIsolated();
    if (m_scheduledTask) {
        m_core->logger().debug("The clean-up loop is already running");
        return;
    }
    std::weak_ptr<Core> weakCore = m_core;
    fdn::Clock* clock = &m_core->clock();
    m_scheduledTask = fdn::spawn(fdn::mainExecutor(), [weakCore, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            if (std::shared_ptr<Core> core = weakCore.lock())
                co_await core->runPass();
            bool cancelled = false;
            try {
                co_await clock->sleepContinuous(passInterval, token, std::chrono::minutes(1));
            } catch (const fdn::CancellationError&) {
                cancelled = true;
            }
            if (cancelled)
                co_return;
        }
    });
}

void DictationAudioCleanupService::stop()
{
    if (m_scheduledTask)
        m_scheduledTask->cancel();
    m_scheduledTask.reset();
}

QCoro::Task<void> DictationAudioCleanupService::finishPass()
{
    // The core stays while its pass runs, also when the service goes meanwhile.
    const std::shared_ptr<Core> core = m_core;
    co_await core->passesEnded();
}

QCoro::Task<void> DictationAudioCleanupService::runPass()
{
    return m_core->runPass();
}

QStringList DictationAudioCleanupService::storedUserIds() const
{
    return m_core->storedUserIds();
}

QCoro::Task<void> DictationAudioCleanupService::cleanupForUser(QString userId, QDateTime cutoffDate)
{
    return m_core->cleanupForUser(std::move(userId), std::move(cutoffDate));
}

std::optional<QDateTime> DictationAudioCleanupService::cutoffDate(const QDateTime& now)
{
    const QDateTime cutoff = now.toLocalTime().addDays(-retentionDays);
    if (!cutoff.isValid())
        return std::nullopt;
    return cutoff;
}

} // namespace vorela
