// Loading, reloading and paging the history, and the list built from it.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_search_query.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace HomeFlow {

namespace {

bool newestFirst(const HomeDictationSession& a, const HomeDictationSession& b)
{
    if (a.startedAt() != b.startedAt())
        return a.startedAt() > b.startedAt();
    return a.idText() > b.idText();
}

} // namespace

void HomeViewModel::setAllDictationSessions(QList<HomeDictationSession> sessions)
{
    if (sessions == m_allDictationSessions)
        return;
    m_allDictationSessions = std::move(sessions);
    m_dictationIdIndex.clear();
    m_dictationIdIndex.reserve(m_allDictationSessions.size());
    for (const HomeDictationSession& session : std::as_const(m_allDictationSessions))
        m_dictationIdIndex.insert(session.id());
    Q_EMIT allDictationSessionsChanged();
}

void HomeViewModel::setAllTTSSessions(QList<HomeTTSSession> sessions)
{
    if (sessions == m_allTTSSessions)
        return;
    m_allTTSSessions = std::move(sessions);
    m_ttsIdIndex.clear();
    m_ttsIdIndex.reserve(m_allTTSSessions.size());
    for (const HomeTTSSession& session : std::as_const(m_allTTSSessions))
        m_ttsIdIndex.insert(session.id());
    Q_EMIT allTTSSessionsChanged();
}

void HomeViewModel::appendNewSessions(const HomeTimelinePage& page)
{
    // The page is checked against the arrays as they were before it. No reserve here: an exact
    // reserve per page would copy the whole array on every page.
    const QSet<QUuid>& dictationBefore = m_dictationIdIndex;
    QList<const HomeDictationSession*> newDictation;
    for (const HomeDictationSession& session : page.dictationSessions) {
        if (!dictationBefore.contains(session.id()))
            newDictation.append(&session);
    }
    QList<const HomeTTSSession*> newListening;
    for (const HomeTTSSession& session : page.ttsSessions) {
        if (!m_ttsIdIndex.contains(session.id()))
            newListening.append(&session);
    }
    if (!newDictation.isEmpty()) {
        for (const HomeDictationSession* session : std::as_const(newDictation)) {
            m_allDictationSessions.append(*session);
            m_dictationIdIndex.insert(session->id());
        }
        Q_EMIT allDictationSessionsChanged();
    }
    if (!newListening.isEmpty()) {
        for (const HomeTTSSession* session : std::as_const(newListening)) {
            m_allTTSSessions.append(*session);
            m_ttsIdIndex.insert(session->id());
        }
        Q_EMIT allTTSSessionsChanged();
    }
}

qsizetype HomeViewModel::removeDictationSessions(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return 0;
    const qsizetype removed = m_allDictationSessions.removeIf(
        [&ids](const HomeDictationSession& session) { return ids.contains(session.id()); });
    if (removed == 0)
        return 0;
    for (const QUuid& id : ids)
        m_dictationIdIndex.remove(id);
    Q_EMIT allDictationSessionsChanged();
    return removed;
}

qsizetype HomeViewModel::removeTTSSessions(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return 0;
    const qsizetype removed = m_allTTSSessions.removeIf(
        [&ids](const HomeTTSSession& session) { return ids.contains(session.id()); });
    if (removed == 0)
        return 0;
    for (const QUuid& id : ids)
        m_ttsIdIndex.remove(id);
    Q_EMIT allTTSSessionsChanged();
    return removed;
}

void HomeViewModel::sendSearchEvent(const HomeTimelinePage& page, HomeHistoryFilter filter)
{
    const QString trimmed = HomeSearchQuery::normalize(m_searchQuery);
    if (trimmed.isEmpty())
        return;
    const auto results = std::int64_t(page.dictationSessions.size() + page.ttsSessions.size());
    send(HomeAnalyticEvent::home_history_search_performed,
         {
             {QStringLiteral("query_length"), HomeAnalyticsValue::integer(detail::graphemeCount(trimmed))},
             {QStringLiteral("results_count"), HomeAnalyticsValue::integer(results)},
             {QStringLiteral("has_more_results"), HomeAnalyticsValue::boolean(page.hasMore)},
             {QStringLiteral("is_zero_results"), HomeAnalyticsValue::boolean(results == 0)},
             {QStringLiteral("filter"), HomeAnalyticsValue::string(rawValue(filter))},
         });
}

QCoro::Task<void> HomeViewModel::loadSessions(bool refreshStats, bool isSettledSearch, std::stop_token token)
{
    QPointer<HomeViewModel> self(this);
    bumpTimelineGeneration();
    const qint64 generation = m_timelineGeneration;
    const auto pages = std::max<qint64>(1, qint64(std::ceil(double(m_timelineOffset) / double(pageSize))));
    setTimelineOffset(0);
    setHasMore(true);
    setLoadFailed(false);
    setIsInitialLoading(m_listItems.isEmpty());
    if (refreshStats)
        startStatsRefresh();

    const auto service = m_timelineService;
    const HomeHistorySavingPreferences preferences = co_await service->historySavingPreferences();
    if (!self)
        co_return;
    if (m_timelineGeneration == generation) {
        assign(m_historySavingPreferences, preferences, &HomeViewModel::historySavingPreferencesChanged);

        const QString query = m_searchQuery;
        const HomeHistoryFilter filter = m_historyFilter;
        std::optional<HomeTimelinePage> page;
        std::exception_ptr failure;
        try {
            HomeTimelinePage answer = co_await service->fetchFilteredTimeline(query, filter, pages * pageSize, 0);
            page = std::move(answer);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        const bool current = !token.stop_requested() && m_timelineGeneration == generation;
        if (current && page) {
            setAllDictationSessions(page->dictationSessions);
            setAllTTSSessions(page->ttsSessions);
            setTimelineOffset(page->scannedCount);
            setHasMore(page->hasMore);
            if (isSettledSearch)
                sendSearchEvent(*page, filter);
            QList<HomeListItem> items = m_groupingService.groupByDay(m_allDictationSessions, m_allTTSSessions);
            if (items != m_listItems)
                applyListItems(std::move(items));
        } else if (current && failure) {
            m_logger.error(detail::failedLine("loadSessions", failure));
            setLoadFailed(true);
        }
    }
    if (m_timelineGeneration == generation)
        setIsInitialLoading(false);
}

void HomeViewModel::scheduleReload(bool refreshStats, bool isSettledSearch)
{
    m_reloadTask.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), refreshStats, isSettledSearch](std::stop_token token) -> QCoro::Task<void> {
            // Overtaken before it began: nothing to ask.
            if (!self || token.stop_requested())
                co_return;
            co_await self->loadSessions(refreshStats, isSettledSearch, token);
        });
}

void HomeViewModel::retryLoad()
{
    if (!m_loadFailed)
        return;
    setLoadFailed(false);
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->loadSessions(true, false);
    });
}

QCoro::Task<void> HomeViewModel::loadIfNeeded()
{
    if (!m_listItems.isEmpty() || !m_hasMore)
        co_return;
    co_await loadSessions(true, false);
}

QCoro::Task<void> HomeViewModel::loadNextPage()
{
    if (m_loadMoreTask) {
        const fdn::TaskHandle<void> running = *m_loadMoreTask;
        co_await running.finished();
        co_return;
    }
    if (!m_hasMore)
        co_return;
    auto handle = fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->performLoadNextPage();
        if (self)
            self->m_loadMoreTask.reset();
    });
    m_loadMoreTask = handle;
    co_await handle.finished();
}

void HomeViewModel::requestNextPage()
{
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->loadNextPage();
    });
}

QCoro::Task<void> HomeViewModel::performLoadNextPage()
{
    QPointer<HomeViewModel> self(this);
    setIsLoadingMore(true);
    const qint64 generation = m_timelineGeneration;
    const auto service = m_timelineService;
    std::optional<HomeTimelinePage> page;
    std::exception_ptr failure;
    try {
        HomeTimelinePage answer = co_await service->fetchFilteredTimeline(m_searchQuery, m_historyFilter, pageSize,
                                                                          m_timelineOffset);
        page = std::move(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (page && m_timelineGeneration == generation) {
        setTimelineOffset(m_timelineOffset + page->scannedCount);
        setHasMore(page->hasMore);
        if (!page->dictationSessions.isEmpty() || !page->ttsSessions.isEmpty()) {
            appendNewSessions(*page);
            rebuildListItems();
        }
    } else if (failure) {
        m_logger.error(detail::failedLine("loadNextPage", failure));
        if (m_timelineGeneration == generation)
            setLoadFailed(true);
    }
    setIsLoadingMore(false);
}

void HomeViewModel::rebuildListItems()
{
    if (m_listRebuildBatchDepth > 0)
        return;
    applyListItems(m_groupingService.groupByDay(m_allDictationSessions, m_allTTSSessions));
}

void HomeViewModel::applyListItems(QList<HomeListItem> items)
{
    const bool itemsChanged = items != m_listItems;
    if (itemsChanged)
        m_listItems = std::move(items);
    bool displaysChanged = false;
    HomeRowDisplay::Rows rows = HomeRowDisplay::makeRows(m_listItems, std::move(m_rowDisplays), displaysChanged);
    const bool keysChanged = rows.keys != m_rowKeys;
    if (keysChanged)
        m_rowKeys = std::move(rows.keys);
    // Equal when unchanged, so storing it notifies nobody.
    m_rowDisplays = std::move(rows.displays);

    QSet<QString> selectable;
    selectable.reserve(m_listItems.size());
    QHash<QString, QSet<QString>> groups;
    QHash<QString, QString> dayOfItem;
    dayOfItem.reserve(m_listItems.size());
    const QString* day = nullptr;
    for (const HomeListItem& item : std::as_const(m_listItems)) {
        const QString* id = nullptr;
        if (const auto* header = item.asHeader()) {
            day = &header->dayKey;
            continue;
        }
        if (const auto* session = item.asSession())
            id = &session->id;
        else if (const auto* listening = item.asTTSSession())
            id = &listening->id;
        if (!id)
            continue;
        selectable.insert(*id);
        if (day) {
            groups[*day].insert(*id);
            dayOfItem.insert(*id, *day);
        }
    }

    if (itemsChanged)
        Q_EMIT listItemsChanged();
    if (keysChanged)
        Q_EMIT rowKeysChanged();
    if (displaysChanged)
        Q_EMIT rowDisplaysChanged();
    const auto [setChanged, groupsChanged] = m_selection.setListed(std::move(selectable), std::move(groups),
                                                                   std::move(dayOfItem));
    if (setChanged)
        Q_EMIT selectableItemIdSetChanged();
    if (groupsChanged)
        Q_EMIT groupSelectableIdSetsChanged();
}

void HomeViewModel::upsertDictationSession(const HomeDictationSession& session)
{
    QList<HomeDictationSession> sessions = m_allDictationSessions;
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [&session](const HomeDictationSession& s) { return s.id() == session.id(); });
    if (it != sessions.end())
        *it = session;
    else
        sessions.append(session);
    std::stable_sort(sessions.begin(), sessions.end(), newestFirst);
    setAllDictationSessions(std::move(sessions));
    rebuildListItems();
}

void HomeViewModel::replaceDictationSessionIfPresent(const HomeDictationSession& session)
{
    if (m_dictationIdIndex.contains(session.id()))
        upsertDictationSession(session);
}

void HomeViewModel::startCacheWarmUp()
{
    const qint64 generation = m_timelineGeneration;
    m_cacheWarmUpTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), generation](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const auto service = self->m_timelineService;
            const QList<HomeDictationSession> cached = co_await service->cachedSessions();
            if (!self || token.stop_requested())
                co_return;
            if (cached.isEmpty() || self->m_timelineGeneration != generation || !self->m_allDictationSessions.isEmpty())
                co_return;
            self->setAllDictationSessions(cached);
            self->applyListItems(self->m_groupingService.groupByDay(cached, {}));
        });
}

} // namespace HomeFlow
