// The Home view model against the contract doubles: set-up, loading and paging with overtaken
// and joined requests, search and filter, statistics and visibility, the live dictation.

#include "HomeFlow/tests/home_view_model_fixture.h"

namespace HomeFlow {
namespace {

using namespace std::chrono_literals;
using testing::dictation;
using testing::listening;
using testing::localTime;
using testing::propertyText;
using testing::uuidOf;

class HomeViewModelSetUp : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelSetUp, ReadsThePreferencesAndMarksListeningUntried)
{
    const std::vector<std::pair<std::optional<QString>, HomeHistoryFilter>> cases = {
        {QStringLiteral("listening"), HomeHistoryFilter::listening},
        {QStringLiteral("dictation"), HomeHistoryFilter::dictation},
        {QStringLiteral("Dictation"), HomeHistoryFilter::all},
        {QString(), HomeHistoryFilter::all},
        {std::nullopt, HomeHistoryFilter::all},
    };
    for (const auto& [stored, expected] : cases) {
        defaults->strings.clear();
        if (stored)
            defaults->strings.insert(QStringLiteral("homeFlow.historyFilter"), *stored);
        defaults->bools.insert(QStringLiteral("homeFlow.listenTried"), true);
        defaults->bools.insert(QStringLiteral("homeFlow.dictateDismissed"), true);
        make();
        EXPECT_EQ(viewModel->historyFilter(), expected) << stored.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_FALSE(viewModel->showDictateCard());
        EXPECT_FALSE(viewModel->showListenCard());
        EXPECT_FALSE(defaults->bools.value(QStringLiteral("homeFlow.listenTried"), true));
        EXPECT_TRUE(viewModel->hasMore());
        EXPECT_EQ(viewModel->pageSize, 100);
    }
}

TEST_F(HomeViewModelSetUp, TheLibraryCardFollowsEligibilityAndItsDismissal)
{
    defaults->bools.insert(QStringLiteral("homeFlow.libraryCardDismissed"), true);
    make(false);
    EXPECT_FALSE(viewModel->showLibraryCard());
    viewModel->dismissLibraryCard();
    EXPECT_TRUE(analytics->events.isEmpty());

    defaults->bools.clear();
    make(true);
    EXPECT_TRUE(viewModel->showLibraryCard());
    viewModel->trackLibraryCardShown();
    viewModel->trackLibraryCardShown();
    EXPECT_EQ(analytics->named(QStringLiteral("Home Library Card Shown")).size(), 1);
    viewModel->refreshLibraryCard();
    viewModel->trackLibraryCardShown();
    EXPECT_EQ(analytics->named(QStringLiteral("Home Library Card Shown")).size(), 2);

    viewModel->openWebLibrary();
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_EQ(browser->opened.front(), QUrl(QStringLiteral("https://app.example.test/library")));
    EXPECT_EQ(analytics->named(QStringLiteral("Home Library Card Clicked")).size(), 1);
    browser->answer = false;
    viewModel->openWebLibrary();
    EXPECT_EQ(analytics->named(QStringLiteral("Home Library Card Clicked")).size(), 1);
    EXPECT_TRUE(viewModel->showLibraryCard());

    QSignalSpy shown(viewModel.get(), &HomeViewModel::showLibraryCardChanged);
    viewModel->dismissLibraryCard();
    viewModel->dismissLibraryCard();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(defaults->bools.value(QStringLiteral("homeFlow.libraryCardDismissed")));
    EXPECT_EQ(analytics->named(QStringLiteral("Home Library Card Dismissed")).size(), 1);
    viewModel->refreshLibraryCard();
    EXPECT_FALSE(viewModel->showLibraryCard());
}

TEST_F(HomeViewModelSetUp, WithoutAHostTheLibraryLinkOpensNothing)
{
    desktop.webApplicationHost.clear();
    make(true);
    viewModel->openWebLibrary();
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_TRUE(analytics->events.isEmpty());
}

TEST_F(HomeViewModelSetUp, EqualShortcutsNotifyNobodyAndTheSameKeyFlagFollows)
{
    make();
    QSignalSpy handsFreeSpy(viewModel.get(), &HomeViewModel::handsFreeShortcutChanged);
    QSignalSpy sameKeySpy(&viewModel->tryOutViewModel(), &TryOutDictationViewModel::sameKeyChanged);
    QSignalSpy listenSpy(&viewModel->tryOutListenViewModel(), &TryOutListenViewModel::listenShortcutChanged);
    viewModel->updateShortcuts(handsFree, hold, listen);
    EXPECT_EQ(handsFreeSpy.count(), 0);
    EXPECT_EQ(listenSpy.count(), 0);
    EXPECT_TRUE(viewModel->tryOutViewModel().sameKey());

    ShortcutsKit::ShortcutSetting other;
    other.keyCombo = ShortcutsKit::KeyCombo::make(49, 0);
    viewModel->updateShortcuts(other, hold, other);
    EXPECT_EQ(handsFreeSpy.count(), 1);
    EXPECT_EQ(listenSpy.count(), 1);
    EXPECT_FALSE(viewModel->tryOutViewModel().sameKey());
    EXPECT_EQ(sameKeySpy.count(), 1);
    viewModel->updateShortcuts(other, other, other);
    EXPECT_TRUE(viewModel->tryOutViewModel().sameKey());
}

class HomeViewModelLoading : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelLoading, CachedSessionsShowUntilTheFirstPageReplacesThem)
{
    timeline->cached = {dictation(90, localTime(19, 9))};
    storeDictation(3);
    make();
    drain();
    ASSERT_EQ(viewModel->allDictationSessions().size(), 1);
    EXPECT_EQ(viewModel->listItems().size(), 2);
    EXPECT_EQ(viewModel->timelineOffset(), 0);

    run(viewModel->loadSessions(true, false));
    EXPECT_EQ(viewModel->allDictationSessions().size(), 3);
    EXPECT_EQ(viewModel->selectableItemIdSet().size(), 3);
    EXPECT_EQ(viewModel->timelineOffset(), 3);
    EXPECT_FALSE(viewModel->hasMore());
}

TEST_F(HomeViewModelLoading, CachedSessionsArrivingAfterAReloadBeganAreIgnored)
{
    timeline->cached = {dictation(90, localTime(19, 9))};
    timeline->setHoldAnswers(true);
    make();
    drain();
    viewModel->scheduleReload(false, false);
    drain();
    timeline->setHoldAnswers(false);
    timeline->releaseAll();
    drain();
    EXPECT_TRUE(viewModel->allDictationSessions().isEmpty());
    EXPECT_TRUE(viewModel->listItems().isEmpty());
}

TEST_F(HomeViewModelLoading, AReloadKeepsTheDepthLoaded)
{
    storeDictation(300);
    make();
    const auto reloadAsks = [this](const char* request) {
        timeline->calls.clear();
        run(viewModel->loadSessions(false, false));
        ASSERT_EQ(fetches().size(), 1);
        EXPECT_TRUE(fetches().front().endsWith(QLatin1String(request))) << fetches().front().toStdString();
    };
    reloadAsks("limit=100 offset=0");
    run(viewModel->loadNextPage());
    run(viewModel->loadNextPage());
    ASSERT_EQ(viewModel->timelineOffset(), 300);
    reloadAsks("limit=300 offset=0");
    // One more entry that resolves to no session.
    timeline->unresolvedEntriesPerPage = 1;
    run(viewModel->loadNextPage());
    ASSERT_EQ(viewModel->timelineOffset(), 301);
    reloadAsks("limit=400 offset=0");
}

// Three entries of every page resolve to no session.
class SparseTimeline final : public testing::FakeHomeTimelineService
{
public:
    QCoro::Task<HomeTimelinePage> fetchFilteredTimeline(QString query, HomeHistoryFilter filter, std::int64_t limit,
                                                        std::int64_t offset) override
    {
        HomeTimelinePage page = co_await FakeHomeTimelineService::fetchFilteredTimeline(query, filter, limit, offset);
        page.dictationSessions.remove(0, std::min<qsizetype>(3, page.dictationSessions.size()));
        co_return page;
    }
};

TEST_F(HomeViewModelLoading, TheOffsetAdvancesByTheEntriesScanned)
{
    timeline = std::make_shared<SparseTimeline>();
    storeDictation(250);
    make();
    run(viewModel->loadSessions(false, false));
    EXPECT_EQ(viewModel->allDictationSessions().size(), 97);
    EXPECT_EQ(viewModel->timelineOffset(), 100);
    run(viewModel->loadNextPage());
    EXPECT_EQ(viewModel->timelineOffset(), 200);
    EXPECT_EQ(viewModel->allDictationSessions().size(), 194);
}

TEST_F(HomeViewModelLoading, OnlyTheNewestOfTwoReloadsIsStored)
{
    storeDictation(5);
    make();
    drain();
    timeline->setHoldAnswers(true);
    QSignalSpy initial(viewModel.get(), &HomeViewModel::isInitialLoadingChanged);
    viewModel->setHistoryFilter(HomeHistoryFilter::dictation);
    drain();
    viewModel->setHistoryFilter(HomeHistoryFilter::listening);
    drain();
    EXPECT_TRUE(viewModel->isInitialLoading());
    // The first reload's preferences come back after the second began: it stops there.
    ASSERT_EQ(timeline->heldCount(), 2u);
    timeline->release(0);
    drain();
    EXPECT_TRUE(viewModel->isInitialLoading());
    timeline->releaseNext();
    drain();
    timeline->releaseNext();
    drain();
    EXPECT_FALSE(viewModel->isInitialLoading());
    EXPECT_EQ(initial.count(), 2);
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_TRUE(fetches().front().contains(QStringLiteral("filter=listening")));
    EXPECT_TRUE(viewModel->allDictationSessions().isEmpty());
}

TEST_F(HomeViewModelLoading, AReloadDropsANextPageStillOutstanding)
{
    storeDictation(150);
    make();
    run(viewModel->loadSessions(false, false));
    timeline->setHoldAnswers(true);
    viewModel->requestNextPage();
    drain();
    EXPECT_TRUE(viewModel->isLoadingMore());
    viewModel->scheduleReload(false, false);
    drain();
    // Answer the old page first.
    ASSERT_EQ(timeline->heldCount(), 2u);
    EXPECT_EQ(timeline->heldCalls().front().operation, QStringLiteral("fetchFilteredTimeline"));
    timeline->release(0);
    drain();
    EXPECT_FALSE(viewModel->isLoadingMore());
    EXPECT_EQ(viewModel->allDictationSessions().size(), 100);
    timeline->releaseAll();
    drain();
    timeline->releaseAll();
    drain();
    EXPECT_EQ(viewModel->allDictationSessions().size(), 100);
    EXPECT_EQ(viewModel->timelineOffset(), 100);
}

// The cached rows are on screen while the reload reads, so the list asks for more: that read
// would start at the top as well and replace the reload's.
TEST_F(HomeViewModelLoading, ANextPageAskedAsAReloadBeginsIsReadAfterIt)
{
    for (const bool askedFirst : {true, false}) {
        SCOPED_TRACE(askedFirst ? "asked just before the reload" : "asked while the reload reads");
        timeline = std::make_shared<testing::FakeHomeTimelineService>();
        storeDictation(150);
        timeline->cached = {dictation(0, localTime(21, 9))};
        make();
        drain();
        timeline->setHoldAnswers(true);
        if (askedFirst)
            viewModel->requestNextPage();
        viewModel->scheduleReload(false, false);
        drain();
        if (!askedFirst)
            viewModel->requestNextPage();
        drain();
        EXPECT_FALSE(viewModel->isLoadingMore());
        while (timeline->heldCount() > 0) {
            timeline->releaseAll();
            drain();
        }
        const QStringList asked = fetches();
        ASSERT_EQ(asked.size(), 2);
        EXPECT_TRUE(asked[0].endsWith(QLatin1String("limit=100 offset=0"))) << asked[0].toStdString();
        EXPECT_TRUE(asked[1].endsWith(QLatin1String("limit=100 offset=100"))) << asked[1].toStdString();
        EXPECT_FALSE(viewModel->loadFailed());
        EXPECT_EQ(viewModel->allDictationSessions().size(), 150);
        EXPECT_FALSE(viewModel->hasMore());
    }
}

TEST_F(HomeViewModelLoading, ConcurrentNextPagesShareOneRequest)
{
    storeDictation(150);
    make();
    run(viewModel->loadSessions(false, false));
    timeline->setHoldAnswers(true);
    timeline->calls.clear();
    int finished = 0;
    auto first = [](HomeViewModel* vm, int* done) -> QCoro::Task<void> {
        co_await vm->loadNextPage();
        ++*done;
    };
    first(viewModel.get(), &finished);
    first(viewModel.get(), &finished);
    drain();
    EXPECT_EQ(fetches().size(), 1);
    timeline->releaseAll();
    drain();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(viewModel->allDictationSessions().size(), 150);
    EXPECT_FALSE(viewModel->hasMore());
    timeline->calls.clear();
    run(viewModel->loadNextPage());
    EXPECT_TRUE(fetches().isEmpty());
}

TEST_F(HomeViewModelLoading, ANextPageDoesNotDuplicateLoadedSessions)
{
    storeDictation(120);
    make();
    run(viewModel->loadSessions(false, false));
    // Five newer sessions push the stored ones down: the next page repeats five loaded ids.
    for (int i = 0; i < 5; ++i)
        timeline->dictationSessions.append(dictation(500 + i, localTime(21, 8, i)));
    run(viewModel->loadNextPage());
    EXPECT_EQ(viewModel->allDictationSessions().size(), 120);
    QSet<QUuid> ids;
    for (const HomeDictationSession& session : viewModel->allDictationSessions())
        ids.insert(session.id());
    EXPECT_EQ(ids.size(), 120);
}

TEST_F(HomeViewModelLoading, AFailedReloadKeepsWhatWasShownAndRetryLoadsAgain)
{
    make();
    timeline->failing.insert(QString::fromLatin1(testing::op::fetchFilteredTimeline));
    run(viewModel->loadSessions(true, false));
    EXPECT_TRUE(viewModel->loadFailed());
    EXPECT_FALSE(viewModel->isInitialLoading());
    EXPECT_TRUE(viewModel->hasMore());
    EXPECT_TRUE(logged(QStringLiteral("loadSessions failed: ")));

    timeline->failing.clear();
    storeDictation(2);
    timeline->calls.clear();
    viewModel->retryLoad();
    EXPECT_FALSE(viewModel->loadFailed());
    drain();
    EXPECT_EQ(viewModel->allDictationSessions().size(), 2);
    timeline->calls.clear();
    viewModel->retryLoad();
    drain();
    EXPECT_TRUE(timeline->calls.isEmpty());
}

TEST_F(HomeViewModelLoading, ARepeatedReloadWithTheSameAnswerRedrawsNothing)
{
    storeDictation(3);
    make();
    run(viewModel->loadSessions(false, false));
    QSignalSpy items(viewModel.get(), &HomeViewModel::listItemsChanged);
    QSignalSpy rows(viewModel.get(), &HomeViewModel::rowDisplaysChanged);
    QSignalSpy selectable(viewModel.get(), &HomeViewModel::selectableItemIdSetChanged);
    run(viewModel->loadSessions(false, false));
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(selectable.count(), 0);
}

TEST_F(HomeViewModelLoading, AnUpsertMovesASessionToItsNewPlace)
{
    storeDictation(3);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->upsertDictationSession(dictation(3, localTime(21, 9)));
    EXPECT_EQ(viewModel->allDictationSessions().front().id(), uuidOf(3));
    viewModel->upsertDictationSession(dictation(9, localTime(21, 9)));
    // Equal start: the greater id text first.
    EXPECT_EQ(viewModel->allDictationSessions().front().id(), uuidOf(9));
    viewModel->replaceDictationSessionIfPresent(dictation(77, localTime(22, 9)));
    EXPECT_EQ(viewModel->allDictationSessions().size(), 4);
}

class HomeViewModelSearch : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelSearch, ABurstOfEditsReloadsOnceAfterTheDebounce)
{
    storeDictation(3);
    make();
    drain();
    timeline->calls.clear();
    viewModel->updateSearchQuery(QStringLiteral("w"));
    drain();
    clock.advance(100ms);
    viewModel->updateSearchQuery(QStringLiteral("wo"));
    drain();
    clock.advance(100ms);
    viewModel->updateSearchQuery(QStringLiteral("wor"));
    drain();
    clock.advance(200ms);
    drain();
    EXPECT_TRUE(fetches().isEmpty());
    clock.advance(60ms);
    drain();
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_TRUE(fetches().front().contains(QStringLiteral("query=wor ")));
    const auto events = analytics->named(QStringLiteral("Home History Search Performed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().properties.value(QStringLiteral("query_length")), HomeAnalyticsValue::integer(3));
    EXPECT_EQ(events.front().properties.value(QStringLiteral("results_count")), HomeAnalyticsValue::integer(3));
    EXPECT_EQ(propertyText(events.front(), "filter"), QStringLiteral("all"));
    // The statistics are not refreshed by a search.
    EXPECT_FALSE(timeline->calls.contains(QStringLiteral("allTimeStats")));
}

TEST_F(HomeViewModelSearch, LongPastesAreCutAtWholeCharacters)
{
    make();
    QString pasted;
    for (int i = 0; i < 200; ++i)
        pasted += QStringLiteral("e\u0301\u0302");
    QSignalSpy query(viewModel.get(), &HomeViewModel::searchQueryChanged);
    viewModel->updateSearchQuery(pasted);
    EXPECT_EQ(viewModel->searchQuery().size(), 128 * 3);
    viewModel->updateSearchQuery(pasted);
    EXPECT_EQ(query.count(), 1);
}

TEST_F(HomeViewModelSearch, BlankTextReloadsWithoutAnEventOrFiltering)
{
    make();
    drain();
    timeline->calls.clear();
    viewModel->updateSearchQuery(QStringLiteral("   "));
    EXPECT_FALSE(viewModel->isFilteringHistory());
    drain();
    clock.advance(300ms);
    drain();
    EXPECT_EQ(fetches().size(), 1);
    EXPECT_TRUE(analytics->named(QStringLiteral("Home History Search Performed")).isEmpty());

    viewModel->updateSearchQuery(QStringLiteral(" abc "));
    EXPECT_TRUE(viewModel->isFilteringHistory());
    drain();
    clock.advance(300ms);
    drain();
    ASSERT_EQ(fetches().size(), 2);
    EXPECT_TRUE(fetches().back().contains(QStringLiteral("query= abc  filter")));
    const auto events = analytics->named(QStringLiteral("Home History Search Performed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().properties.value(QStringLiteral("query_length")), HomeAnalyticsValue::integer(3));
    EXPECT_EQ(events.front().properties.value(QStringLiteral("is_zero_results")), HomeAnalyticsValue::boolean(true));
}

TEST_F(HomeViewModelSearch, ClearingTheSearchCancelsTheWaitAndDoesNotReload)
{
    storeDictation(2);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    viewModel->toggleSelection(viewModel->selectableItemIds().front());
    viewModel->updateSearchQuery(QStringLiteral("wo"));
    EXPECT_TRUE(viewModel->isSelectionMode());
    EXPECT_TRUE(viewModel->selectedItemIds().isEmpty());
    viewModel->toggleSelection(viewModel->selectableItemIds().front());
    timeline->calls.clear();
    viewModel->clearSearch();
    clock.advance(1s);
    drain();
    EXPECT_TRUE(timeline->calls.isEmpty()) << timeline->calls.join(u',').toStdString();
    EXPECT_TRUE(viewModel->searchQuery().isEmpty());
    EXPECT_TRUE(viewModel->selectedItemIds().isEmpty());
    EXPECT_TRUE(viewModel->isSelectionMode());
}

TEST_F(HomeViewModelSearch, AFilterChangeIsStoredReportedAndReloadsAtOnce)
{
    make();
    drain();
    timeline->calls.clear();
    viewModel->setHistoryFilter(HomeHistoryFilter::all);
    drain();
    EXPECT_TRUE(timeline->calls.isEmpty());
    EXPECT_TRUE(analytics->events.isEmpty());

    viewModel->setHistoryFilter(HomeHistoryFilter::dictation);
    viewModel->setHistoryFilter(HomeHistoryFilter::all);
    drain();
    EXPECT_EQ(defaults->strings.value(QStringLiteral("homeFlow.historyFilter")), QStringLiteral("all"));
    const auto events = analytics->named(QStringLiteral("Home History Filter Changed"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(propertyText(events.back(), "filter"), QStringLiteral("all"));
    EXPECT_EQ(propertyText(events.back(), "previous_filter"), QStringLiteral("dictation"));
    EXPECT_EQ(fetches().size(), 1) << fetches().join(u',').toStdString();
}

class HomeViewModelStatistics : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelStatistics, AResetDropsAFetchStillOutstanding)
{
    make();
    drain();
    timeline->stats = HomeStats(500, 20, 9, 9.4);
    timeline->setHoldAnswers(true);
    viewModel->startStatsRefresh();
    drain();
    QSignalSpy epoch(viewModel.get(), &HomeViewModel::statsEpochChanged);
    viewModel->resetStatistics();
    viewModel->resetStatistics();
    EXPECT_EQ(epoch.count(), 2);
    timeline->releaseAll();
    drain();
    EXPECT_EQ(viewModel->allTimeStats(), HomeStats::zero());
    EXPECT_FALSE(viewModel->hasResolvedAllTimeStats());
}

TEST_F(HomeViewModelStatistics, TheHeroEventWaitsForVisibleResolvedStatistics)
{
    make();
    drain();
    timeline->stats = HomeStats(150, 0, 12);
    viewModel->startStatsRefresh();
    drain();
    EXPECT_TRUE(viewModel->hasResolvedAllTimeStats());
    EXPECT_TRUE(analytics->named(QStringLiteral("Home Hero Shown")).isEmpty());

    viewModel->homeBecameVisible();
    viewModel->homeBecameVisible();
    auto heroes = analytics->named(QStringLiteral("Home Hero Shown"));
    ASSERT_EQ(heroes.size(), 1);
    EXPECT_EQ(heroes.front().properties.value(QStringLiteral("has_stats")), HomeAnalyticsValue::boolean(true));
    EXPECT_EQ(propertyText(heroes.front(), "dictated_words_bucket"), QStringLiteral("100-999"));
    EXPECT_EQ(propertyText(heroes.front(), "listened_words_bucket"), QStringLiteral("0"));
    EXPECT_EQ(propertyText(heroes.front(), "minutes_saved_bucket"), QStringLiteral("10-59"));

    viewModel->homeBecameHidden();
    viewModel->homeBecameHidden();
    viewModel->homeBecameVisible();
    EXPECT_EQ(analytics->named(QStringLiteral("Home Hero Shown")).size(), 2);
}

TEST_F(HomeViewModelStatistics, VisibleWithUnresolvedStatisticsFetchesThemOnce)
{
    make();
    drain();
    timeline->calls.clear();
    timeline->setHoldAnswers(true);
    viewModel->homeBecameVisible();
    drain();
    EXPECT_EQ(timeline->calls, QStringList{QStringLiteral("allTimeStats")});
    timeline->releaseAll();
    drain();
    EXPECT_EQ(analytics->named(QStringLiteral("Home Hero Shown")).size(), 1);
}

TEST_F(HomeViewModelStatistics, AFailedFetchKeepsTheStatisticsAndLogs)
{
    make();
    drain();
    timeline->failing.insert(QString::fromLatin1(testing::op::allTimeStats));
    viewModel->startStatsRefresh();
    drain();
    EXPECT_FALSE(viewModel->hasResolvedAllTimeStats());
    EXPECT_TRUE(logged(QStringLiteral("allTimeStats failed: ")));
}

class HomeViewModelLiveDictation : public testing::HomeViewModelTest
{
protected:
    static ActiveDictationSnapshot snapshot(const QString& partial)
    {
        ActiveDictationSnapshot s;
        s.phase = ActiveDictationPhase::dictating();
        s.partialText = partial;
        s.formattedTime = QStringLiteral("9:05 AM");
        return s;
    }
};

TEST_F(HomeViewModelLiveDictation, FollowsTheBridgeUntilItsStreamEnds)
{
    bridge->publish(snapshot(QStringLiteral("he")));
    make();
    EXPECT_TRUE(viewModel->hasActiveDictation());
    EXPECT_EQ(viewModel->activeDictation(), snapshot(QStringLiteral("he")));
    drain();
    QSignalSpy active(viewModel.get(), &HomeViewModel::activeDictationChanged);
    QSignalSpy has(viewModel.get(), &HomeViewModel::hasActiveDictationChanged);
    bridge->publish(snapshot(QStringLiteral("hello")));
    bridge->publish(snapshot(QStringLiteral("hello")));
    drain();
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(has.count(), 0);
    bridge->publish(std::nullopt);
    drain();
    EXPECT_FALSE(viewModel->activeDictation());
    EXPECT_FALSE(viewModel->hasActiveDictation());
    bridge->finishStreams();
    drain();
    bridge->publish(snapshot(QStringLiteral("later")));
    drain();
    EXPECT_FALSE(viewModel->hasActiveDictation());
}

TEST_F(HomeViewModelLiveDictation, UndoGoesToTheBridge)
{
    make();
    run(viewModel->undoDictationCancellation());
    EXPECT_EQ(bridge->undoCount, 1);
    bridge.reset();
    make();
    run(viewModel->undoDictationCancellation());
    EXPECT_FALSE(viewModel->hasActiveDictation());
}

class HomeViewModelRelease : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelRelease, AReleasedViewModelRunsNothingAfterwards)
{
    storeDictation(150);
    make();
    run(viewModel->loadSessions(false, false));
    timeline->setHoldAnswers(true);
    viewModel->homeBecameVisible();
    viewModel->scheduleReload(true, false);
    viewModel->requestNextPage();
    viewModel->updateSearchQuery(QStringLiteral("wor"));
    viewModel->toggleSelectAll();
    fdn::testing::runUntilIdle(clock);
    const int pendingBefore = int(timeline->heldCount());
    EXPECT_GT(pendingBefore, 0);
    analytics->events.clear();

    viewModel.reset();
    timeline->setHoldAnswers(false);
    timeline->calls.clear();
    timeline->releaseAll();
    clock.advance(10s);
    drain();
    // No debounce fired, no page followed, nothing was reported.
    EXPECT_TRUE(timeline->calls.isEmpty());
    EXPECT_TRUE(analytics->events.isEmpty());
}

} // namespace
} // namespace HomeFlow

namespace HomeFlow {
namespace {

class HomeViewModelTracking : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelTracking, EachFeatureCardIsReportedOnce)
{
    make();
    viewModel->trackFeatureCardShown(HomeFeatureCardId::dictate_anywhere, 0);
    viewModel->trackFeatureCardShown(HomeFeatureCardId::dictate_anywhere, 1);
    viewModel->trackFeatureCardShown(HomeFeatureCardId::listen_anywhere, 1);
    const auto shown = analytics->named(QStringLiteral("Home Feature Shown"));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(testing::propertyText(shown[0], "card_id"), QStringLiteral("dictate_anywhere"));
    EXPECT_EQ(testing::propertyText(shown[0], "placement_index"), QStringLiteral("0"));
    viewModel->trackFeatureCardClicked(HomeFeatureCardId::listen_anywhere, 1);
    viewModel->trackFeatureCardClicked(HomeFeatureCardId::listen_anywhere, 1);
    EXPECT_EQ(analytics->named(QStringLiteral("Home Feature Clicked")).size(), 2);
}

TEST_F(HomeViewModelTracking, MoreActionsMapToTheirNamesAndCopyIsNotOne)
{
    make();
    const std::vector<std::pair<SessionRowAction, const char*>> cases = {
        {SessionRowAction::play, "play"},
        {SessionRowAction::retryTranscript, "retry_transcript"},
        {SessionRowAction::deleteTranscript, "delete_transcript"},
        {SessionRowAction::downloadAudio, "download_audio"},
        {SessionRowAction::downloadLog, "download_log"},
        {SessionRowAction::downloadReport, "download_report"},
        {SessionRowAction::openSettings, "settings"},
        {SessionRowAction::copy, nullptr},
        {SessionRowAction::reportIssue, nullptr},
    };
    for (const auto& [action, name] : cases) {
        analytics->events.clear();
        viewModel->trackDictationSessionMoreAction(action);
        if (!name) {
            EXPECT_TRUE(analytics->events.isEmpty());
            continue;
        }
        ASSERT_EQ(analytics->events.size(), 1);
        EXPECT_EQ(analytics->events.front().name, QStringLiteral("Dictation Session More Action"));
        EXPECT_EQ(testing::propertyText(analytics->events.front(), "action"), QLatin1String(name));
    }
}

TEST_F(HomeViewModelTracking, ThePausedBannerNamesItsScopeAndOpensTheMatchingSettings)
{
    struct Case
    {
        bool dictation;
        bool listening;
        const char* scope;
        const char* destination;
        int dictationPages;
        int listeningPages;
    };
    const std::vector<Case> cases = {
        {true, true, nullptr, nullptr, 0, 1},
        {true, false, "listening", "listening_settings", 0, 1},
        {false, true, "dictation", "dictation_settings", 1, 0},
        {false, false, "both", "dictation_settings", 1, 0},
    };
    for (const Case& c : cases) {
        timeline->preferences = HomeHistorySavingPreferences{c.dictation, c.listening};
        navigation = std::make_shared<testing::RecordingHomeSettingsNavigationService>();
        analytics->events.clear();
        make();
        run(viewModel->loadSessions(false, false));
        viewModel->trackHistoryPausedBannerShown();
        viewModel->trackHistoryPausedBannerShown();
        viewModel->historyPausedBannerClicked();
        const auto shown = analytics->named(QStringLiteral("Activity History Paused Banner Shown"));
        const auto clicked = analytics->named(QStringLiteral("Activity History Paused Banner Clicked"));
        if (c.scope) {
            ASSERT_EQ(shown.size(), 1);
            ASSERT_EQ(clicked.size(), 1);
            EXPECT_EQ(testing::propertyText(clicked.front(), "paused_scope"), QLatin1String(c.scope));
            EXPECT_EQ(testing::propertyText(clicked.front(), "destination"), QLatin1String(c.destination));
        } else {
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_TRUE(clicked.isEmpty());
            EXPECT_FALSE(viewModel->trackedHistoryPausedBannerShown());
        }
        EXPECT_EQ(navigation->dictationSettingsOpened, c.dictationPages);
        EXPECT_EQ(navigation->listeningSettingsOpened, c.listeningPages);
    }
}

TEST_F(HomeViewModelTracking, SearchTextIsSentToTheServiceAsTypedAndNeverReported)
{
    make();
    const QString typed = QStringLiteral("%_\\ \u200Fa") + QChar(0) + QStringLiteral("b");
    viewModel->updateSearchQuery(typed);
    drain();
    clock.advance(300ms);
    drain();
    ASSERT_FALSE(fetches().isEmpty());
    EXPECT_TRUE(fetches().back().contains(typed));
    const auto events = analytics->named(QStringLiteral("Home History Search Performed"));
    ASSERT_EQ(events.size(), 1);
    for (const auto& value : events.front().properties)
        EXPECT_FALSE(value.stringValue().contains(QStringLiteral("%_")));
}

} // namespace
} // namespace HomeFlow
