// The loaded history on its own: what it asks of the page around it, the pages it keeps and the
// sessions it drops.

#include "HomeFlow/tests/home_parts_fixture.h"

#include <QSignalSpy>

namespace HomeFlow {
namespace {

using testing::dictation;
using testing::listening;
using testing::localTime;
using testing::uuidOf;

class HomeTimelinePart : public testing::HomePartsTest
{
};

TEST_F(HomeTimelinePart, EachFetchReadsTheQueryOfItsMoment)
{
    storeDictation(150);
    make();
    query = {QStringLiteral("words"), HomeHistoryFilter::dictation};
    run(timeline->loadSessions(true, true));
    query = {QStringLiteral("other"), HomeHistoryFilter::all};
    run(timeline->loadNextPage());
    const QStringList fetches = service->calls.filter(QStringLiteral("fetchFilteredTimeline"));
    ASSERT_EQ(fetches.size(), 2);
    EXPECT_TRUE(fetches[0].contains(QStringLiteral("query=words filter=dictation")));
    EXPECT_TRUE(fetches[1].contains(QStringLiteral("query=other filter=all")));
    EXPECT_EQ(statsRefreshes, 1);
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled.front().dictationSessions.size(), HomeTimeline::pageSize);
}

TEST_F(HomeTimelinePart, TheListIsHandedOnAfterItsOwnSignals)
{
    storeDictation(3);
    make();
    QList<QString> order;
    QObject::connect(timeline.get(), &HomeTimeline::listItemsChanged, [&] { order.append(QStringLiteral("items")); });
    QObject::connect(timeline.get(), &HomeTimeline::rowKeysChanged, [&] { order.append(QStringLiteral("keys")); });
    QObject::connect(selection.get(), &HomeSelection::selectableItemIdSetChanged,
                     [&] { order.append(QStringLiteral("selectable")); });
    run(timeline->loadSessions(false, false));
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("items"), QStringLiteral("keys"), QStringLiteral("selectable")}));
    EXPECT_EQ(selection->selectableItemIdSet().size(), 3);
    EXPECT_TRUE(settled.isEmpty());
}

TEST_F(HomeTimelinePart, RemovedSessionsMoveTheOffsetBackByWhatWasThere)
{
    struct Case
    {
        const char* name;
        QSet<QUuid> dictationIds;
        QSet<QUuid> ttsIds;
        qsizetype removed;
    };
    const QList<Case> cases = {
        {"one dictation", {uuidOf(1)}, {}, 1},
        {"one of each", {uuidOf(2)}, {uuidOf(50)}, 2},
        {"an id not loaded", {uuidOf(99)}, {}, 0},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->dictationSessions.clear();
        storeDictation(3);
        service->ttsSessions = {listening(50, localTime(20, 7))};
        make();
        run(timeline->loadSessions(false, false));
        ASSERT_EQ(timeline->timelineOffset(), 4);
        EXPECT_EQ(timeline->removeSessions(c.dictationIds, c.ttsIds), c.removed);
        EXPECT_EQ(timeline->timelineOffset(), 4 - c.removed);
        EXPECT_EQ(timeline->allDictationSessions().size() + timeline->allTTSSessions().size(), 4 - c.removed);
        for (const QUuid& id : c.dictationIds)
            EXPECT_FALSE(timeline->containsDictation(id));
        TearDown();
    }
}

TEST_F(HomeTimelinePart, AllRemainingPagesBuildTheListOnceAndTellWhetherAllArrived)
{
    storeDictation(250);
    make();
    run(timeline->loadSessions(false, false));
    QSignalSpy items(timeline.get(), &HomeTimeline::listItemsChanged);
    EXPECT_TRUE(run(timeline->loadAllRemainingPages({})));
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(timeline->allDictationSessions().size(), 250);
    EXPECT_EQ(timeline->listRebuildBatchDepth(), 0);

    service->dictationSessions.clear();
    storeDictation(250);
    make();
    run(timeline->loadSessions(false, false));
    service->failing.insert(QString::fromLatin1(testing::op::fetchFilteredTimeline));
    EXPECT_FALSE(run(timeline->loadAllRemainingPages({})));
    EXPECT_TRUE(timeline->loadFailed());
    EXPECT_TRUE(logged(QStringLiteral("loadNextPage failed: ")));
}

TEST_F(HomeTimelinePart, AllRemainingPagesAskedDuringAReloadAreOvertakenWithoutReadingTheTopAgain)
{
    storeDictation(150);
    make();
    run(timeline->loadSessions(false, false));
    service->setHoldAnswers(true);
    service->calls.clear();
    timeline->scheduleReload(false, false);
    drain();
    std::optional<bool> complete;
    auto all = [](HomeTimeline* t, std::optional<bool>* done) -> QCoro::Task<void> {
        *done = co_await t->loadAllRemainingPages({});
    };
    all(timeline.get(), &complete);
    drain();
    EXPECT_EQ(complete, std::optional<bool>(false));
    while (service->heldCount() > 0) {
        service->releaseAll();
        drain();
    }
    EXPECT_EQ(service->calls.filter(QStringLiteral("fetchFilteredTimeline")).size(), 1);
    EXPECT_FALSE(timeline->loadFailed());
    EXPECT_EQ(timeline->timelineOffset(), 100);
}

TEST_F(HomeTimelinePart, ARetryReplacesOnlyASessionThatIsLoaded)
{
    storeDictation(2);
    make();
    run(timeline->loadSessions(false, false));
    timeline->replaceDictationSessionIfPresent(dictation(1, localTime(20, 12), QStringLiteral("new text")));
    timeline->replaceDictationSessionIfPresent(dictation(7, localTime(20, 13), QStringLiteral("absent")));
    ASSERT_EQ(timeline->allDictationSessions().size(), 2);
    EXPECT_EQ(timeline->allDictationSessions().front().transcriptionText(), QStringLiteral("new text"));
}

} // namespace
} // namespace HomeFlow
