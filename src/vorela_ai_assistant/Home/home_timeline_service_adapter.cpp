#include "Home/home_timeline_service_adapter.h"

#include "Database/DictationSessions/home_session_conversion.h"
#include "Database/Cleanup/dictation_session_file_remover.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_session.h"
#include "DictationSession/dictation_session.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "HomeFlow/home_search_query.h"
#include "HomeFlow/home_stats_calculator.h"

#include "AppUI/service_contracts.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/errors.h"
#include "Foundation/notification_center.h"

#include <QRegularExpression>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace vorela {

using DatabaseKit::SQL;
using DatabaseKit::SQLArgument;
using DatabaseKit::SQLArguments;
using DatabaseKit::StringRow;
using DatabaseKit::operator""_sql;
using HomeFlow::HomeDictationSession;
using HomeFlow::HomeHistoryFilter;
using HomeFlow::HomeServiceError;
using HomeFlow::HomeStats;
using HomeFlow::HomeTimelineItemIds;
using HomeFlow::HomeTimelinePage;
using HomeFlow::HomeTTSSession;

namespace {

const QString anonymous = QStringLiteral("anonymous");

std::optional<QUuid> uuidOf(const StringRow& row, const QString& column)
{
    const auto value = row.constFind(column);
    if (value == row.constEnd())
        return std::nullopt;
    const QUuid id = QUuid::fromString(*value);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

SQL placeholders(qsizetype count)
{
    return SQL::placeholders(count);
}

SQL quotedIdIn(qsizetype count)
{
    return "\"id\" IN ("_sql + placeholders(count) + ")"_sql;
}

template<typename T>
SQLArguments idArguments(const QList<T>& ids)
{
    SQLArguments arguments;
    arguments.reserve(ids.size());
    for (const T& id : ids)
        arguments.append(SQLArgument(id));
    return arguments;
}

// A base-10 integer: an optional sign and digits only; anything else, or an overflow, is 0.
std::int64_t integerColumn(const StringRow& row, const char* name)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = row.value(QString::fromLatin1(name));
    if (!form.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

double realColumn(const StringRow& row, const char* name)
{
    bool ok = false;
    const double value = row.value(QString::fromLatin1(name)).toDouble(&ok);
    return ok ? value : 0;
}

QString describe(std::exception_ptr error)
{
    return DatabaseKit::errorDescription(std::move(error));
}

template<typename Make>
[[noreturn]] void rethrowAs(std::exception_ptr error, Make make)
{
    try {
        std::rethrow_exception(error);
    } catch (const HomeServiceError&) {
        throw;
    } catch (...) {
        throw make(describe(std::current_exception()));
    }
}

QList<QList<QUuid>> chunksOf(const QList<QUuid>& ids)
{
    QList<QList<QUuid>> chunks;
    for (qsizetype start = 0; start < ids.size(); start += HomeTimelineServiceAdapter::chunkSize)
        chunks.append(ids.mid(start, HomeTimelineServiceAdapter::chunkSize));
    return chunks;
}

void postStatsChanged(fdn::NotificationCenter& center)
{
    center.post(storedSessionStatsDidChangeNotification());
}

} // namespace

// Which rows a page request asks for: the kind filter and the trimmed search text.
struct HomeTimelineServiceAdapter::PageRequest
{
    HomeHistoryFilter filter = HomeHistoryFilter::all;
    QString text;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
    QString userKey;
    quint64 generation = 0;
    std::stop_token superseded;
};

// A row's place in the order of every page: newest first, ties broken by the larger id.
struct HomeTimelineServiceAdapter::PageKey
{
    double startedAt = 0;
    QString id;

    // Ids are UUID texts (ASCII), so QString's order is SQLite's byte order.
    bool before(const PageKey& other) const
    {
        return startedAt > other.startedAt || (startedAt == other.startedAt && id > other.id);
    }
    bool atOrBefore(const PageKey& other) const { return !other.before(*this); }
};

// Where the adapter's pages of one query ended since its first page: a request at or past one of
// these offsets seeks to the row before it and skips only the rest, instead of skipping every
// row up to its offset again. Deletions move the offsets after the rows they remove.
struct HomeTimelineServiceAdapter::PageCursor
{
    struct Boundary
    {
        std::int64_t offset = 0;
        // The last row before `offset` (it may have been deleted since: the seek still holds).
        PageKey last;
    };

    QString userKey;
    HomeHistoryFilter filter = HomeHistoryFilter::all;
    QString text;
    quint64 serial = 0;
    // Ascending offsets.
    std::vector<Boundary> boundaries;

    bool serves(const PageRequest& request) const
    {
        return userKey == request.userKey && filter == request.filter && text == request.text;
    }

    std::optional<Boundary> nearestAtOrBefore(std::int64_t offset) const
    {
        auto after = std::upper_bound(boundaries.cbegin(), boundaries.cend(), offset,
                                      [](std::int64_t value, const Boundary& b) { return value < b.offset; });
        if (after == boundaries.cbegin())
            return std::nullopt;
        return *std::prev(after);
    }

    void record(Boundary boundary)
    {
        auto at = std::lower_bound(boundaries.begin(), boundaries.end(), boundary.offset,
                                   [](const Boundary& b, std::int64_t value) { return b.offset < value; });
        if (at != boundaries.end() && at->offset == boundary.offset)
            *at = std::move(boundary);
        else
            boundaries.insert(at, std::move(boundary));
    }

    // Each boundary loses the deleted rows that sat before it. Sorted once, so a chunk of 900
    // over a walk of 1,000 pages stays a short step on the main thread.
    void remove(QList<PageKey> deleted)
    {
        if (deleted.isEmpty())
            return;
        std::sort(deleted.begin(), deleted.end(), [](const PageKey& a, const PageKey& b) { return a.before(b); });
        for (Boundary& boundary : boundaries) {
            const auto end = std::partition_point(deleted.cbegin(), deleted.cend(), [&boundary](const PageKey& key) {
                return key.atOrBefore(boundary.last);
            });
            boundary.offset -= end - deleted.cbegin();
        }
    }
};

HomeTimelineServiceAdapter::HomeTimelineServiceAdapter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_fileQueue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.HomeTimelineFiles")))
{
    fdn::endThreadWhenIdle(*m_fileQueue);
}

HomeTimelineServiceAdapter::~HomeTimelineServiceAdapter() = default;

QString HomeTimelineServiceAdapter::userKey() const
{
    return startUid().value_or(anonymous);
}

std::optional<QString> HomeTimelineServiceAdapter::startUid() const
{
    const AuthenticationModule::UserPtr user = m_dependencies.authIntegration->currentUser();
    return user ? std::optional<QString>(user->uid()) : std::nullopt;
}

QCoro::Task<QList<HomeDictationSession>> HomeTimelineServiceAdapter::cachedSessions()
{
    co_return co_await m_dependencies.cache->read(userKey());
}

QCoro::Task<HomeFlow::HomeHistorySavingPreferences> HomeTimelineServiceAdapter::historySavingPreferences()
{
    const std::shared_ptr<UserPreferencesInteractor> preferences =
        m_dependencies.authIntegration->preferencesInteractor();
    HomeFlow::HomeHistorySavingPreferences result;
    result.dictationEnabled = co_await preferences->dictation()->saveHistory->currentValue();
    result.listeningEnabled = co_await preferences->playback()->saveListeningHistory->currentValue();
    co_return result;
}

template<typename R>
QCoro::Task<R> HomeTimelineServiceAdapter::withUserDatabaseRetry(Operation<R> operation)
{
    const std::optional<QString> uid = startUid();
    std::exception_ptr failure;
    try {
        DatabasePtr manager = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        co_return co_await operation(std::move(manager), uid.value_or(anonymous));
    } catch (...) {
        failure = std::current_exception();
    }
    bool again = startUid() != uid;
    if (!again) {
        try {
            std::rethrow_exception(failure);
        } catch (const fdn::CancellationError&) {
            again = true;
        } catch (...) {
        }
    }
    if (!again)
        rethrowAs(failure, &HomeServiceError::fetchFailed);
    try {
        const QString key = userKey();
        DatabasePtr manager = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        co_return co_await operation(std::move(manager), key);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAs(failure, &HomeServiceError::fetchFailed);
}

namespace {

// One kind's rows of the timeline (searched: two LIKE patterns bound), as pages list them.
SQL timelineRows(bool dictation, bool searched)
{
    SQL select = dictation ? "SELECT id, started_at, printf('%!.17g', started_at) AS position, 'stt' AS session_type "
                             "FROM dictation_sessions WHERE status IN ('succeeded', 'failed')"_sql
                           : "SELECT id, started_at, printf('%!.17g', started_at) AS position, 'tts' AS session_type "
                             "FROM tts_sessions WHERE 1 = 1"_sql;
    if (searched) {
        select += dictation ? " AND (transcription_text LIKE ? ESCAPE '\\' OR target_app_name LIKE ? ESCAPE '\\')"_sql
                            : " AND (text LIKE ? ESCAPE '\\' OR target_app_name LIKE ? ESCAPE '\\')"_sql;
    }
    return select;
}

} // namespace

SQL HomeTimelineServiceAdapter::pageStatement(HomeHistoryFilter filter, bool searched, bool continuesAfterRow)
{
    // Each kind is its own index walk over (started_at, id); the ORDER BY on the compound lets
    // SQLite merge the two walks instead of sorting every row.
    SQL dictation = timelineRows(true, searched);
    SQL listening = timelineRows(false, searched);
    if (continuesAfterRow) {
        dictation += " AND (started_at, id) < (?, ?)"_sql;
        listening += " AND (started_at, id) < (?, ?)"_sql;
    }
    SQL statement;
    if (filter == HomeHistoryFilter::dictation)
        statement = dictation;
    else if (filter == HomeHistoryFilter::listening)
        statement = listening;
    else
        statement = dictation + "\nUNION ALL\n"_sql + listening;
    statement += "\nORDER BY started_at DESC, id DESC\nLIMIT ? OFFSET ?"_sql;
    return statement;
}

QCoro::Task<HomeTimelinePage> HomeTimelineServiceAdapter::fetchTimeline(std::int64_t limit, std::int64_t offset)
{
    return fetchFilteredTimeline(QString(), HomeHistoryFilter::all, limit, offset);
}

QCoro::Task<HomeTimelinePage> HomeTimelineServiceAdapter::fetchFilteredTimeline(QString query, HomeHistoryFilter filter,
                                                                                std::int64_t limit, std::int64_t offset)
{
    if (offset == 0) {
        m_pageReads.request_stop();
        m_pageReads = std::stop_source();
    }
    PageRequest request{
        filter, HomeFlow::trimmedWhiteSpace(query).toString(), limit, offset, QString(), 0, m_pageReads.get_token()};
    Operation<HomeTimelinePage> operation = [this, request](DatabasePtr manager, QString key) mutable {
        request.userKey = std::move(key);
        return page(std::move(manager), request);
    };
    co_return co_await withUserDatabaseRetry(std::move(operation));
}

QCoro::Task<HomeTimelinePage> HomeTimelineServiceAdapter::page(DatabasePtr manager, PageRequest request)
{
    request.generation = m_deletionGeneration;
    const bool searched = !request.text.isEmpty();
    std::optional<PageCursor::Boundary> from;
    if (request.offset > 0 && m_cursor && m_cursor->serves(request))
        from = m_cursor->nearestAtOrBefore(request.offset);

    SQLArguments arguments;
    const int kinds = request.filter == HomeHistoryFilter::all ? 2 : 1;
    for (int kind = 0; kind < kinds; ++kind) {
        if (searched) {
            const QString pattern = HomeFlow::HomeSearchQuery::likePattern(request.text);
            arguments << pattern << pattern;
        }
        if (from)
            arguments << from->last.startedAt << from->last.id;
    }
    arguments << static_cast<qint64>(request.limit);
    arguments << static_cast<qint64>(from ? request.offset - from->offset : request.offset);
    DatabaseKit::ReadLimits limits;
    limits.stop = request.superseded;
    const QList<StringRow> rows = co_await manager->fetchStringRowsOnReader(
        DatabaseKit::ReaderLane::pages, pageStatement(request.filter, searched, from.has_value()), arguments, limits);

    std::pair<QList<HomeDictationSession>, QList<HomeTTSSession>> sessions = co_await loadTimelineSessions(
        rows, manager, request.userKey);

    if (request.generation == m_deletionGeneration && userKey() == request.userKey) {
        // A first page starts a new walk: rows may have come or gone since the last one.
        if (request.offset == 0 || !m_cursor || !m_cursor->serves(request))
            m_cursor = std::make_unique<PageCursor>(
                PageCursor{request.userKey, request.filter, request.text, ++m_cursorSerial, {}});
        if (!rows.isEmpty()) {
            const StringRow& last = rows.last();
            m_cursor->record({request.offset + static_cast<std::int64_t>(rows.size()),
                              {last.value(QStringLiteral("position")).toDouble(), last.value(QStringLiteral("id"))}});
        }
    }
    if (request.offset == 0 && !searched && request.filter == HomeHistoryFilter::all && userKey() == request.userKey)
        co_await m_dependencies.cache->write(sessions.first, request.userKey);

    HomeTimelinePage result;
    result.dictationSessions = std::move(sessions.first);
    result.ttsSessions = std::move(sessions.second);
    result.scannedCount = rows.size();
    result.hasMore = static_cast<std::int64_t>(rows.size()) == request.limit;
    co_return result;
}

QCoro::Task<std::pair<QList<HomeDictationSession>, QList<HomeTTSSession>>>
HomeTimelineServiceAdapter::loadTimelineSessions(QList<StringRow> rows, DatabasePtr manager, QString userId)
{
    QStringList dictationIds;
    QStringList listeningIds;
    for (const StringRow& row : rows) {
        const auto id = row.constFind(QStringLiteral("id"));
        const auto type = row.constFind(QStringLiteral("session_type"));
        if (id == row.constEnd() || type == row.constEnd())
            continue;
        (*type == QLatin1String("stt") ? dictationIds : listeningIds).append(*id);
    }
    QList<HomeDictationSession> dictation;
    QList<HomeTTSSession> listening;
    if (!dictationIds.isEmpty()) {
        const auto dictationStore = co_await manager->store<DictationSession>();
        QList<DictationSession> storedDictation = co_await dictationStore->fetchWhere(
            "id IN ("_sql + placeholders(dictationIds.size()) + ")"_sql, idArguments(dictationIds));
        auto convert = [records = storedDictation, userId] {
            QList<HomeDictationSession> converted;
            for (const DictationSession& session : records) {
                HomeDictationSession home = HomeSessionServiceAdapter::makeHomeDictationSession(session, userId);
                if (home.hasContent())
                    converted.append(std::move(home));
            }
            return converted;
        };
        dictation = co_await m_fileQueue->run(std::move(convert));
    }
    if (!listeningIds.isEmpty()) {
        const auto listeningStore = co_await manager->store<TTSSession>();
        const QList<TTSSession> storedListening = co_await listeningStore->fetchWhere(
            "id IN ("_sql + placeholders(listeningIds.size()) + ")"_sql, idArguments(listeningIds));
        for (const TTSSession& session : storedListening) {
            listening.append(HomeTTSSession(session.id, session.startedAt, session.text, session.targetAppName,
                                            session.targetAppBundleId));
        }
    }
    co_return std::pair{std::move(dictation), std::move(listening)};
}

QCoro::Task<HomeStats> HomeTimelineServiceAdapter::allTimeStats()
{
    Operation<HomeStats> operation = [this](DatabasePtr manager, QString) { return stats(std::move(manager)); };
    co_return co_await withUserDatabaseRetry(std::move(operation));
}

QCoro::Task<HomeStats> HomeTimelineServiceAdapter::stats(DatabasePtr manager)
{
    const SQLArguments none;
    const DatabaseKit::ReadLimits limits;
    const QList<StringRow> rows = co_await manager->fetchStringRowsOnReader(
        DatabaseKit::ReaderLane::statistics,
        "SELECT\n"
        "  CAST((SELECT COALESCE(SUM(word_count), 0)\n"
        "        FROM dictation_stats) AS TEXT) AS dictated_words,\n"
        "  CAST((SELECT COALESCE(SUM(word_count), 0)\n"
        "        FROM tts_stats) AS TEXT) AS listened_words,\n"
        "  CAST((SELECT COALESCE(SUM(word_count), 0)\n"
        "        FROM dictation_stats WHERE duration_seconds > 0) AS TEXT) AS timed_words,\n"
        "  CAST((SELECT COALESCE(SUM(duration_seconds), 0)\n"
        "        FROM dictation_stats WHERE duration_seconds > 0) AS TEXT) AS timed_seconds,\n"
        "  CAST((SELECT COALESCE(SUM(wall_clock_duration_seconds), 0)\n"
        "        FROM tts_stats WHERE wall_clock_duration_seconds > 0\n"
        "          AND speed_rate > 0) AS TEXT) AS listened_seconds,\n"
        "  CAST((SELECT COALESCE(SUM(wall_clock_duration_seconds * speed_rate), 0)\n"
        "        FROM tts_stats WHERE wall_clock_duration_seconds > 0\n"
        "          AND speed_rate > 0) AS TEXT) AS listened_speed_seconds"_sql,
        none, limits);
    if (rows.isEmpty())
        co_return HomeStats::zero();
    const StringRow& row = rows.first();
    co_return HomeFlow::HomeStatsCalculator::calculate(
        integerColumn(row, "dictated_words"), integerColumn(row, "listened_words"), integerColumn(row, "timed_words"),
        realColumn(row, "timed_seconds"), realColumn(row, "listened_seconds"),
        realColumn(row, "listened_speed_seconds"));
}

QCoro::Task<HomeTimelineItemIds> HomeTimelineServiceAdapter::timelineItemIds(QDateTime from, QDateTime to)
{
    Operation<HomeTimelineItemIds> operation = [this, from, to](DatabasePtr manager, QString) {
        return itemIds(std::move(manager), from, to);
    };
    co_return co_await withUserDatabaseRetry(std::move(operation));
}

QCoro::Task<HomeTimelineItemIds> HomeTimelineServiceAdapter::itemIds(DatabasePtr manager, QDateTime from, QDateTime to)
{
    // One id column per kind: a select-all over the whole history reads a text per row, not a
    // dictionary per row. The terms are the timeline view's.
    SQLArguments range;
    range << from << to;
    const QStringList dictation = co_await manager->fetchStringColumnOnReader(
        DatabaseKit::ReaderLane::pages,
        "SELECT id FROM dictation_sessions WHERE status IN ('succeeded', 'failed')\n"
        "AND started_at >= ? AND started_at < ?"_sql,
        range);
    const QStringList listening = co_await manager->fetchStringColumnOnReader(
        DatabaseKit::ReaderLane::pages, "SELECT id FROM tts_sessions WHERE started_at >= ? AND started_at < ?"_sql,
        range);
    HomeTimelineItemIds ids;
    auto append = [](const QStringList& texts, QList<QUuid>& into) {
        into.reserve(texts.size());
        for (const QString& text : texts) {
            const QUuid id = QUuid::fromString(text);
            if (!id.isNull())
                into.append(id);
        }
    };
    append(dictation, ids.dictationIds);
    append(listening, ids.ttsIds);
    co_return ids;
}

QCoro::Task<QHash<QUuid, QString>> HomeTimelineServiceAdapter::columnById(
    SQL select, QString column, QList<QUuid> ids, DatabasePtr manager,
    std::function<void(qsizetype, std::exception_ptr)> onFailure)
{
    QHash<QUuid, QString> values;
    for (const QList<QUuid>& chunk : chunksOf(ids)) {
        QList<StringRow> rows;
        std::exception_ptr failure;
        try {
            rows = co_await manager->fetchStringRows(select + " AND id IN ("_sql + placeholders(chunk.size()) + ")"_sql,
                                                     idArguments(chunk));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            onFailure(chunk.size(), failure);
            continue;
        }
        for (const StringRow& row : rows) {
            const std::optional<QUuid> id = uuidOf(row, QStringLiteral("id"));
            const auto value = row.constFind(column);
            if (id && value != row.constEnd())
                values.insert(*id, *value);
        }
    }
    co_return values;
}

template<typename Record>
QCoro::Task<std::optional<QList<HomeTimelineServiceAdapter::PageKey>>> HomeTimelineServiceAdapter::walkKeys(
    QList<QUuid> ids, DatabasePtr manager, QString user)
{
    constexpr bool dictation = std::is_same_v<Record, DictationSession>;
    QList<PageKey> keys;
    if (!m_cursor || m_cursor->userKey != user
        || m_cursor->filter == (dictation ? HomeHistoryFilter::listening : HomeHistoryFilter::dictation))
        co_return keys;
    if (m_cursor->boundaries.empty())
        co_return keys;
    const bool searched = !m_cursor->text.isEmpty();
    SQLArguments arguments;
    if (searched) {
        const QString pattern = HomeFlow::HomeSearchQuery::likePattern(m_cursor->text);
        arguments << pattern << pattern;
    }
    // Rows after the last page end move no end.
    const PageKey& last = m_cursor->boundaries.back().last;
    arguments << last.startedAt << last.id;
    arguments += idArguments(ids);
    QList<StringRow> rows;
    try {
        rows = co_await manager->fetchStringRows(timelineRows(dictation, searched)
                                                     + " AND (started_at, id) >= (?, ?) AND id IN ("_sql
                                                     + placeholders(ids.size()) + ")"_sql,
                                                 arguments);
    } catch (...) {
        co_return std::nullopt;
    }
    for (const StringRow& row : rows)
        keys.append({row.value(QStringLiteral("position")).toDouble(), row.value(QStringLiteral("id"))});
    co_return keys;
}

void HomeTimelineServiceAdapter::forgetDeletedRows(const std::optional<QList<PageKey>>& keys, quint64 cursorSerial)
{
    ++m_deletionGeneration;
    if (!m_cursor || m_cursor->serial != cursorSerial)
        return;
    if (keys)
        m_cursor->remove(*keys);
    else
        m_cursor.reset();
}

template<typename Record>
QCoro::Task<QSet<QUuid>> HomeTimelineServiceAdapter::deleteSessionRows(QList<QUuid> ids, DatabasePtr manager,
                                                                       QString user)
{
    QSet<QUuid> failed;
    if (ids.isEmpty())
        co_return failed;
    const auto store = co_await manager->template store<Record>();
    for (const QList<QUuid>& chunk : chunksOf(ids)) {
        const quint64 serial = m_cursor ? m_cursor->serial : 0;
        const std::optional<QList<PageKey>> keys = co_await walkKeys<Record>(chunk, manager, user);
        try {
            co_await store->deleteWhere(quotedIdIn(chunk.size()), idArguments(chunk));
        } catch (...) {
            for (const QUuid& id : chunk)
                failed.insert(id);
            continue;
        }
        forgetDeletedRows(keys, serial);
    }
    co_return failed;
}

QCoro::Task<void> HomeTimelineServiceAdapter::postTTSSessionDidDeleteIfTextUnused(QString text, DatabasePtr manager)
{
    bool used = false;
    try {
        SQLArguments arguments;
        arguments << text;
        const QList<StringRow> rows = co_await manager->fetchStringRows(
            "SELECT id FROM tts_sessions WHERE text = ? LIMIT 1"_sql, arguments);
        used = !rows.isEmpty();
    } catch (...) {
    }
    if (!used) {
        m_dependencies.center->post(AppUI::UINotification::ttsSessionDidDelete, nullptr,
                                    {{QStringLiteral("text"), text}});
    }
}

template<typename Record>
QCoro::Task<void> HomeTimelineServiceAdapter::deleteRow(std::shared_ptr<DatabaseKit::DatabaseStore<Record>> store,
                                                        QUuid id, DatabasePtr manager, QString user)
{
    QList<QUuid> single;
    single.append(id);
    const quint64 serial = m_cursor ? m_cursor->serial : 0;
    const std::optional<QList<PageKey>> keys = co_await walkKeys<Record>(single, manager, user);
    std::exception_ptr failure;
    try {
        co_await store->delete_(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowAs(failure, &HomeServiceError::deleteFailed);
    forgetDeletedRows(keys, serial);
}

QCoro::Task<void> HomeTimelineServiceAdapter::deleteDictationSession(QUuid id)
{
    // The user whose database the rows leave also owns the cache entry and the files.
    const QString user = userKey();
    ++m_deletionGeneration;
    DatabasePtr manager;
    std::shared_ptr<DatabaseKit::DatabaseStore<DictationSession>> store;
    std::exception_ptr failure;
    try {
        manager = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        store = co_await manager->store<DictationSession>();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowAs(failure, &HomeServiceError::deleteFailed);
    QStringList paths;
    try {
        const std::optional<DictationSession> stored = co_await store->fetch(id);
        if (stored && stored->audioFilePath)
            paths.append(*stored->audioFilePath);
    } catch (...) {
    }
    QList<QUuid> single;
    single.append(id);
    co_await deleteRow(store, id, manager, user);
    if (co_await DatabaseAccessor::removeStatsRows(DatabaseAccessor::StatsTable::dictation, single, manager, chunkSize))
        postStatsChanged(*m_dependencies.center);
    QSet<QUuid> removed;
    removed.insert(id);
    co_await m_dependencies.cache->removeSessions(removed, user);
    DictationSessionFileRemover::removeInBackground(DictationSessionFileRemover::Plan(single, paths), user);
}

QCoro::Task<void> HomeTimelineServiceAdapter::deleteTTSSession(QUuid id, QString text)
{
    const QString user = userKey();
    ++m_deletionGeneration;
    DatabasePtr manager;
    std::shared_ptr<DatabaseKit::DatabaseStore<TTSSession>> store;
    std::exception_ptr failure;
    try {
        manager = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        store = co_await manager->store<TTSSession>();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowAs(failure, &HomeServiceError::deleteFailed);
    QList<QUuid> single;
    single.append(id);
    co_await deleteRow(store, id, manager, user);
    if (co_await DatabaseAccessor::removeStatsRows(DatabaseAccessor::StatsTable::tts, single, manager, chunkSize))
        postStatsChanged(*m_dependencies.center);
    co_await postTTSSessionDidDeleteIfTextUnused(std::move(text), manager);
}

template<typename Record>
QCoro::Task<HomeTimelineServiceAdapter::DatabasePtr> HomeTimelineServiceAdapter::databaseForBatch()
{
    ++m_deletionGeneration;
    DatabasePtr manager;
    try {
        manager = co_await m_dependencies.databaseAccessor->currentUserDatabase();
        co_await manager->template store<Record>();
    } catch (...) {
        manager.reset();
    }
    co_return manager;
}

QCoro::Task<QSet<QUuid>> HomeTimelineServiceAdapter::deleteDictationSessions(QList<QUuid> ids)
{
    const QSet<QUuid> all(ids.cbegin(), ids.cend());
    if (ids.isEmpty())
        co_return all;
    const QString user = userKey();
    const DatabasePtr manager = co_await databaseForBatch<DictationSession>();
    if (!manager)
        co_return all;
    const QHash<QUuid, QString> paths = co_await columnById(
        "SELECT id, audio_file_path FROM dictation_sessions WHERE audio_file_path IS NOT NULL"_sql,
        QStringLiteral("audio_file_path"), ids, manager, [](qsizetype, std::exception_ptr) {});
    const QSet<QUuid> failed = co_await deleteSessionRows<DictationSession>(ids, manager, user);
    const QSet<QUuid> deleted = all - failed;
    if (deleted.isEmpty())
        co_return failed;
    if (co_await DatabaseAccessor::removeStatsRows(DatabaseAccessor::StatsTable::dictation, deleted.values(), manager,
                                                   chunkSize))
        postStatsChanged(*m_dependencies.center);
    co_await m_dependencies.cache->removeSessions(deleted, user);
    DictationSessionFileRemover::removeInBackground(DictationSessionFileRemover::Plan(ids, failed, paths), user);
    co_return failed;
}

QCoro::Task<QSet<QUuid>> HomeTimelineServiceAdapter::deleteTTSSessions(QList<QUuid> ids)
{
    const QSet<QUuid> all(ids.cbegin(), ids.cend());
    if (ids.isEmpty())
        co_return all;
    const QString user = userKey();
    const DatabasePtr manager = co_await databaseForBatch<TTSSession>();
    if (!manager)
        co_return all;
    auto logFailure = [this](qsizetype count, std::exception_ptr failure) {
        m_logger.error(QStringLiteral("TTS text pre-read failed for %1 row(s): ").arg(count) + describe(failure));
    };
    const QHash<QUuid, QString> texts = co_await columnById("SELECT id, text FROM tts_sessions WHERE 1 = 1"_sql,
                                                            QStringLiteral("text"), ids, manager, logFailure);
    const QSet<QUuid> failed = co_await deleteSessionRows<TTSSession>(ids, manager, user);
    QList<QUuid> deleted;
    for (const QUuid& id : ids) {
        if (!failed.contains(id))
            deleted.append(id);
    }
    if (co_await DatabaseAccessor::removeStatsRows(DatabaseAccessor::StatsTable::tts, deleted, manager, chunkSize))
        postStatsChanged(*m_dependencies.center);
    QStringList distinct;
    for (const QUuid& id : deleted) {
        const auto text = texts.constFind(id);
        if (text != texts.constEnd() && !distinct.contains(*text))
            distinct.append(*text);
    }
    for (const QString& text : distinct)
        co_await postTTSSessionDidDeleteIfTextUnused(text, manager);
    co_return failed;
}

QCoro::Task<HomeDictationSession> HomeTimelineServiceAdapter::retryTranscript(QUuid sessionId)
{
    if (!m_retryService && m_dependencies.makeRetryService)
        m_retryService = m_dependencies.makeRetryService(m_dependencies.cache);
    if (!m_retryService)
        throw HomeServiceError::retryFailed(QStringLiteral("retry_unavailable: Transcript retry is not available."));
    co_return co_await m_retryService->retryTranscript(sessionId);
}

} // namespace vorela
