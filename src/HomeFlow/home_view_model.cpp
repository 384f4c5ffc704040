#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_search_query.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace HomeFlow {

namespace {

const QString dictateDismissedKey = QStringLiteral("homeFlow.dictateDismissed");
const QString listenTriedKey = QStringLiteral("homeFlow.listenTried");
const QString libraryCardDismissedKey = QStringLiteral("homeFlow.libraryCardDismissed");
const QString historyFilterKey = QStringLiteral("homeFlow.historyFilter");

HomeHistoryFilter storedFilter(const HomeUserDefaultsType& defaults)
{
    const std::optional<QString> raw = defaults.string(historyFilterKey);
    if (raw == QLatin1String("dictation"))
        return HomeHistoryFilter::dictation;
    if (raw == QLatin1String("listening"))
        return HomeHistoryFilter::listening;
    return HomeHistoryFilter::all;
}

} // namespace

HomeViewModel::HomeViewModel(std::shared_ptr<HomeTimelineServiceType> timelineService,
                             std::shared_ptr<HomeUserDefaultsType> userDefaults,
                             ShortcutsKit::ShortcutSetting handsFreeShortcut,
                             ShortcutsKit::ShortcutSetting holdToDictateShortcut,
                             ShortcutsKit::ShortcutSetting listenShortcut,
                             std::shared_ptr<HomeIssueReportingService> issueReportingService,
                             std::shared_ptr<HomeSettingsNavigationService> settingsNavigationService,
                             std::shared_ptr<HomeDictationBridgeType> dictationBridge,
                             std::shared_ptr<HomeTTSSessionServiceType> ttsSessionService,
                             std::shared_ptr<HomeAnalyticsService> analyticsService, bool isLibraryCardEligible,
                             HomeDesktop desktop, QObject* parent)
    : QObject(parent)
    , m_sessionRowState(new SessionRowState(this))
    , m_handsFreeShortcut(std::move(handsFreeShortcut))
    , m_holdToDictateShortcut(std::move(holdToDictateShortcut))
    , m_listenShortcut(std::move(listenShortcut))
    , m_issueReportingService(std::move(issueReportingService))
    , m_settingsNavigationService(std::move(settingsNavigationService))
    , m_userDefaults(std::move(userDefaults))
    , m_dictationBridge(std::move(dictationBridge))
    , m_ttsSessionService(std::move(ttsSessionService))
    , m_analyticsService(std::move(analyticsService))
    , m_desktop(std::move(desktop))
    , m_clock(m_desktop.clock ? m_desktop.clock : &fdn::defaultClock())
    , m_timeline(std::move(timelineService),
                 {
                     .query = [this] { return std::make_pair(m_searchQuery, m_historyFilter); },
                     .refreshStats = [this] { startStatsRefresh(); },
                     .settledSearch = [this](const HomeTimelinePage& page,
                                             HomeHistoryFilter filter) { sendSearchEvent(page, filter); },
                     .listed = [this](const QList<HomeListItem>& items) { m_selection.setListed(items); },
                 })
    , m_selection(m_timeline, m_analyticsService)
    , m_playback(*m_sessionRowState, m_desktop.recordingPlayers, m_desktop.isInsideStorage, m_ttsSessionService,
                 *m_clock)
    , m_exports(m_desktop.savePanel, m_desktop.isInsideStorage)
    , m_retry(m_timeline.service(), *m_sessionRowState, *m_clock,
              [this](const HomeDictationSession& session) { m_timeline.replaceDictationSessionIfPresent(session); })
    , m_deletion(m_timeline, m_selection, m_playback, m_ttsSessionService, m_analyticsService, *m_clock,
                 [this] { startStatsRefresh(); })
{
    openURL = [browser = m_desktop.webBrowser](const QUrl& url) { return browser && browser->open(url); };

    m_showDictateCard = !m_userDefaults->boolValue(dictateDismissedKey);
    m_showListenCard = !m_userDefaults->boolValue(listenTriedKey);
    m_isLibraryCardEligible = isLibraryCardEligible;
    m_showLibraryCard = isLibraryCardEligible && !m_userDefaults->boolValue(libraryCardDismissedKey);
    m_historyFilter = storedFilter(*m_userDefaults);
    m_lastFilteringHistory = isFilteringHistory();

    m_tryOutViewModel = new TryOutDictationViewModel(m_dictationBridge, m_handsFreeShortcut, m_holdToDictateShortcut,
                                                     this);
    m_tryOutListenViewModel = new TryOutListenViewModel(m_listenShortcut, this);

    forwardPartSignals();
    m_timeline.startCacheWarmUp();
    startDictationObservation();
    m_userDefaults->setBool(false, listenTriedKey);
}

HomeViewModel::~HomeViewModel()
{
    m_searchDebounceTask.cancel();
    m_statsRefreshTask.cancel();
    m_dictationObservationTask.cancel();
}

void HomeViewModel::forwardPartSignals()
{
    using VM = HomeViewModel;
    connect(&m_timeline, &HomeTimeline::listItemsChanged, this, &VM::listItemsChanged);
    connect(&m_timeline, &HomeTimeline::rowKeysChanged, this, &VM::rowKeysChanged);
    connect(&m_timeline, &HomeTimeline::rowDisplaysChanged, this, &VM::rowDisplaysChanged);
    connect(&m_timeline, &HomeTimeline::isInitialLoadingChanged, this, &VM::isInitialLoadingChanged);
    connect(&m_timeline, &HomeTimeline::isLoadingMoreChanged, this, &VM::isLoadingMoreChanged);
    connect(&m_timeline, &HomeTimeline::hasMoreChanged, this, &VM::hasMoreChanged);
    connect(&m_timeline, &HomeTimeline::loadFailedChanged, this, &VM::loadFailedChanged);
    connect(&m_timeline, &HomeTimeline::historySavingPreferencesChanged, this, &VM::historySavingPreferencesChanged);
    connect(&m_timeline, &HomeTimeline::allDictationSessionsChanged, this, &VM::allDictationSessionsChanged);
    connect(&m_timeline, &HomeTimeline::allTTSSessionsChanged, this, &VM::allTTSSessionsChanged);
    connect(&m_timeline, &HomeTimeline::timelineOffsetChanged, this, &VM::timelineOffsetChanged);
    connect(&m_timeline, &HomeTimeline::listRebuildBatchDepthChanged, this, &VM::listRebuildBatchDepthChanged);
    connect(&m_timeline, &HomeTimeline::timelineGenerationChanged, this, &VM::timelineGenerationChanged);

    connect(&m_selection, &HomeSelection::isSelectionModeChanged, this, &VM::isSelectionModeChanged);
    connect(&m_selection, &HomeSelection::selectedItemIdsChanged, this, &VM::selectedItemIdsChanged);
    connect(&m_selection, &HomeSelection::selectableItemIdSetChanged, this, &VM::selectableItemIdSetChanged);
    connect(&m_selection, &HomeSelection::groupSelectableIdSetsChanged, this, &VM::groupSelectableIdSetsChanged);
    connect(&m_selection, &HomeSelection::selectionAnchorIdChanged, this, &VM::selectionAnchorIdChanged);
    connect(&m_selection, &HomeSelection::isSelectingAllChanged, this, &VM::isSelectingAllChanged);
    connect(&m_selection, &HomeSelection::selectingGroupKeysChanged, this, &VM::selectingGroupKeysChanged);
    connect(&m_selection, &HomeSelection::selectionGenerationChanged, this, &VM::selectionGenerationChanged);
    connect(&m_selection, &HomeSelection::usedSelectAllForCurrentSelectionChanged, this,
            &VM::usedSelectAllForCurrentSelectionChanged);
    connect(&m_selection, &HomeSelection::selectAllFailedChanged, this, &VM::selectAllFailedChanged);

    connect(&m_playback, &HomePlayback::audioPlayerChanged, this, &VM::audioPlayerChanged);
    connect(&m_playback, &HomePlayback::ttsPlaybackStateChanged, this, &VM::ttsPlaybackStateChanged);
    connect(&m_exports, &HomeRowExports::exportFailedChanged, this, &VM::exportFailedChanged);
    connect(&m_deletion, &HomeDeletion::isDeletingSelectionChanged, this, &VM::isDeletingSelectionChanged);
    connect(&m_deletion, &HomeDeletion::singleDeleteFailedChanged, this, &VM::singleDeleteFailedChanged);
}

// --- Flags the page's alerts clear ---

void HomeViewModel::setExportFailed(bool value)
{
    m_exports.setExportFailed(value);
}

void HomeViewModel::setSingleDeleteFailed(bool value)
{
    m_deletion.setSingleDeleteFailed(value);
}

void HomeViewModel::setSelectAllFailed(bool value)
{
    m_selection.setSelectAllFailed(value);
}

void HomeViewModel::bumpStatsEpoch()
{
    ++m_statsEpoch;
    Q_EMIT statsEpochChanged();
}

void HomeViewModel::setSearchQuery(const QString& value)
{
    if (!assign(m_searchQuery, value, &HomeViewModel::searchQueryChanged))
        return;
    const bool filtering = isFilteringHistory();
    if (filtering != m_lastFilteringHistory) {
        m_lastFilteringHistory = filtering;
        Q_EMIT isFilteringHistoryChanged();
    }
}

bool HomeViewModel::isFilteringHistory() const
{
    return !HomeSearchQuery::normalize(m_searchQuery).isEmpty() || m_historyFilter != HomeHistoryFilter::all;
}

// --- Cards and shortcuts ---

QUrl HomeViewModel::webLibraryURL() const
{
    static const QString path = QStringLiteral("/library");
    if (m_desktop.webApplicationHost.trimmed().isEmpty())
        return {};
    QUrl url(QStringLiteral("https://") + m_desktop.webApplicationHost.trimmed() + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

void HomeViewModel::refreshLibraryCard()
{
    setShowLibraryCard(m_isLibraryCardEligible && !m_userDefaults->boolValue(libraryCardDismissedKey));
    setTrackedLibraryCardShown(false);
}

void HomeViewModel::trackLibraryCardShown()
{
    if (!m_showLibraryCard || m_trackedLibraryCardShown)
        return;
    setTrackedLibraryCardShown(true);
    send(HomeAnalyticEvent::home_library_card_shown, {});
}

void HomeViewModel::openWebLibrary()
{
    const QUrl url = webLibraryURL();
    if (!url.isValid() || !openURL)
        return;
    if (openURL(url))
        send(HomeAnalyticEvent::home_library_card_clicked, {});
}

void HomeViewModel::dismissLibraryCard()
{
    if (!m_showLibraryCard)
        return;
    setShowLibraryCard(false);
    m_userDefaults->setBool(true, libraryCardDismissedKey);
    send(HomeAnalyticEvent::home_library_card_dismissed, {});
}

void HomeViewModel::updateShortcuts(const ShortcutsKit::ShortcutSetting& handsFree,
                                    const ShortcutsKit::ShortcutSetting& holdToDictate,
                                    const ShortcutsKit::ShortcutSetting& listen)
{
    assign(m_handsFreeShortcut, handsFree, &HomeViewModel::handsFreeShortcutChanged);
    assign(m_holdToDictateShortcut, holdToDictate, &HomeViewModel::holdToDictateShortcutChanged);
    assign(m_listenShortcut, listen, &HomeViewModel::listenShortcutChanged);
    m_tryOutViewModel->setHandsFreeShortcut(handsFree);
    m_tryOutViewModel->setHoldToDictateShortcut(holdToDictate);
    m_tryOutViewModel->setSameKey(sameKeyCombination(handsFree, holdToDictate));
    m_tryOutListenViewModel->setListenShortcut(listen);
}

// --- Analytics ---

void HomeViewModel::send(HomeAnalyticEvent event, QMap<QString, HomeAnalyticsValue> properties)
{
    detail::send(m_analyticsService.get(), event, std::move(properties));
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

void HomeViewModel::trackEvent(HomeAnalyticEvent event, const QMap<QString, QString>& properties)
{
    if (!m_analyticsService)
        return;
    m_analyticsService->track(HomeAnalyticsEvent::withTexts(eventName(event), properties));
}

void HomeViewModel::trackFeatureCardShown(HomeFeatureCardId card, int placementIndex)
{
    if (m_trackedFeatureCardsShown.contains(card))
        return;
    m_trackedFeatureCardsShown.insert(card);
    Q_EMIT trackedFeatureCardsShownChanged();
    trackEvent(HomeAnalyticEvent::home_feature_shown,
               {{QStringLiteral("card_id"), rawValue(card)},
                {QStringLiteral("placement_index"), QString::number(placementIndex)}});
}

void HomeViewModel::trackFeatureCardClicked(HomeFeatureCardId card, int placementIndex)
{
    trackEvent(HomeAnalyticEvent::home_feature_clicked,
               {{QStringLiteral("card_id"), rawValue(card)},
                {QStringLiteral("placement_index"), QString::number(placementIndex)}});
}

void HomeViewModel::trackHeroShown()
{
    if (m_trackedHeroShown)
        return;
    setTrackedHeroShown(true);
    const HomeStats& stats = m_allTimeStats;
    send(HomeAnalyticEvent::home_hero_shown,
         {
             {QStringLiteral("has_stats"),
              HomeAnalyticsValue::boolean(stats.dictatedWords > 0 || stats.listenedWords > 0)},
             {QStringLiteral("dictated_words_bucket"),
              HomeAnalyticsValue::string(rawValue(homeWordCountBucket(stats.dictatedWords)))},
             {QStringLiteral("listened_words_bucket"),
              HomeAnalyticsValue::string(rawValue(homeWordCountBucket(stats.listenedWords)))},
             {QStringLiteral("minutes_saved_bucket"),
              HomeAnalyticsValue::string(rawValue(homeMinutesSavedBucket(stats.minutesSaved)))},
         });
}

void HomeViewModel::trackHistoryFilterChanged(HomeHistoryFilter previous, HomeHistoryFilter current)
{
    send(HomeAnalyticEvent::home_history_filter_changed,
         {{QStringLiteral("filter"), HomeAnalyticsValue::string(rawValue(current))},
          {QStringLiteral("previous_filter"), HomeAnalyticsValue::string(rawValue(previous))}});
}

void HomeViewModel::trackDictationSessionMoreAction(SessionRowAction action)
{
    std::optional<DictationSessionMoreActionName> name;
    switch (action) {
    case SessionRowAction::play:
        name = DictationSessionMoreActionName::play;
        break;
    case SessionRowAction::retryTranscript:
        name = DictationSessionMoreActionName::retry_transcript;
        break;
    case SessionRowAction::deleteTranscript:
        name = DictationSessionMoreActionName::delete_transcript;
        break;
    case SessionRowAction::downloadAudio:
        name = DictationSessionMoreActionName::download_audio;
        break;
    case SessionRowAction::downloadLog:
        name = DictationSessionMoreActionName::download_log;
        break;
    case SessionRowAction::downloadReport:
        name = DictationSessionMoreActionName::download_report;
        break;
    case SessionRowAction::openSettings:
        name = DictationSessionMoreActionName::settings;
        break;
    case SessionRowAction::copy:
    case SessionRowAction::reportIssue:
        break;
    }
    if (name)
        trackEvent(HomeAnalyticEvent::dictation_session_more_action, {{QStringLiteral("action"), rawValue(*name)}});
}

std::optional<HomeHistoryPausedScope> HomeViewModel::historyPausedScope() const
{
    const bool dictation = m_timeline.historySavingPreferences().dictationEnabled;
    const bool listening = m_timeline.historySavingPreferences().listeningEnabled;
    if (dictation && listening)
        return std::nullopt;
    if (dictation)
        return HomeHistoryPausedScope::listening;
    if (listening)
        return HomeHistoryPausedScope::dictation;
    return HomeHistoryPausedScope::both;
}

void HomeViewModel::trackHistoryPausedBannerShown()
{
    if (m_trackedHistoryPausedBannerShown)
        return;
    const auto scope = historyPausedScope();
    if (!scope)
        return;
    assign(m_trackedHistoryPausedBannerShown, true, &HomeViewModel::trackedHistoryPausedBannerShownChanged);
    send(HomeAnalyticEvent::activity_history_paused_banner_shown,
         {{QStringLiteral("paused_scope"), HomeAnalyticsValue::string(rawValue(*scope))}});
}

void HomeViewModel::historyPausedBannerClicked()
{
    const bool dictationEnabled = m_timeline.historySavingPreferences().dictationEnabled;
    if (const auto scope = historyPausedScope()) {
        const auto destination = dictationEnabled ? HomeHistoryPausedDestination::listening_settings
                                                  : HomeHistoryPausedDestination::dictation_settings;
        send(HomeAnalyticEvent::activity_history_paused_banner_clicked,
             {{QStringLiteral("paused_scope"), HomeAnalyticsValue::string(rawValue(*scope))},
              {QStringLiteral("destination"), HomeAnalyticsValue::string(rawValue(destination))}});
    }
    if (!m_settingsNavigationService)
        return;
    if (dictationEnabled)
        m_settingsNavigationService->openListeningSettings();
    else
        m_settingsNavigationService->openDictationSettings();
}

// --- Search and filter ---

void HomeViewModel::updateSearchQuery(const QString& text)
{
    const QString q = graphemePrefix(text, longestSearchText);
    if (q == m_searchQuery)
        return;
    setSearchQuery(q);
    clearSelection();
    m_searchDebounceTask.replace(fdn::mainExecutor(),
                                 [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                     try {
                                         co_await clock->sleepContinuous(searchDebounce, token);
                                     } catch (const fdn::CancellationError&) {
                                         co_return;
                                     }
                                     if (token.stop_requested() || !self)
                                         co_return;
                                     self->m_timeline.scheduleReload(false, true);
                                 });
}

void HomeViewModel::clearSearch()
{
    m_searchDebounceTask.cancel();
    m_timeline.cancelReload();
    if (m_searchQuery.isEmpty())
        return;
    setSearchQuery(QString());
    clearSelection();
}

void HomeViewModel::setHistoryFilter(HomeHistoryFilter filter)
{
    if (filter == m_historyFilter)
        return;
    const HomeHistoryFilter previous = m_historyFilter;
    m_historyFilter = filter;
    Q_EMIT historyFilterChanged();
    const bool filtering = isFilteringHistory();
    if (filtering != m_lastFilteringHistory) {
        m_lastFilteringHistory = filtering;
        Q_EMIT isFilteringHistoryChanged();
    }
    m_userDefaults->setString(rawValue(filter), historyFilterKey);
    trackHistoryFilterChanged(previous, filter);
    if (m_selection.isSelectionMode())
        m_selection.cancelBulkSelection();
    m_timeline.scheduleReload(false, false);
}

void HomeViewModel::setHistoryFilter(const QString& rawFilter)
{
    if (const auto filter = homeHistoryFilterFromRawValue(rawFilter))
        setHistoryFilter(*filter);
}

// --- Statistics and visibility ---

void HomeViewModel::startStatsRefresh()
{
    m_statsRefreshTask.replace(fdn::mainExecutor(),
                               [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
                                   if (!self)
                                       co_return;
                                   co_await self->refreshAllTimeStats(token);
                               });
}

QCoro::Task<void> HomeViewModel::refreshAllTimeStats(std::stop_token token)
{
    QPointer<HomeViewModel> self(this);
    const qint64 epoch = m_statsEpoch;
    const auto service = m_timeline.service();
    std::optional<HomeStats> stats;
    std::exception_ptr failure;
    try {
        HomeStats answer = co_await service->allTimeStats();
        stats = answer;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_logger.error(detail::failedLine("allTimeStats", failure));
        co_return;
    }
    if (token.stop_requested() || m_statsEpoch != epoch)
        co_return;
    assign(m_allTimeStats, *stats, &HomeViewModel::allTimeStatsChanged);
    setHasResolvedAllTimeStats(true);
    if (m_isHomeVisible)
        trackHeroShown();
}

void HomeViewModel::resetStatistics()
{
    assign(m_allTimeStats, HomeStats::zero(), &HomeViewModel::allTimeStatsChanged);
    setHasResolvedAllTimeStats(false);
    bumpStatsEpoch();
    setTrackedHeroShown(false);
}

void HomeViewModel::homeBecameVisible()
{
    if (m_isHomeVisible)
        return;
    assign(m_isHomeVisible, true, &HomeViewModel::isHomeVisibleChanged);
    setTrackedHeroShown(false);
    if (m_hasResolvedAllTimeStats)
        trackHeroShown();
    else
        startStatsRefresh();
}

void HomeViewModel::homeBecameHidden()
{
    if (!m_isHomeVisible)
        return;
    assign(m_isHomeVisible, false, &HomeViewModel::isHomeVisibleChanged);
    m_statsRefreshTask.cancel();
    setTrackedHeroShown(false);
    setTrackedLibraryCardShown(false);
}

// --- Live dictation ---

void HomeViewModel::startDictationObservation()
{
    if (!m_dictationBridge)
        return;
    const std::optional<ActiveDictationSnapshot> current = m_dictationBridge->currentSnapshot();
    if (current != m_activeDictation)
        applyDictationSnapshot(current);
    m_dictationObservationTask.replace(fdn::mainExecutor(),
                                       [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
                                           if (!self || !self->m_dictationBridge)
                                               co_return;
                                           auto updates = self->m_dictationBridge->snapshotUpdates();
                                           while (auto update = co_await updates.next(token)) {
                                               if (token.stop_requested() || !self)
                                                   co_return;
                                               self->applyDictationSnapshot(*update);
                                           }
                                       });
}

void HomeViewModel::applyDictationSnapshot(const std::optional<ActiveDictationSnapshot>& snapshot)
{
    assign(m_activeDictation, snapshot, &HomeViewModel::activeDictationChanged);
    assign(m_hasActiveDictation, snapshot.has_value(), &HomeViewModel::hasActiveDictationChanged);
}

QCoro::Task<void> HomeViewModel::undoDictationCancellation()
{
    if (!m_dictationBridge)
        co_return;
    const auto bridge = m_dictationBridge;
    co_await bridge->undoCancellation();
}

// --- What the parts do ---

QCoro::Task<void> HomeViewModel::loadSessions(bool refreshStats, bool isSettledSearch, std::stop_token token)
{
    return m_timeline.loadSessions(refreshStats, isSettledSearch, std::move(token));
}

std::optional<std::pair<QDateTime, QDateTime>> HomeViewModel::dayInterval(const QString& dayKey, const QTimeZone& zone)
{
    return HomeSelection::dayInterval(dayKey, zone);
}

void HomeViewModel::deleteSelectedItems()
{
    m_deletion.deleteItems(selectedIdsInFilter());
}

// --- Row actions ---

void HomeViewModel::handleSessionRowAction(SessionRowAction action, const HomeDictationSession& session)
{
    switch (action) {
    case SessionRowAction::play:
        m_playback.play(session);
        break;
    case SessionRowAction::copy:
        if (session.hasTranscriptText() && m_desktop.pasteboard)
            m_desktop.pasteboard->setString(*session.transcriptionText());
        break;
    case SessionRowAction::reportIssue:
        if (m_issueReportingService)
            m_issueReportingService->reportIssue(session.id());
        break;
    case SessionRowAction::retryTranscript:
        fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), session]() -> QCoro::Task<void> {
            if (self)
                co_await self->retryTranscript(session);
        });
        break;
    case SessionRowAction::deleteTranscript:
        fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), session]() -> QCoro::Task<void> {
            if (self)
                co_await self->requestDeleteTranscript(session);
        });
        break;
    case SessionRowAction::downloadAudio:
        m_exports.downloadAudio(session);
        break;
    case SessionRowAction::downloadLog:
        m_exports.downloadLog(session);
        break;
    case SessionRowAction::downloadReport:
        m_exports.downloadReport(session);
        break;
    case SessionRowAction::openSettings:
        if (m_settingsNavigationService)
            m_settingsNavigationService->openDictationSettings();
        break;
    }
}

QString HomeViewModel::suggestedAudioName(const HomeDictationSession& session)
{
    return HomeRowExports::suggestedAudioName(session);
}

QString HomeViewModel::suggestedLogName(const HomeDictationSession& session)
{
    return HomeRowExports::suggestedLogName(session);
}

QString HomeViewModel::suggestedReportName(const HomeDictationSession& session)
{
    return HomeRowExports::suggestedReportName(session);
}

void HomeViewModel::trackActivityItemClicked(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                             HomeActivityItemClickMode mode)
{
    send(HomeAnalyticEvent::activity_item_clicked,
         {
             {QStringLiteral("item_type"), HomeAnalyticsValue::string(rawValue(type))},
             {QStringLiteral("item_id"), HomeAnalyticsValue::string(uuidText(id))},
             {QStringLiteral("age_seconds"),
              HomeAnalyticsValue::string(QString::number(detail::ageSeconds(startedAt, m_clock->wallNow())))},
             {QStringLiteral("mode"), HomeAnalyticsValue::string(rawValue(mode))},
         });
}

void HomeViewModel::playOrPauseListening(const HomeTTSSession& session)
{
    // Read before the click event: the event names what the click does.
    const bool playing = ttsPlaybackState(session) == TTSSessionPlaybackState::playing;
    trackActivityItemClicked(HomeActivityItemType::listening, session.id(), session.startedAt(),
                             playing ? HomeActivityItemClickMode::pause : HomeActivityItemClickMode::play);
    if (!m_ttsSessionService)
        return;
    if (playing)
        m_ttsSessionService->pausePlayback();
    else
        m_ttsSessionService->replaySession(session);
}

void HomeViewModel::copyListeningText(const HomeTTSSession& session)
{
    trackActivityItemClicked(HomeActivityItemType::listening, session.id(), session.startedAt(),
                             HomeActivityItemClickMode::copy);
    if (m_desktop.pasteboard)
        m_desktop.pasteboard->setString(session.text());
}

void HomeViewModel::openListeningSettings()
{
    if (m_settingsNavigationService)
        m_settingsNavigationService->openListeningSettings();
}

} // namespace HomeFlow
