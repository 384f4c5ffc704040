#pragma once

// Home's history over the signed-in user's session database: merged pages of dictation and
// listening sessions newest first (plain, searched or filtered by kind), the all-time
// statistics, the ids of a time range, deletions and transcript retry. Main thread.

#include "Home/home_session_cache.h"

#include "Database/database_accessor.h"
#include "Settings/current_user_observing_service.h"

#include "HomeFlow/home_service_contracts.h"

#include "DatabaseKit/sql.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

// The transcript retry behind Home's "retry" action.
class HomeTranscriptRetrying
{
public:
    virtual ~HomeTranscriptRetrying() = default;
    // Fails only with HomeFlow::HomeServiceError (retryFailed).
    virtual QCoro::Task<HomeFlow::HomeDictationSession> retryTranscript(QUuid sessionId) = 0;
};

class HomeTimelineServiceAdapter final : public HomeFlow::HomeTimelineServiceType
{
public:
    // Every statement that lists ids binds at most this many.
    static constexpr qsizetype chunkSize = 900;

    struct Dependencies
    {
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<CurrentUserObservingService> authIntegration;
        std::shared_ptr<HomeSessionCache> cache;
        // Called once, on the first retry, with the cache its updates go to.
        std::function<std::shared_ptr<HomeTranscriptRetrying>(std::shared_ptr<HomeSessionCache>)> makeRetryService;
        // Where the deletions are announced.
        std::shared_ptr<fdn::NotificationCenter> center;
    };

    explicit HomeTimelineServiceAdapter(Dependencies dependencies);
    ~HomeTimelineServiceAdapter() override;

    QCoro::Task<QList<HomeFlow::HomeDictationSession>> cachedSessions() override;
    QCoro::Task<HomeFlow::HomeHistorySavingPreferences> historySavingPreferences() override;
    QCoro::Task<HomeFlow::HomeTimelinePage> fetchTimeline(std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<HomeFlow::HomeTimelinePage> fetchFilteredTimeline(QString query, HomeFlow::HomeHistoryFilter filter,
                                                                  std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<HomeFlow::HomeStats> allTimeStats() override;
    QCoro::Task<HomeFlow::HomeTimelineItemIds> timelineItemIds(QDateTime from, QDateTime to) override;
    QCoro::Task<void> deleteDictationSession(QUuid id) override;
    QCoro::Task<void> deleteTTSSession(QUuid id, QString text) override;
    QCoro::Task<QSet<QUuid>> deleteDictationSessions(QList<QUuid> ids) override;
    QCoro::Task<QSet<QUuid>> deleteTTSSessions(QList<QUuid> ids) override;
    QCoro::Task<HomeFlow::HomeDictationSession> retryTranscript(QUuid sessionId) override;

    // The page statement for a filter, a trimmed search text (empty: none) and whether it
    // continues after a known row (then its OFFSET counts from that row); exposed for the
    // query-plan checks.
    static DatabaseKit::SQL pageStatement(HomeFlow::HomeHistoryFilter filter, bool searched, bool continuesAfterRow);

private:
    using DatabasePtr = DatabaseAccessor::DatabasePtr;
    struct PageRequest;
    struct PageKey;
    struct PageCursor;
    // Runs with the user's database and the user key it was opened for.
    template<typename R>
    using Operation = std::function<QCoro::Task<R>(DatabasePtr, QString)>;

    QString userKey() const;
    std::optional<QString> startUid() const;
    template<typename R>
    QCoro::Task<R> withUserDatabaseRetry(Operation<R> operation);
    QCoro::Task<HomeFlow::HomeTimelinePage> page(DatabasePtr manager, PageRequest request);
    QCoro::Task<std::pair<QList<HomeFlow::HomeDictationSession>, QList<HomeFlow::HomeTTSSession>>> loadTimelineSessions(
        QList<DatabaseKit::StringRow> rows, DatabasePtr manager, QString userId);
    QCoro::Task<HomeFlow::HomeStats> stats(DatabasePtr manager);
    QCoro::Task<HomeFlow::HomeTimelineItemIds> itemIds(DatabasePtr manager, QDateTime from, QDateTime to);

    // One text column of the sessions, by id; a chunk that cannot be read is left out and
    // handed to `onFailure`.
    QCoro::Task<QHash<QUuid, QString>> columnById(DatabaseKit::SQL select, QString column, QList<QUuid> ids,
                                                  DatabasePtr manager,
                                                  std::function<void(qsizetype, std::exception_ptr)> onFailure);
    // Where the rows about to be deleted sit in the walk the cursor follows; none when that
    // cannot be read (the cursor is then dropped).
    template<typename Record>
    QCoro::Task<std::optional<QList<PageKey>>> walkKeys(QList<QUuid> ids, DatabasePtr manager, QString user);
    void forgetDeletedRows(const std::optional<QList<PageKey>>& keys, quint64 cursorSerial);
    // Deletes one session's row (deleteFailed when it cannot), keeping the cursor's places.
    template<typename Record>
    QCoro::Task<void> deleteRow(std::shared_ptr<DatabaseKit::DatabaseStore<Record>> store, QUuid id,
                                DatabasePtr manager, QString user);
    // The user's database with the record's store available; none when either fails.
    template<typename Record>
    QCoro::Task<DatabasePtr> databaseForBatch();
    template<typename Record>
    QCoro::Task<QSet<QUuid>> deleteSessionRows(QList<QUuid> ids, DatabasePtr manager, QString user);
    QCoro::Task<void> postTTSSessionDidDeleteIfTextUnused(QString text, DatabasePtr manager);

    Dependencies m_dependencies;
    std::shared_ptr<HomeTranscriptRetrying> m_retryService;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.HomeTimelineServiceAdapter")};
    // File checks and record conversion stay off the main thread.
    std::unique_ptr<fdn::SerialQueue> m_fileQueue;
    std::unique_ptr<PageCursor> m_cursor;
    quint64 m_cursorSerial = 0;
    // Advanced as every deletion starts and as its rows go: a page read across one records no
    // boundary.
    quint64 m_deletionGeneration = 0;
    // Fired by every first-page request: a page read still running belongs to a list nobody shows.
    std::stop_source m_pageReads;
};

} // namespace vorela
