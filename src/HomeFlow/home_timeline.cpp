#include "HomeFlow/home_timeline.h"

#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

namespace HomeFlow {

namespace {

bool newestFirst(const HomeDictationSession& a, const HomeDictationSession& b)
{
    if (a.startedAt() != b.startedAt())
        return a.startedAt() > b.startedAt();
    return a.idText() > b.idText();
}

} // namespace

HomeTimeline::HomeTimeline(std::shared_ptr<HomeTimelineServiceType> service, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_logger(detail::logCategory())
    , m_service(std::move(service))
    , m_hooks(std::move(hooks))
{
}

HomeTimeline::~HomeTimeline()
{
    m_reloadTask.cancel();
    m_cacheWarmUpTask.cancel();
}

void HomeTimeline::setIsInitialLoading(bool value)
{
    detail::assign(this, m_isInitialLoading, value, &HomeTimeline::isInitialLoadingChanged);
}

void HomeTimeline::setIsLoadingMore(bool value)
{
    detail::assign(this, m_isLoadingMore, value, &HomeTimeline::isLoadingMoreChanged);
}

void HomeTimeline::setHasMore(bool value)
{
    detail::assign(this, m_hasMore, value, &HomeTimeline::hasMoreChanged);
}

void HomeTimeline::setLoadFailed(bool value)
{
    detail::assign(this, m_loadFailed, value, &HomeTimeline::loadFailedChanged);
}

void HomeTimeline::setTimelineOffset(qint64 value)
{
    detail::assign(this, m_timelineOffset, value, &HomeTimeline::timelineOffsetChanged);
}

void HomeTimeline::setListRebuildBatchDepth(int value)
{
    detail::assign(this, m_listRebuildBatchDepth, value, &HomeTimeline::listRebuildBatchDepthChanged);
}

void HomeTimeline::bumpTimelineGeneration()
{
    ++m_timelineGeneration;
    Q_EMIT timelineGenerationChanged();
}

void HomeTimeline::setAllDictationSessions(QList<HomeDictationSession> sessions)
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

void HomeTimeline::setAllTTSSessions(QList<HomeTTSSession> sessions)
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

void HomeTimeline::appendNewSessions(const HomeTimelinePage& page)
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

qsizetype HomeTimeline::removeDictationSessions(const QSet<QUuid>& ids)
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

qsizetype HomeTimeline::removeTTSSessions(const QSet<QUuid>& ids)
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

qsizetype HomeTimeline::removeSessions(const QSet<QUuid>& dictationIds, const QSet<QUuid>& ttsIds)
{
    const qsizetype removed = removeDictationSessions(dictationIds) + removeTTSSessions(ttsIds);
    setTimelineOffset(std::max<qint64>(0, m_timelineOffset - removed));
    rebuildListItems();
    return removed;
}

QCoro::Task<void> HomeTimeline::loadSessions(bool refreshStats, bool isSettledSearch, std::stop_token token)
{
    QPointer<HomeTimeline> self(this);
    bumpTimelineGeneration();
    const qint64 generation = m_timelineGeneration;
    m_reloadInFlight = generation;
    const auto settled = qScopeGuard([self, generation] {
        if (self)
            self->reloadEnded(generation);
    });
    const auto pages = std::max<qint64>(1, qint64(std::ceil(double(m_timelineOffset) / double(pageSize))));
    setTimelineOffset(0);
    setHasMore(true);
    setLoadFailed(false);
    setIsInitialLoading(m_listItems.isEmpty());
    if (refreshStats && m_hooks.refreshStats)
        m_hooks.refreshStats();

    const auto service = m_service;
    const HomeHistorySavingPreferences preferences = co_await service->historySavingPreferences();
    if (!self)
        co_return;
    if (m_timelineGeneration == generation) {
        detail::assign(this, m_historySavingPreferences, preferences, &HomeTimeline::historySavingPreferencesChanged);

        const std::pair<QString, HomeHistoryFilter> asked = m_hooks.query();
        const QString query = asked.first;
        const HomeHistoryFilter filter = asked.second;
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
            if (isSettledSearch && m_hooks.settledSearch)
                m_hooks.settledSearch(*page, filter);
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

void HomeTimeline::reloadEnded(qint64 generation)
{
    if (m_reloadInFlight != generation)
        return;
    m_reloadInFlight.reset();
    if (std::exchange(m_nextPageAfterReload, false) && m_hasMore && !m_loadFailed)
        requestNextPage();
}

void HomeTimeline::scheduleReload(bool refreshStats, bool isSettledSearch)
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

void HomeTimeline::retryLoad()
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

QCoro::Task<void> HomeTimeline::loadIfNeeded()
{
    if (!m_listItems.isEmpty() || !m_hasMore)
        co_return;
    co_await loadSessions(true, false);
}

QCoro::Task<void> HomeTimeline::loadNextPage()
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

void HomeTimeline::requestNextPage()
{
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->loadNextPage();
    });
}

QCoro::Task<void> HomeTimeline::performLoadNextPage()
{
    if (m_reloadInFlight) {
        // Read now it would start at the top too, and the store lets only the newer of two
        // first-page reads finish: the reload would fail.
        m_nextPageAfterReload = true;
        co_return;
    }
    QPointer<HomeTimeline> self(this);
    setIsLoadingMore(true);
    const qint64 generation = m_timelineGeneration;
    const auto service = m_service;
    const std::pair<QString, HomeHistoryFilter> asked = m_hooks.query();
    std::optional<HomeTimelinePage> page;
    std::exception_ptr failure;
    try {
        HomeTimelinePage answer = co_await service->fetchFilteredTimeline(asked.first, asked.second, pageSize,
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

QCoro::Task<bool> HomeTimeline::loadAllRemainingPages(std::stop_token token)
{
    QPointer<HomeTimeline> self(this);
    setListRebuildBatchDepth(m_listRebuildBatchDepth + 1);
    const qint64 generation = m_timelineGeneration;
    bool overtaken = false;
    while (m_hasMore && !m_loadFailed && !token.stop_requested()) {
        if (m_reloadInFlight) {
            overtaken = true;
            break;
        }
        co_await loadNextPage();
        if (!self)
            co_return false;
        if (m_timelineGeneration != generation) {
            overtaken = true;
            break;
        }
    }
    const bool complete = !overtaken && !m_hasMore && !m_loadFailed;
    setListRebuildBatchDepth(std::max(0, m_listRebuildBatchDepth - 1));
    rebuildListItems();
    co_return complete;
}

void HomeTimeline::rebuildListItems()
{
    if (m_listRebuildBatchDepth > 0)
        return;
    applyListItems(m_groupingService.groupByDay(m_allDictationSessions, m_allTTSSessions));
}

void HomeTimeline::applyListItems(QList<HomeListItem> items)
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

    if (itemsChanged)
        Q_EMIT listItemsChanged();
    if (keysChanged)
        Q_EMIT rowKeysChanged();
    if (displaysChanged)
        Q_EMIT rowDisplaysChanged();
    if (m_hooks.listed)
        m_hooks.listed(m_listItems);
}

void HomeTimeline::upsertDictationSession(const HomeDictationSession& session)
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

void HomeTimeline::replaceDictationSessionIfPresent(const HomeDictationSession& session)
{
    if (m_dictationIdIndex.contains(session.id()))
        upsertDictationSession(session);
}

void HomeTimeline::startCacheWarmUp()
{
    const qint64 generation = m_timelineGeneration;
    m_cacheWarmUpTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), generation](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const auto service = self->m_service;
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
