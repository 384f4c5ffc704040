#pragma once
// The loaded history of the Home page: the first pages and the pages after them, reloads that
// overtake each other by their generation, the cached sessions shown until the first page, and
// the day-grouped list with its row keys and displays. Main thread; every task holds it weakly.

#include "HomeFlow/home_dictation_grouping_service.h"
#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_service_contracts.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace HomeFlow {

class HomeTimeline final : public QObject
{
    Q_OBJECT

public:
    static constexpr int pageSize = 100;

    // What the timeline asks of the page around it.
    struct Hooks
    {
        // The search text and filter the next fetch uses.
        std::function<std::pair<QString, HomeHistoryFilter>()> query;
        // A reload or a change wants the statistics fetched again.
        std::function<void()> refreshStats;
        // The first page of a search the user stopped typing arrived.
        std::function<void(const HomeTimelinePage&, HomeHistoryFilter)> settledSearch;
        // The list was rebuilt (after its own change signals).
        std::function<void(const QList<HomeListItem>&)> listed;
    };

    HomeTimeline(std::shared_ptr<HomeTimelineServiceType> service, Hooks hooks, QObject* parent = nullptr);
    ~HomeTimeline() override;

    const std::shared_ptr<HomeTimelineServiceType>& service() const { return m_service; }
    const QList<HomeListItem>& listItems() const { return m_listItems; }
    const QList<HomeRowKey>& rowKeys() const { return m_rowKeys; }
    const QHash<HomeRowKey, HomeRowDisplay>& rowDisplays() const { return m_rowDisplays; }
    bool isInitialLoading() const { return m_isInitialLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool loadFailed() const { return m_loadFailed; }
    const HomeHistorySavingPreferences& historySavingPreferences() const { return m_historySavingPreferences; }
    const QList<HomeDictationSession>& allDictationSessions() const { return m_allDictationSessions; }
    const QList<HomeTTSSession>& allTTSSessions() const { return m_allTTSSessions; }
    bool containsDictation(const QUuid& id) const { return m_dictationIdIndex.contains(id); }
    bool containsTTS(const QUuid& id) const { return m_ttsIdIndex.contains(id); }
    qint64 timelineOffset() const { return m_timelineOffset; }
    int listRebuildBatchDepth() const { return m_listRebuildBatchDepth; }
    qint64 timelineGeneration() const { return m_timelineGeneration; }
    bool isReloadPending() const { return m_reloadTask.isRunning(); }
    bool isLoadMorePending() const { return m_loadMoreTask.has_value(); }

    // `token`: the task that runs it was cancelled (an overtaken scheduled reload).
    QCoro::Task<void> loadSessions(bool refreshStats, bool isSettledSearch, std::stop_token token = {});
    void scheduleReload(bool refreshStats, bool isSettledSearch);
    void cancelReload() { m_reloadTask.cancel(); }
    // Loads the first page again when the list ran empty and more is stored.
    QCoro::Task<void> loadIfNeeded();
    // One next page; callers while one is under way wait for it.
    QCoro::Task<void> loadNextPage();
    void requestNextPage();
    void retryLoad();
    // Every page left, the list built once at the end; true when all arrived.
    QCoro::Task<bool> loadAllRemainingPages(std::stop_token token);
    // Shows the cached sessions until the first page arrives.
    void startCacheWarmUp();

    void rebuildListItems();
    void applyListItems(QList<HomeListItem> items);
    void upsertDictationSession(const HomeDictationSession& session);
    void replaceDictationSessionIfPresent(const HomeDictationSession& session);
    // Drops the deleted sessions, moves the offset back by as many and rebuilds the list.
    qsizetype removeSessions(const QSet<QUuid>& dictationIds, const QSet<QUuid>& ttsIds);

Q_SIGNALS:
    void listItemsChanged();
    void rowKeysChanged();
    void rowDisplaysChanged();
    void isInitialLoadingChanged();
    void isLoadingMoreChanged();
    void hasMoreChanged();
    void loadFailedChanged();
    void historySavingPreferencesChanged();
    void allDictationSessionsChanged();
    void allTTSSessionsChanged();
    void timelineOffsetChanged();
    void listRebuildBatchDepthChanged();
    void timelineGenerationChanged();

private:
    void setIsInitialLoading(bool value);
    void setIsLoadingMore(bool value);
    void setHasMore(bool value);
    void setLoadFailed(bool value);
    void setTimelineOffset(qint64 value);
    void setListRebuildBatchDepth(int value);
    void bumpTimelineGeneration();
    void setAllDictationSessions(QList<HomeDictationSession> sessions);
    void setAllTTSSessions(QList<HomeTTSSession> sessions);
    void appendNewSessions(const HomeTimelinePage& page);
    qsizetype removeDictationSessions(const QSet<QUuid>& ids);
    qsizetype removeTTSSessions(const QSet<QUuid>& ids);
    QCoro::Task<void> performLoadNextPage();
    void reloadEnded(qint64 generation);

    fdn::Logger m_logger;
    const std::shared_ptr<HomeTimelineServiceType> m_service;
    const Hooks m_hooks;
    HomeDictationGroupingService m_groupingService;

    QList<HomeListItem> m_listItems;
    QList<HomeRowKey> m_rowKeys;
    QHash<HomeRowKey, HomeRowDisplay> m_rowDisplays;
    bool m_isInitialLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    bool m_loadFailed = false;
    HomeHistorySavingPreferences m_historySavingPreferences;
    QList<HomeDictationSession> m_allDictationSessions;
    QList<HomeTTSSession> m_allTTSSessions;
    // Ids of the two arrays, kept with them so a next page does not rebuild them.
    QSet<QUuid> m_dictationIdIndex;
    QSet<QUuid> m_ttsIdIndex;
    qint64 m_timelineOffset = 0;
    int m_listRebuildBatchDepth = 0;
    qint64 m_timelineGeneration = 0;

    fdn::TaskSlot m_reloadTask;
    fdn::TaskSlot m_cacheWarmUpTask;
    std::optional<fdn::TaskHandle<void>> m_loadMoreTask;
    // The generation of the reload under way; next pages asked meanwhile come after it.
    std::optional<qint64> m_reloadInFlight;
    bool m_nextPageAfterReload = false;
};

} // namespace HomeFlow
