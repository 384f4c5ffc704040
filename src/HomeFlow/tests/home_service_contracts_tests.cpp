#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/testing/home_service_doubles.h"
#include "HomeFlow/tests/home_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <memory>

using namespace HomeFlow;
using namespace HomeFlow::testing;
using namespace HomeFlow::tests;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

template<typename T>
struct Pending
{
    std::optional<T> value;
    bool failed = false;
};

template<typename T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out)
{
    try {
        out->value = co_await task;
    } catch (const HomeServiceError&) {
        out->failed = true;
    }
}

template<typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Pending<T>>();
    keep<T>(std::move(task), out);
    return out;
}

using Update = std::optional<ActiveDictationSnapshot>;

QCoro::Task<std::optional<Update>> nextOf(fdn::AsyncStream<Update>& stream)
{
    co_return co_await stream.next();
}

} // namespace

TEST(HomePages, ScannedCountIsNeverBelowTheSessions)
{
    const QList<HomeDictationSession> three{dictation(1, utc(2024, 1, 1)), dictation(2, utc(2024, 1, 1)),
                                            dictation(3, utc(2024, 1, 1))};
    EXPECT_EQ(HomeSessionPage(three, 1, false).scannedCount, 3);
    EXPECT_EQ(HomeSessionPage(three, std::nullopt, false).scannedCount, 3);
    EXPECT_EQ(HomeSessionPage(three, 10, true).scannedCount, 10);
    EXPECT_EQ(HomeTTSSessionPage({}, std::nullopt, false).scannedCount, 0);
}

TEST(HomeTimelineDefaults, AnEmptyPageStillAdvancesTheOffset)
{
    MinimalHomeTimelineService service;
    service.page = HomeTimelinePage{{}, {}, 100, true};
    const auto page = runTask(
        service.fetchFilteredTimeline(QStringLiteral("needle"), HomeHistoryFilter::listening, 100, 200));
    EXPECT_EQ(page, service.page);
    EXPECT_EQ(service.calls, QStringList{"fetchTimeline limit=100 offset=200"});
    EXPECT_EQ(200 + page.scannedCount, 300);
    EXPECT_TRUE(page.hasMore);

    EXPECT_TRUE(runTask(service.cachedSessions()).isEmpty());
    EXPECT_EQ(runTask(service.historySavingPreferences()), (HomeHistorySavingPreferences{true, true}));
    EXPECT_EQ(runTask(service.allTimeStats()), HomeStats::zero());
}

TEST(HomeTimelineDefaults, BulkDeletionGoesOnPastFailures)
{
    MinimalHomeTimelineService service;
    service.failingDeletes = {uuidOf(2)};
    const auto failed = runTask(service.deleteDictationSessions({uuidOf(1), uuidOf(2), uuidOf(3)}));
    EXPECT_EQ(failed, QSet<QUuid>{uuidOf(2)});
    EXPECT_EQ(
        service.calls,
        (QStringList{"deleteDictationSession " + uuidText(uuidOf(1)), "deleteDictationSession " + uuidText(uuidOf(2)),
                     "deleteDictationSession " + uuidText(uuidOf(3))}));

    service.calls.clear();
    EXPECT_TRUE(runTask(service.deleteTTSSessions({uuidOf(4), uuidOf(5)})).isEmpty());
    EXPECT_EQ(service.calls,
              (QStringList{"deleteTTSSession " + uuidText(uuidOf(4)) + " text=",
                           "deleteTTSSession " + uuidText(uuidOf(5)) + " text="}));

    service.calls.clear();
    EXPECT_TRUE(runTask(service.deleteDictationSessions({})).isEmpty());
    EXPECT_TRUE(service.calls.isEmpty());
}

TEST(HomeAnalyticsValues, TextForms)
{
    EXPECT_EQ(HomeAnalyticsValue::string("x y").stringValue(), "x y");
    EXPECT_EQ(HomeAnalyticsValue::integer(-42).stringValue(), "-42");
    EXPECT_EQ(HomeAnalyticsValue::real(2.0).stringValue(), "2.0");
    EXPECT_EQ(HomeAnalyticsValue::real(0.1).stringValue(), "0.1");
    EXPECT_EQ(HomeAnalyticsValue::boolean(true).stringValue(), "true");
    EXPECT_EQ(HomeAnalyticsValue::boolean(false).stringValue(), "false");
    const auto a = HomeAnalyticsEvent::withTexts("Home Hero Shown", {{"b", "2"}, {"a", "1"}});
    const HomeAnalyticsEvent b("Home Hero Shown",
                               {{"a", HomeAnalyticsValue::string("1")}, {"b", HomeAnalyticsValue::string("2")}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, HomeAnalyticsEvent("Home Hero Shown", {{"a", HomeAnalyticsValue::integer(1)}}));
}

TEST(HomeServiceErrors, DescriptionNamesTheUnderlyingFailure)
{
    const auto e = HomeServiceError::fetchFailed("disk I/O error");
    EXPECT_EQ(e.kind(), HomeServiceError::Kind::fetchFailed);
    EXPECT_TRUE(e.localizedDescription().contains("disk I/O error"));
    EXPECT_STREQ(e.what(), e.localizedDescription().toUtf8().constData());
}

TEST(FakeHomeUserDefaults, AbsentValues)
{
    FakeHomeUserDefaults defaults;
    EXPECT_FALSE(defaults.boolValue("homeFlow.listenTried"));
    defaults.setString(QStringLiteral("all"), "homeFlow.historyFilter");
    EXPECT_EQ(defaults.string("homeFlow.historyFilter"), QStringLiteral("all"));
    defaults.setString(std::nullopt, "homeFlow.historyFilter");
    EXPECT_FALSE(defaults.string("homeFlow.historyFilter"));
}

TEST(FakeHomeTimelineService, ItemIdsOfADayWindow)
{
    FakeHomeTimelineService service;
    const QDateTime midnight = utc(2024, 5, 1, 0);
    service.dictationSessions = {dictation(1, midnight), dictation(2, midnight.addDays(1)),
                                 dictation(3, midnight.addSecs(-1))};
    service.ttsSessions = {listening(4, midnight.addSecs(3600))};
    const auto ids = runTask(service.timelineItemIds(midnight, midnight.addDays(1)));
    EXPECT_EQ(ids.dictationIds, QList<QUuid>{uuidOf(1)});
    EXPECT_EQ(ids.ttsIds, QList<QUuid>{uuidOf(4)});
}

TEST(FakeHomeTimelineService, PagesAreNewestFirstAndFiltered)
{
    FakeHomeTimelineService service;
    service.dictationSessions = {dictation(1, utc(2024, 1, 1), "Alpha beta"), dictation(2, utc(2024, 1, 3), "gamma")};
    service.ttsSessions = {listening(3, utc(2024, 1, 2), "beta read"), listening(4, utc(2024, 1, 3), "x")};
    auto page = runTask(service.fetchTimeline(2, 0));
    EXPECT_EQ(page.ttsSessions.size(), 1); // the listening session wins the tie
    EXPECT_EQ(page.dictationSessions.size(), 1);
    EXPECT_TRUE(page.hasMore);
    page = runTask(service.fetchTimeline(2, 2));
    EXPECT_EQ(page.scannedCount, 2);
    page = runTask(service.fetchTimeline(2, 4));
    EXPECT_EQ(page.scannedCount, 0);
    EXPECT_FALSE(page.hasMore);

    page = runTask(service.fetchFilteredTimeline(" BETA ", HomeHistoryFilter::all, 10, 0));
    EXPECT_EQ(page.dictationSessions.size(), 1);
    EXPECT_EQ(page.ttsSessions.size(), 1);
    page = runTask(service.fetchFilteredTimeline("beta", HomeHistoryFilter::dictation, 10, 0));
    EXPECT_EQ(page.ttsSessions.size(), 0);
    EXPECT_EQ(page.dictationSessions.size(), 1);
}

TEST(FakeHomeTimelineService, HeldAnswersWaitForTheTest)
{
    FakeHomeTimelineService service;
    service.dictationSessions = {dictation(1, utc(2024, 1, 1))};
    service.setHoldAnswers(true);
    auto first = start(service.fetchTimeline(50, 0));
    auto stats = start(service.allTimeStats());
    runUntilIdle();
    ASSERT_EQ(service.heldCount(), 2u);
    EXPECT_EQ(service.heldCalls()[0].operation, "fetchTimeline");
    EXPECT_EQ(service.heldCalls()[0].arguments, "limit=50 offset=0");
    EXPECT_FALSE(first->value);

    // Answers reflect the state at release time; the later call may answer first.
    service.stats = HomeStats(5, 0, 0);
    service.failing.insert(op::fetchTimeline);
    EXPECT_TRUE(service.release(1));
    runUntilIdle();
    EXPECT_EQ(stats->value, HomeStats(5, 0, 0));
    EXPECT_FALSE(first->value);
    service.releaseAll();
    runUntilIdle();
    EXPECT_TRUE(first->failed);
    EXPECT_EQ(service.heldCount(), 0u);
    EXPECT_FALSE(service.releaseNext());
}

TEST(FakeHomeDictationBridge, EveryStreamSeesLaterSnapshots)
{
    FakeHomeDictationBridge bridge;
    auto stream = bridge.snapshotUpdates();
    const ActiveDictationSnapshot snapshot{ActiveDictationPhase::dictating(), "Mail", {}, {}, "9:05 AM",
                                           ActiveDictationMode::hold};
    bridge.publish(snapshot);
    bridge.publish(std::nullopt);
    bridge.finishStreams();
    EXPECT_FALSE(bridge.currentSnapshot());
    auto next = runTask(nextOf(stream));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, snapshot);
    next = runTask(nextOf(stream));
    ASSERT_TRUE(next);
    EXPECT_FALSE(*next);
    EXPECT_FALSE(runTask(nextOf(stream)));
}
