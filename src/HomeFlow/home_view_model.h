#pragma once
// The one state object of the Home page, as QML and the page's models read it. It composes the
// parts that each own one job (the loaded timeline, the selection, deletions, recording and
// read-aloud playback, row exports, transcript retry) and keeps itself search and filter, the
// cards and shortcuts, the statistics, the live dictation and the analytics around them.
// A main-thread QObject: every property notifies only on a real change (the two counters on
// every increase). Work that can be overtaken sits in task slots and drops stale answers by its
// generation; every task holds its owner weakly, so a released view model runs and notifies
// nothing afterwards.

#include "HomeFlow/home_analytics_events.h"
#include "HomeFlow/home_deletion.h"
#include "HomeFlow/home_desktop_services.h"
#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_playback.h"
#include "HomeFlow/home_recording_player.h"
#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/home_row_exports.h"
#include "HomeFlow/home_selection.h"
#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/home_timeline.h"
#include "HomeFlow/home_transcript_retry.h"
#include "HomeFlow/session_row_state.h"
#include "HomeFlow/session_row_types.h"
#include "HomeFlow/try_out_view_models.h"

#include "Platform/Browser/web_browser.h"
#include "ShortcutsKit/session_shortcut_keys.h"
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
    // Labels the shortcuts' keys in the keyboard layout; without it no keys are shown.
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = nullptr;
    // Which keys set the shortcuts off in this session (where the desktop binds them, or nothing
    // does); without it the shortcuts' own keys are shown.
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = nullptr;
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
    static constexpr int pageSize = HomeTimeline::pageSize;
    static constexpr std::chrono::seconds retryFailureBadgeDuration = HomeTranscriptRetry::badgeDuration;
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
    const QList<HomeListItem>& listItems() const { return m_timeline.listItems(); }
    const QList<HomeRowKey>& rowKeys() const { return m_timeline.rowKeys(); }
    const QHash<HomeRowKey, HomeRowDisplay>& rowDisplays() const { return m_timeline.rowDisplays(); }
    bool isInitialLoading() const { return m_timeline.isInitialLoading(); }
    bool isLoadingMore() const { return m_timeline.isLoadingMore(); }
    bool hasMore() const { return m_timeline.hasMore(); }
    bool loadFailed() const { return m_timeline.loadFailed(); }
    bool exportFailed() const { return m_exports.exportFailed(); }
    bool singleDeleteFailed() const { return m_deletion.singleDeleteFailed(); }
    bool selectAllFailed() const { return m_selection.selectAllFailed(); }
    // Only the page's alerts set these back to false.
    void setExportFailed(bool value);
    void setSingleDeleteFailed(bool value);
    void setSelectAllFailed(bool value);
    SessionRowState& sessionRowState() const { return *m_sessionRowState; }
    const HomeReportExporter& exporter() const { return m_exports.exporter(); }
    bool isSelectionMode() const { return m_selection.isSelectionMode(); }
    const QSet<QString>& selectedItemIds() const { return m_selection.selectedItemIds(); }
    const QSet<QString>& selectableItemIdSet() const { return m_selection.selectableItemIdSet(); }
    const QHash<QString, QSet<QString>>& groupSelectableIdSets() const { return m_selection.groupSelectableIdSets(); }
    const std::optional<QString>& selectionAnchorId() const { return m_selection.selectionAnchorId(); }
    bool isSelectingAll() const { return m_selection.isSelectingAll(); }
    const QSet<QString>& selectingGroupKeys() const { return m_selection.selectingGroupKeys(); }
    bool isDeletingSelection() const { return m_deletion.isDeletingSelection(); }
    const HomeHistorySavingPreferences& historySavingPreferences() const
    {
        return m_timeline.historySavingPreferences();
    }
    const HomeStats& allTimeStats() const { return m_allTimeStats; }
    HomeHistoryFilter historyFilter() const { return m_historyFilter; }
    QString historyFilterName() const { return rawValue(m_historyFilter); }
    const QString& searchQuery() const { return m_searchQuery; }
    bool showDictateCard() const { return m_showDictateCard; }
    bool showListenCard() const { return m_showListenCard; }
    bool showLibraryCard() const { return m_showLibraryCard; }
    bool isLibraryCardEligible() const { return m_isLibraryCardEligible; }
    ShortcutsKit::KeyCodeTransformer* keyLabels() const { return m_desktop.keyLabels.get(); }
    ShortcutsKit::SessionShortcutKeys sessionKeys() const { return {m_desktop.keyLabels, m_desktop.keyboard}; }
    const ShortcutsKit::ShortcutSetting& handsFreeShortcut() const { return m_handsFreeShortcut; }
    const ShortcutsKit::ShortcutSetting& holdToDictateShortcut() const { return m_holdToDictateShortcut; }
    const ShortcutsKit::ShortcutSetting& listenShortcut() const { return m_listenShortcut; }
    const std::optional<ActiveDictationSnapshot>& activeDictation() const { return m_activeDictation; }
    bool hasActiveDictation() const { return m_hasActiveDictation; }
    TryOutDictationViewModel& tryOutViewModel() const { return *m_tryOutViewModel; }
    TryOutListenViewModel& tryOutListenViewModel() const { return *m_tryOutListenViewModel; }
    const QList<HomeDictationSession>& allDictationSessions() const { return m_timeline.allDictationSessions(); }
    const QList<HomeTTSSession>& allTTSSessions() const { return m_timeline.allTTSSessions(); }
    qint64 timelineOffset() const { return m_timeline.timelineOffset(); }
    const HomeRecordingPlayer* audioPlayer() const { return m_playback.audioPlayer(); }
    int listRebuildBatchDepth() const { return m_timeline.listRebuildBatchDepth(); }
    qint64 selectionGeneration() const { return m_selection.selectionGeneration(); }
    qint64 timelineGeneration() const { return m_timeline.timelineGeneration(); }
    const QSet<HomeFeatureCardId>& trackedFeatureCardsShown() const { return m_trackedFeatureCardsShown; }
    bool trackedLibraryCardShown() const { return m_trackedLibraryCardShown; }
    bool trackedHistoryPausedBannerShown() const { return m_trackedHistoryPausedBannerShown; }
    bool trackedHeroShown() const { return m_trackedHeroShown; }
    bool isHomeVisible() const { return m_isHomeVisible; }
    qint64 statsEpoch() const { return m_statsEpoch; }
    bool hasResolvedAllTimeStats() const { return m_hasResolvedAllTimeStats; }
    bool usedSelectAllForCurrentSelection() const { return m_selection.usedSelectAllForCurrentSelection(); }

    // Services, fixed at creation.
    const std::shared_ptr<HomeTimelineServiceType>& timelineService() const { return m_timeline.service(); }
    const std::shared_ptr<HomeUserDefaultsType>& userDefaults() const { return m_userDefaults; }
    const std::shared_ptr<HomeDictationBridgeType>& dictationBridge() const { return m_dictationBridge; }
    const std::shared_ptr<HomeTTSSessionServiceType>& ttsSessionService() const { return m_ttsSessionService; }

    // Opens a URL and tells whether it was opened; replaceable.
    std::function<bool(const QUrl&)> openURL;

    // Task fields, for the page and the tests.
    bool isReloadPending() const { return m_timeline.isReloadPending(); }
    bool isSearchDebouncePending() const { return m_searchDebounceTask.isRunning(); }
    bool isStatsRefreshPending() const { return m_statsRefreshTask.isRunning(); }
    bool isLoadMorePending() const { return m_timeline.isLoadMorePending(); }
    bool hasRetryFailureDismissTask(const QUuid& id) const { return m_retry.hasRetryFailureDismissTask(id); }
    bool hasNoSpeechDismissTask(const QUuid& id) const { return m_retry.hasNoSpeechDismissTask(id); }

    // --- Derived ---
    bool isFilteringHistory() const;
    QList<QString> selectableItemIds() const { return m_selection.selectableItemIds(); }
    bool itemIdMatchesFilter(const QString& itemId) const
    {
        return HomeSelection::itemIdMatchesFilter(itemId, m_historyFilter);
    }
    QSet<QString> selectedIdsInFilter() const { return m_selection.selectedIdsInFilter(m_historyFilter); }
    Q_INVOKABLE bool isAllSelected() const { return m_selection.isAllSelected(); }
    Q_INVOKABLE bool isGroupFullySelected(const QString& dayKey) const
    {
        return m_selection.isGroupFullySelected(dayKey);
    }
    // The day's ids are being fetched for its group checkbox.
    Q_INVOKABLE bool isSelectingGroup(const QString& dayKey) const { return m_selection.isSelectingGroup(dayKey); }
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
    void scheduleReload(bool refreshStats, bool isSettledSearch)
    {
        m_timeline.scheduleReload(refreshStats, isSettledSearch);
    }
    QCoro::Task<void> loadIfNeeded() { return m_timeline.loadIfNeeded(); }
    QCoro::Task<void> loadNextPage() { return m_timeline.loadNextPage(); }
    Q_INVOKABLE void retryLoad() { m_timeline.retryLoad(); }
    void rebuildListItems() { m_timeline.rebuildListItems(); }
    void applyListItems(QList<HomeListItem> items) { m_timeline.applyListItems(std::move(items)); }
    void upsertDictationSession(const HomeDictationSession& session) { m_timeline.upsertDictationSession(session); }
    void replaceDictationSessionIfPresent(const HomeDictationSession& session)
    {
        m_timeline.replaceDictationSessionIfPresent(session);
    }
    // The page's "end of the list came into view".
    Q_INVOKABLE void requestNextPage() { m_timeline.requestNextPage(); }

    // --- Search and filter ---
    Q_INVOKABLE void updateSearchQuery(const QString& text);
    Q_INVOKABLE void clearSearch();
    void setHistoryFilter(HomeHistoryFilter filter);
    Q_INVOKABLE void setHistoryFilter(const QString& rawFilter);

    // --- Selection ---
    void enterSelectionMode(HomeSelectionEntryPoint entryPoint) { m_selection.enterSelectionMode(entryPoint); }
    Q_INVOKABLE void exitSelectionMode() { m_selection.exitSelectionMode(); }
    void clearSelection() { m_selection.clearSelection(); }
    void cancelBulkSelection() { m_selection.cancelBulkSelection(); }
    Q_INVOKABLE void toggleSelection(const QString& itemId) { m_selection.toggleSelection(itemId); }
    void exitSelectionModeIfEmpty() { m_selection.exitSelectionModeIfEmpty(); }
    Q_INVOKABLE void extendSelection(const QString& itemId) { m_selection.extendSelection(itemId); }
    Q_INVOKABLE void toggleSelectAll() { m_selection.toggleSelectAll(); }
    Q_INVOKABLE void toggleGroupSelection(const QString& dayKey) { m_selection.toggleGroupSelection(dayKey); }
    // The first instant of the day named by `dayKey` in `zone`, and of the next day.
    static std::optional<std::pair<QDateTime, QDateTime>> dayInterval(const QString& dayKey, const QTimeZone& zone);

    // --- Deletion ---
    QCoro::Task<HomeDeleteOutcome> deleteTranscript(HomeDictationSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint)
    {
        return m_deletion.deleteTranscript(std::move(session), analyticsEntryPoint);
    }
    QCoro::Task<HomeDeleteOutcome> deleteTTSSession(HomeTTSSession session,
                                                    std::optional<HomeItemDeleteEntryPoint> analyticsEntryPoint)
    {
        return m_deletion.deleteTTSSession(std::move(session), analyticsEntryPoint);
    }
    QCoro::Task<void> requestDeleteTranscript(HomeDictationSession session)
    {
        return m_deletion.requestDeleteTranscript(std::move(session));
    }
    QCoro::Task<void> requestDeleteTTSSession(HomeTTSSession session)
    {
        return m_deletion.requestDeleteTTSSession(std::move(session));
    }
    Q_INVOKABLE void deleteSelectedItems();

    // --- Transcript retry ---
    QCoro::Task<void> retryTranscript(HomeDictationSession session)
    {
        return m_retry.retryTranscript(std::move(session));
    }

    // --- Row actions and exports ---
    void handleSessionRowAction(SessionRowAction action, const HomeDictationSession& session);
    // What the page does with a row's click: the click event first, then the work.
    void trackActivityItemClicked(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                  HomeActivityItemClickMode mode);
    void playOrPauseListening(const HomeTTSSession& session);
    void copyListeningText(const HomeTTSSession& session);
    void openListeningSettings();
    // A row's checkbox, command-click or selection-mode click.
    void toggleRowSelection(const QString& itemId) { m_selection.toggleRowSelection(itemId); }
    void saveFile(const QUrl& source, const QString& suggestedName, HomeSaveContentType contentType)
    {
        m_exports.saveFile(source, suggestedName, contentType);
    }
    void downloadReport(const HomeDictationSession& session) { m_exports.downloadReport(session); }
    // False when the report could not be written (logged, exportFailed set).
    bool writeReport(const HomeDictationSession& session, const QString& folder)
    {
        return m_exports.writeReport(session, folder);
    }
    static QString suggestedAudioName(const HomeDictationSession& session);
    static QString suggestedLogName(const HomeDictationSession& session);
    static QString suggestedReportName(const HomeDictationSession& session);

    // --- Live dictation ---
    void startDictationObservation();
    void applyDictationSnapshot(const std::optional<ActiveDictationSnapshot>& snapshot);
    QCoro::Task<void> undoDictationCancellation();

    // --- Playback ---
    void play(const HomeDictationSession& session) { m_playback.play(session); }
    Q_INVOKABLE void stopAudioPlayback() { m_playback.stopAudioPlayback(); }
    TTSSessionPlaybackState ttsPlaybackState(const HomeTTSSession& session) const
    {
        return m_playback.ttsPlaybackState(session);
    }
    bool isCurrentTTSSession(const HomeTTSSession& session) const { return m_playback.isCurrentTTSSession(session); }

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
    void bumpStatsEpoch();
    // Each part's change signal is the view model's signal of the same name.
    void forwardPartSignals();

    void send(HomeAnalyticEvent event, QMap<QString, HomeAnalyticsValue> properties);
    void sendSearchEvent(const HomeTimelinePage& page, HomeHistoryFilter filter);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.HomeViewModel")};

    SessionRowState* m_sessionRowState = nullptr;
    HomeHistoryFilter m_historyFilter = HomeHistoryFilter::all;
    QString m_searchQuery;
    HomeStats m_allTimeStats;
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

    const std::shared_ptr<HomeIssueReportingService> m_issueReportingService;
    const std::shared_ptr<HomeSettingsNavigationService> m_settingsNavigationService;
    const std::shared_ptr<HomeUserDefaultsType> m_userDefaults;
    const std::shared_ptr<HomeDictationBridgeType> m_dictationBridge;
    const std::shared_ptr<HomeTTSSessionServiceType> m_ttsSessionService;
    const std::shared_ptr<HomeAnalyticsService> m_analyticsService;
    HomeDesktop m_desktop;
    fdn::Clock* const m_clock;

    // The parts, each destroyed before those it uses.
    HomeTimeline m_timeline;
    HomeSelection m_selection;
    HomePlayback m_playback;
    HomeRowExports m_exports;
    HomeTranscriptRetry m_retry;
    HomeDeletion m_deletion;

    fdn::TaskSlot m_searchDebounceTask;
    fdn::TaskSlot m_statsRefreshTask;
    fdn::TaskSlot m_dictationObservationTask;
    QSet<HomeFeatureCardId> m_trackedFeatureCardsShown;
    bool m_trackedLibraryCardShown = false;
    bool m_trackedHistoryPausedBannerShown = false;
    bool m_trackedHeroShown = false;
    bool m_isHomeVisible = false;
    qint64 m_statsEpoch = 0;
    bool m_hasResolvedAllTimeStats = false;
    bool m_lastFilteringHistory = false;
};

} // namespace HomeFlow
