#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_search_query.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>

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

namespace detail {

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HomeServiceError& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString failedLine(const char* operation, const std::exception_ptr& failure)
{
    return QString::fromLatin1(operation) + QStringLiteral(" failed: ") + describe(failure);
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::int64_t ageSeconds(const QDateTime& startedAt, const QDateTime& now)
{
    const qint64 ms = startedAt.msecsTo(now);
    return ms > 0 ? ms / 1000 : 0;
}

QString dictationItemId(const QUuid& id)
{
    return uuidText(id);
}

QString listeningItemId(const QUuid& id)
{
    return QStringLiteral("tts-") + uuidText(id);
}

} // namespace detail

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
    , m_timelineService(std::move(timelineService))
    , m_issueReportingService(std::move(issueReportingService))
    , m_settingsNavigationService(std::move(settingsNavigationService))
    , m_userDefaults(std::move(userDefaults))
    , m_dictationBridge(std::move(dictationBridge))
    , m_ttsSessionService(std::move(ttsSessionService))
    , m_analyticsService(std::move(analyticsService))
    , m_desktop(std::move(desktop))
    , m_clock(m_desktop.clock ? m_desktop.clock : &fdn::defaultClock())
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

    startCacheWarmUp();
    startDictationObservation();
    m_userDefaults->setBool(false, listenTriedKey);

    // Reads of the read-aloud state follow the player.
    if (m_ttsSessionService)
        connect(m_ttsSessionService.get(), &HomeTTSSessionServiceType::playbackStateChanged, this,
                [this] { Q_EMIT ttsPlaybackStateChanged(); });
}

HomeViewModel::~HomeViewModel()
{
    m_searchDebounceTask.cancel();
    m_reloadTask.cancel();
    m_statsRefreshTask.cancel();
    m_autoStopTask.cancel();
    m_dictationObservationTask.cancel();
    for (const fdn::AnyTask& task : std::as_const(m_retryFailureDismissTasks))
        task.cancel();
    for (const fdn::AnyTask& task : std::as_const(m_noSpeechDismissTasks))
        task.cancel();
    m_cacheWarmUpTask.cancel();
    m_bulkSelectionTask.cancel();
    if (m_audioPlayer)
        m_audioPlayer->stop();
}

// --- Flags the page's alerts clear ---

void HomeViewModel::setExportFailed(bool value)
{
    assign(m_exportFailed, value, &HomeViewModel::exportFailedChanged);
}

void HomeViewModel::setSingleDeleteFailed(bool value)
{
    assign(m_singleDeleteFailed, value, &HomeViewModel::singleDeleteFailedChanged);
}

void HomeViewModel::setSelectAllFailed(bool value)
{
    assign(m_selectAllFailed, value, &HomeViewModel::selectAllFailedChanged);
}

void HomeViewModel::bumpSelectionGeneration()
{
    ++m_selectionGeneration;
    Q_EMIT selectionGenerationChanged();
}

void HomeViewModel::bumpTimelineGeneration()
{
    ++m_timelineGeneration;
    Q_EMIT timelineGenerationChanged();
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
    if (!m_analyticsService)
        return;
    m_analyticsService->track(HomeAnalyticsEvent(eventName(event), std::move(properties)));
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
    const bool dictation = m_historySavingPreferences.dictationEnabled;
    const bool listening = m_historySavingPreferences.listeningEnabled;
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
    const bool dictationEnabled = m_historySavingPreferences.dictationEnabled;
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
                                     self->scheduleReload(false, true);
                                 });
}

void HomeViewModel::clearSearch()
{
    m_searchDebounceTask.cancel();
    m_reloadTask.cancel();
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
    if (m_isSelectionMode)
        cancelBulkSelection();
    scheduleReload(false, false);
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
    const auto service = m_timelineService;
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

} // namespace HomeFlow
