#pragma once
// The one state object of the Home page: the loaded history and its list, search and filter,
// selection and deletion, row actions, the live dictation, the statistics and the cards.
// A main-thread QObject: every property notifies only on a real change (the two counters on
// every increase). Work that can be overtaken sits in task slots and drops stale answers by its
// generation; every task holds the view model weakly, so a released view model runs and
// notifies nothing afterwards. The sources are split by topic (home_view_model_*.cpp).

#include "HomeFlow/home_analytics_events.h"
#include "HomeFlow/home_desktop_services.h"
#include "HomeFlow/home_dictation_grouping_service.h"
#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/home_selection_index.h"
#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/session_row_state.h"
#include "HomeFlow/session_row_types.h"
#include "HomeFlow/try_out_view_models.h"

#include "Platform/Browser/web_browser.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace HomeFlow {

enum class HomeDeleteOutcome { deleted, skipped, failed };

// What the page needs of the desktop beyond the application's services.
struct HomeDesktop
{
    // The default clock when null.
    fdn::Clock* clock = nullptr;
    std::shared_ptr<HomeRecordingPlayerFactory> recordingPlayers;
    std::shared_ptr<HomeSavePanel> savePanel;
    std::shared_ptr<HomePasteboard> pasteboard;
    // Opens the web library; without one the link does nothing.
    std::shared_ptr<Platform::WebBrowser> webBrowser;
    // Host of the web application; the library page is https://<host>/library.
    QString webApplicationHost;
    // Files named by a session are played, copied or saved only when this accepts them (inside
    // the user's storage folder); without a check none is.
    HomeContainmentCheck isInsideStorage;
};

class HomeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isInitialLoading READ isInitialLoading NOTIFY isInitialLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(bool exportFailed READ exportFailed WRITE setExportFailed NOTIFY exportFailedChanged)
    Q_PROPERTY(
        bool singleDeleteFailed READ singleDeleteFailed WRITE setSingleDeleteFailed NOTIFY singleDeleteFailedChanged)
    Q_PROPERTY(bool selectAllFailed READ selectAllFailed WRITE setSelectAllFailed NOTIFY selectAllFailedChanged)
    Q_PROPERTY(bool isSelectionMode READ isSelectionMode NOTIFY isSelectionModeChanged)
    Q_PROPERTY(bool isSelectingAll READ isSelectingAll NOTIFY isSelectingAllChanged)
    Q_PROPERTY(bool isDeletingSelection READ isDeletingSelection NOTIFY isDeletingSelectionChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString historyFilter READ historyFilterName NOTIFY historyFilterChanged)
    Q_PROPERTY(bool isFilteringHistory READ isFilteringHistory NOTIFY isFilteringHistoryChanged)
    Q_PROPERTY(bool showDictateCard READ showDictateCard CONSTANT)
    Q_PROPERTY(bool showListenCard READ showListenCard CONSTANT)
    Q_PROPERTY(bool showLibraryCard READ showLibraryCard NOTIFY showLibraryCardChanged)
    Q_PROPERTY(bool hasActiveDictation READ hasActiveDictation NOTIFY hasActiveDictationChanged)
    Q_PROPERTY(bool isHomeVisible READ isHomeVisible NOTIFY isHomeVisibleChanged)
    Q_PROPERTY(bool hasResolvedAllTimeStats READ hasResolvedAllTimeStats NOTIFY hasResolvedAllTimeStatsChanged)
    Q_PROPERTY(QObject* sessionRowState READ sessionRowStateObject CONSTANT)
    Q_PROPERTY(QObject* tryOutViewModel READ tryOutViewModelObject CONSTANT)
    Q_PROPERTY(QObject* tryOutListenViewModel READ tryOutListenViewModelObject CONSTANT)

public:
    static constexpr int pageSize = 100;
    static constexpr std::chrono::seconds retryFailureBadgeDuration{5};
    static constexpr std::chrono::milliseconds searchDebounce{250};
    static constexpr int longestSearchText = 128;

    HomeViewModel(std::shared_ptr<HomeTimelineServiceType> timelineService,
                  std::shared_ptr<HomeUserDefaultsType> userDefaults, ShortcutsKit::ShortcutSetting handsFreeShortcut,
                  ShortcutsKit::ShortcutSetting holdToDictateShortcut, ShortcutsKit::ShortcutSetting listenShortcut,
                  std::shared_ptr<HomeIssueReportingService> issueReportingService,
                  std::shared_ptr<HomeSettingsNavigationService> settingsNavigationService,
                  std::shared_ptr<HomeDictationBridgeType> dictationBridge,
                  std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                  std::shared_ptr<HomeAnalyticsService> analyticsService, bool isLibraryCardEligible,
                  HomeDesktop desktop = {}, QObject* parent = nullptr);
    ~HomeViewModel() override;

    // --- State (observable) ---
    const QList<HomeListItem>& listItems() const { return m_listItems; }
    const QList<HomeRowKey>& rowKeys() const { return m_rowKeys; }
    const QHash<HomeRowKey, HomeRowDisplay>& rowDisplays() const { return m_rowDisplays; }
    bool isInitialLoading() const { return m_isInitialLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool loadFailed() const { return m_loadFailed; }
    bool exportFailed() const { return m_exportFailed; }
    bool singleDeleteFailed() const { return m_singleDeleteFailed; }
    bool selectAllFailed() const { return m_selectAllFailed; }
    // Only the page's alerts set these back to false.
    void setExportFailed(bool value);
    void setSingleDeleteFailed(bool value);
    void setSelectAllFailed(bool value);
    SessionRowState& sessionRowState() const { return *m_sessionRowState; }
    const HomeReportExporter& exporter() const { return m_exporter; }
    bool isSelectionMode() const { return m_isSelectionMode; }
    const QSet<QString>& selectedItemIds() const { return m_selection.selected(); }
    const QSet<QString>& selectableItemIdSet() const { return m_selection.selectable(); }
    const QHash<QString, QSet<QString>>& groupSelectableIdSets() const { return m_selection.groups(); }
    const std::optional<QString>& selectionAnchorId() const { return m_selectionAnchorId; }
    bool isSelectingAll() const { return m_isSelectingAll; }
    const QSet<QString>& selectingGroupKeys() const { return m_selectingGroupKeys; }
    bool isDeletingSelection() const { return m_isDeletingSelection; }
    const HomeHistorySavingPreferences& historySavingPreferences() const { return m_historySavingPreferences; }
    const HomeStats& allTimeStats() const { return m_allTimeStats; }
    HomeHistoryFilter historyFilter() const { return m_historyFilter; }
    QString historyFilterName() const { return rawValue(m_historyFilter); }
    const QString& searchQuery() const { return m_searchQuery; }
    bool showDictateCard() const { return m_showDictateCard; }
    bool showListenCard() const { return m_showListenCard; }
    bool showLibraryCard() const { return m_showLibraryCard; }
    bool isLibraryCardEligible() const { return m_isLibraryCardEligible; }
    const ShortcutsKit::ShortcutSetting& handsFreeShortcut() const { return m_handsFreeShortcut; }
    const ShortcutsKit::ShortcutSetting& holdToDictateShortcut() const { return m_holdToDictateShortcut; }
    const ShortcutsKit::ShortcutSetting& listenShortcut() const { return m_listenShortcut; }
    const std::optional<ActiveDictationSnapshot>& activeDictation() const { return m_activeDictation; }
    bool hasActiveDictation() const { return m_hasActiveDictation; }
    TryOutDictationViewModel& tryOutViewModel() const { return *m_tryOutViewModel; }
    TryOutListenViewModel& tryOutListenViewModel() const { return *m_tryOutListenViewModel; }
    const QList<HomeDictationSession>& allDictationSessions() const { return m_allDictationSessions; }
    const QList<HomeTTSSession>& allTTSSessions() const { return m_allTTSSessions; }
    qint64 timelineOffset() const { return m_timelineOffset; }
    const HomeRecordingPlayer* audioPlayer() const { return m_audioPlayer.get(); }
    int listRebuildBatchDepth() const { return m_listRebuildBatchDepth; }
    qint64 selectionGeneration() const { return m_selectionGeneration; }
    qint64 timelineGeneration() const { return m_timelineGeneration; }
    const QSet<HomeFeatureCardId>& trackedFeatureCardsShown() const { return m_trackedFeatureCardsShown; }
    bool trackedLibraryCardShown() const { return m_trackedLibraryCardShown; }
    bool trackedHistoryPausedBannerShown() const { return m_trackedHistoryPausedBannerShown; }
    bool trackedHeroShown() const { return m_trackedHeroShown; }
    bool isHomeVisible() const { return m_isHomeVisible; }
    qint64 statsEpoch() const { return m_statsEpoch; }
    bool hasResolvedAllTimeStats() const { return m_hasResolvedAllTimeStats; }
    bool usedSelectAllForCurrentSelection() const { return m_usedSelectAllForCurrentSelection; }

    // Services, fixed at creation.
    const std::shared_ptr<HomeTimelineServiceType>& timelineService() const { return m_timelineService; }
    const std::shared_ptr<HomeUserDefaultsType>& userDefaults() const { return m_userDefaults; }
    const std::shared_ptr<HomeDictationBridgeType>& dictationBridge() const { return m_dictationBridge; }
    const std::shared_ptr<HomeTTSSessionServiceType>& ttsSessionService() const { return m_ttsSessionService; }

    // Opens a URL and tells whether it was opened; replaceable.
    std::function<bool(const QUrl&)> openURL;

    // Task fields, for the page and the tests.
    bool isReloadPending() const { return m_reloadTask.isRunning(); }
    bool isSearchDebouncePending() const { return m_searchDebounceTask.isRunning(); }
    bool isStatsRefreshPending() const { return m_statsRefreshTask.isRunning(); }
    bool isLoadMorePending() const { return m_loadMoreTask.has_value(); }
    bool hasRetryFailureDismissTask(const QUuid& id) const { return m_retryFailureDismissTasks.contains(id); }
    bool hasNoSpeechDismissTask(const QUuid& id) const { return m_noSpeechDismissTasks.contains(id); }

    // --- Derived ---
    bool isFilteringHistory() const;
    QList<QString> selectableItemIds() const;
    bool itemIdMatchesFilter(const QString& itemId) const;
    QSet<QString> selectedIdsInFilter() const;
    Q_INVOKABLE bool isAllSelected() const;
    Q_INVOKABLE bool isGroupFullySelected(const QString& dayKey) const;
    // The day's ids are being fetched for its group checkbox.
    Q_INVOKABLE bool isSelectingGroup(const QString& dayKey) const { return m_selectingGroupKeys.contains(dayKey); }
    std::optional<HomeHistoryPausedScope> historyPausedScope() const;

    // --- Set-up, cards and shortcuts ---
    Q_INVOKABLE void refreshLibraryCard();
    void updateShortcuts(const ShortcutsKit::ShortcutSetting& handsFree,
                         const ShortcutsKit::ShortcutSetting& holdToDictate,
                         const ShortcutsKit::ShortcutSetting& listen);
    Q_INVOKABLE void openWebLibrary();
    Q_INVOKABLE void dismissLibraryCard();
    Q_INVOKABLE void trackLibraryCardShown();

    // --- Analytics ---
    void trackEvent(HomeAnalyticEvent event, const QMap<QString, QString>& properties);
    void trackFeatureCardShown(HomeFeatureCardId card, int placementIndex);
    void trackFeatureCardClicked(HomeFeatureCardId card, int placementIndex);
    void trackHeroShown();
    void trackHistoryFilterChanged(HomeHistoryFilter previous, HomeHistoryFilter current);
    void trackDictationSessionMoreAction(SessionRowAction action);
    Q_INVOKABLE void trackHistoryPausedBannerShown();
    Q_INVOKABLE void historyPausedBannerClicked();

    // --- Loading and paging ---
    // `token`: the task that runs it was cancelled (an overtaken scheduled reload).
    QCoro::Task<void> loadSessions(bool refreshStats, bool isSettledSearch, std::stop_token token = {});
    void scheduleReload(bool refreshStats, bool isSettledSearch);
    QCoro::Task<void> loadIfNeeded();
    QCoro::Task<void> loadNextPage();
    Q_INVOKABLE void retryLoad();
    void rebuildListItems();
    void applyListItems(QList<HomeListItem> items);
    void upsertDictationSession(const HomeDictationSession& session);
    void replaceDictationSessionIfPresent(const HomeDictationSession& session);
    // The page's "end of the list came into view".
    Q_INVOKABLE void requestNextPage();

    // --- Search and filter ---
    Q_INVOKABLE void updateSearchQuery(const QString& text);
    Q_INVOKABLE void clearSearch();
    void setHistoryFilter(HomeHistoryFilter filter);
    Q_INVOKABLE void setHistoryFilter(const QString& rawFilter);

    // --- Selection ---
    void enterSelectionMode(HomeSelectionEntryPoint entryPoint);
    Q_INVOKABLE void exitSelectionMode();
    void clearSelection();
    void cancelBulkSelection();
    Q_INVOKABLE void toggleSelection(const QString& itemId);
    void exitSelectionModeIfEmpty();
    Q_INVOKABLE void extendSelection(const QString& itemId);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void toggleGroupSelection(const QString& dayKey);
    // The first instant of the day named by `dayKey` in `zone`, and of the next day.
    static std::optional<std::pair<QDateTime, QDateTime>> dayInterval(const QString& dayKey, const QTimeZone& zone);

    // --- Deletion ---
    QCoro::Task<HomeDeleteOutcome> deleteTranscript(HomeDictationSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint);
    QCoro::Task<HomeDeleteOutcome> deleteTTSSession(HomeTTSSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint);
    QCoro::Task<void> requestDeleteTranscript(HomeDictationSession session);
    QCoro::Task<void> requestDeleteTTSSession(HomeTTSSession session);
    Q_INVOKABLE void deleteSelectedItems();

    // --- Transcript retry ---
    QCoro::Task<void> retryTranscript(HomeDictationSession session);

    // --- Row actions and exports ---
    void handleSessionRowAction(SessionRowAction action, const HomeDictationSession& session);
    // What the page does with a row's click: the click event first, then the work.
    void trackActivityItemClicked(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                  HomeActivityItemClickMode mode);
    void playOrPauseListening(const HomeTTSSession& session);
    void copyListeningText(const HomeTTSSession& session);
    void openListeningSettings();
    // A row's checkbox, command-click or selection-mode click.
    void toggleRowSelection(const QString& itemId);
    void saveFile(const QUrl& source, const QString& suggestedName, HomeSaveContentType contentType);
    void downloadReport(const HomeDictationSession& session);
    // False when the report could not be written (logged, exportFailed set).
    bool writeReport(const HomeDictationSession& session, const QString& folder);
    static QString suggestedAudioName(const HomeDictationSession& session);
    static QString suggestedLogName(const HomeDictationSession& session);
    static QString suggestedReportName(const HomeDictationSession& session);

    // --- Live dictation ---
    void startDictationObservation();
    void applyDictationSnapshot(const std::optional<ActiveDictationSnapshot>& snapshot);
    QCoro::Task<void> undoDictationCancellation();

    // --- Playback ---
    void play(const HomeDictationSession& session);
    Q_INVOKABLE void stopAudioPlayback();
    TTSSessionPlaybackState ttsPlaybackState(const HomeTTSSession& session) const;
    bool isCurrentTTSSession(const HomeTTSSession& session) const;

    // --- Statistics and visibility ---
    void startStatsRefresh();
    QCoro::Task<void> refreshAllTimeStats(std::stop_token token = {});
    void resetStatistics();
    void homeBecameVisible();
    void homeBecameHidden();

    // The library page, or an invalid URL without a host.
    QUrl webLibraryURL() const;

Q_SIGNALS:
    void listItemsChanged();
    void rowKeysChanged();
    void rowDisplaysChanged();
    void isInitialLoadingChanged();
    void isLoadingMoreChanged();
    void hasMoreChanged();
    void loadFailedChanged();
    void exportFailedChanged();
    void singleDeleteFailedChanged();
    void selectAllFailedChanged();
    void isSelectionModeChanged();
    void selectedItemIdsChanged();
    void selectableItemIdSetChanged();
    void groupSelectableIdSetsChanged();
    void selectionAnchorIdChanged();
    void isSelectingAllChanged();
    void selectingGroupKeysChanged();
    void isDeletingSelectionChanged();
    void historySavingPreferencesChanged();
    void allTimeStatsChanged();
    void historyFilterChanged();
    void searchQueryChanged();
    void isFilteringHistoryChanged();
    void showLibraryCardChanged();
    void handsFreeShortcutChanged();
    void holdToDictateShortcutChanged();
    void listenShortcutChanged();
    void activeDictationChanged();
    void hasActiveDictationChanged();
    void allDictationSessionsChanged();
    void allTTSSessionsChanged();
    void timelineOffsetChanged();
    void audioPlayerChanged();
    void listRebuildBatchDepthChanged();
    void selectionGenerationChanged();
    void timelineGenerationChanged();
    void trackedFeatureCardsShownChanged();
    void trackedLibraryCardShownChanged();
    void trackedHistoryPausedBannerShownChanged();
    void trackedHeroShownChanged();
    void isHomeVisibleChanged();
    void statsEpochChanged();
    void hasResolvedAllTimeStatsChanged();
    void usedSelectAllForCurrentSelectionChanged();
    // The read-aloud player changed: listening rows re-read ttsPlaybackState.
    void ttsPlaybackStateChanged();

private:
    template<typename T>
    bool assign(T& field, const T& value, void (HomeViewModel::*signal)())
    {
        if (field == value)
            return false;
        field = value;
        Q_EMIT(this->*signal)();
        return true;
    }

    QObject* sessionRowStateObject() const { return m_sessionRowState; }
    QObject* tryOutViewModelObject() const { return m_tryOutViewModel; }
    QObject* tryOutListenViewModelObject() const { return m_tryOutListenViewModel; }

    void setIsInitialLoading(bool value) { assign(m_isInitialLoading, value, &HomeViewModel::isInitialLoadingChanged); }
    void setIsLoadingMore(bool value) { assign(m_isLoadingMore, value, &HomeViewModel::isLoadingMoreChanged); }
    void setHasMore(bool value) { assign(m_hasMore, value, &HomeViewModel::hasMoreChanged); }
    void setLoadFailed(bool value) { assign(m_loadFailed, value, &HomeViewModel::loadFailedChanged); }
    void setIsSelectionMode(bool value) { assign(m_isSelectionMode, value, &HomeViewModel::isSelectionModeChanged); }
    void setIsSelectingAll(bool value) { assign(m_isSelectingAll, value, &HomeViewModel::isSelectingAllChanged); }
    void setSelectionAnchorId(const std::optional<QString>& id)
    {
        assign(m_selectionAnchorId, id, &HomeViewModel::selectionAnchorIdChanged);
    }
    void setSelectingGroupKeys(const QSet<QString>& keys)
    {
        assign(m_selectingGroupKeys, keys, &HomeViewModel::selectingGroupKeysChanged);
    }
    void setIsDeletingSelection(bool value)
    {
        assign(m_isDeletingSelection, value, &HomeViewModel::isDeletingSelectionChanged);
    }
    void setUsedSelectAll(bool value)
    {
        assign(m_usedSelectAllForCurrentSelection, value, &HomeViewModel::usedSelectAllForCurrentSelectionChanged);
    }
    void setTimelineOffset(qint64 value) { assign(m_timelineOffset, value, &HomeViewModel::timelineOffsetChanged); }
    void setSearchQuery(const QString& value);
    void setShowLibraryCard(bool value) { assign(m_showLibraryCard, value, &HomeViewModel::showLibraryCardChanged); }
    void setTrackedLibraryCardShown(bool value)
    {
        assign(m_trackedLibraryCardShown, value, &HomeViewModel::trackedLibraryCardShownChanged);
    }
    void setTrackedHeroShown(bool value) { assign(m_trackedHeroShown, value, &HomeViewModel::trackedHeroShownChanged); }
    void setHasResolvedAllTimeStats(bool value)
    {
        assign(m_hasResolvedAllTimeStats, value, &HomeViewModel::hasResolvedAllTimeStatsChanged);
    }
    void setListRebuildBatchDepth(int value)
    {
        assign(m_listRebuildBatchDepth, value, &HomeViewModel::listRebuildBatchDepthChanged);
    }
    void bumpSelectionGeneration();
    void bumpTimelineGeneration();
    void bumpStatsEpoch();
    // The selection changed by `changed`: one notification.
    void selectionChanged(bool changed);

    // The loaded arrays and the id index that follows them.
    void setAllDictationSessions(QList<HomeDictationSession> sessions);
    void setAllTTSSessions(QList<HomeTTSSession> sessions);
    void appendNewSessions(const HomeTimelinePage& page);
    qsizetype removeDictationSessions(const QSet<QUuid>& ids);
    qsizetype removeTTSSessions(const QSet<QUuid>& ids);

    void send(HomeAnalyticEvent event, QMap<QString, HomeAnalyticsValue> properties);
    void sendSearchEvent(const HomeTimelinePage& page, HomeHistoryFilter filter);
    QCoro::Task<void> performLoadNextPage();
    void startCacheWarmUp();
    QCoro::Task<bool> loadAllRemainingPages(std::stop_token token);
    void finishGroupSelection(qint64 generation, const QString& dayKey);
    void scheduleRowStateDismissal(const QUuid& id, bool noSpeech);
    void sendItemDeleted(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                         HomeItemDeleteEntryPoint entryPoint, bool isSuccess);
    QCoro::Task<void> runBulkDeletion(QSet<QString> ids);
    bool mayReadFile(const QUrl& url) const;
    void failExport(const QString& message);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.HomeViewModel")};

    QList<HomeListItem> m_listItems;
    QList<HomeRowKey> m_rowKeys;
    QHash<HomeRowKey, HomeRowDisplay> m_rowDisplays;
    bool m_isInitialLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    bool m_loadFailed = false;
    bool m_exportFailed = false;
    bool m_singleDeleteFailed = false;
    bool m_selectAllFailed = false;
    SessionRowState* m_sessionRowState = nullptr;
    HomeReportExporter m_exporter;
    bool m_isSelectionMode = false;
    HomeSelectionIndex m_selection;
    std::optional<QString> m_selectionAnchorId;
    bool m_isSelectingAll = false;
    QSet<QString> m_selectingGroupKeys;
    bool m_isDeletingSelection = false;
    HomeHistorySavingPreferences m_historySavingPreferences;
    HomeStats m_allTimeStats;
    HomeHistoryFilter m_historyFilter = HomeHistoryFilter::all;
    QString m_searchQuery;
    bool m_showDictateCard = true;
    bool m_showListenCard = true;
    bool m_showLibraryCard = false;
    bool m_isLibraryCardEligible = false;
    ShortcutsKit::ShortcutSetting m_handsFreeShortcut;
    ShortcutsKit::ShortcutSetting m_holdToDictateShortcut;
    ShortcutsKit::ShortcutSetting m_listenShortcut;
    std::optional<ActiveDictationSnapshot> m_activeDictation;
    bool m_hasActiveDictation = false;
    TryOutDictationViewModel* m_tryOutViewModel = nullptr;
    TryOutListenViewModel* m_tryOutListenViewModel = nullptr;
    QList<HomeDictationSession> m_allDictationSessions;
    QList<HomeTTSSession> m_allTTSSessions;
    // Ids of the two arrays, kept with them so a next page does not rebuild them.
    QSet<QUuid> m_dictationIdIndex;
    QSet<QUuid> m_ttsIdIndex;
    qint64 m_timelineOffset = 0;

    const std::shared_ptr<HomeTimelineServiceType> m_timelineService;
    const std::shared_ptr<HomeIssueReportingService> m_issueReportingService;
    const std::shared_ptr<HomeSettingsNavigationService> m_settingsNavigationService;
    const std::shared_ptr<HomeUserDefaultsType> m_userDefaults;
    const std::shared_ptr<HomeDictationBridgeType> m_dictationBridge;
    const std::shared_ptr<HomeTTSSessionServiceType> m_ttsSessionService;
    const std::shared_ptr<HomeAnalyticsService> m_analyticsService;
    HomeDictationGroupingService m_groupingService;
    std::unique_ptr<HomeRecordingPlayer> m_audioPlayer;
    HomeDesktop m_desktop;
    fdn::Clock* const m_clock;

    fdn::TaskSlot m_searchDebounceTask;
    fdn::TaskSlot m_reloadTask;
    fdn::TaskSlot m_statsRefreshTask;
    fdn::TaskSlot m_autoStopTask;
    QHash<QUuid, fdn::AnyTask> m_retryFailureDismissTasks;
    QHash<QUuid, fdn::AnyTask> m_noSpeechDismissTasks;
    fdn::TaskSlot m_cacheWarmUpTask;
    fdn::TaskSlot m_bulkSelectionTask;
    int m_listRebuildBatchDepth = 0;
    qint64 m_selectionGeneration = 0;
    qint64 m_timelineGeneration = 0;
    QSet<HomeFeatureCardId> m_trackedFeatureCardsShown;
    bool m_trackedLibraryCardShown = false;
    bool m_trackedHistoryPausedBannerShown = false;
    bool m_trackedHeroShown = false;
    bool m_isHomeVisible = false;
    qint64 m_statsEpoch = 0;
    bool m_hasResolvedAllTimeStats = false;
    bool m_usedSelectAllForCurrentSelection = false;
    std::optional<fdn::TaskHandle<void>> m_loadMoreTask;
    fdn::TaskSlot m_dictationObservationTask;
    bool m_lastFilteringHistory = false;
};

} // namespace HomeFlow
