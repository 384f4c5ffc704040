// Deletion on its own: what a single deletion changes, what a bulk deletion keeps and that one
// bulk deletion runs at a time.

#include "HomeFlow/tests/home_parts_fixture.h"

namespace HomeFlow {
namespace {

using testing::dictation;
using testing::listening;
using testing::localTime;
using testing::uuidOf;

class HomeDeletionPart : public testing::HomePartsTest
{
};

TEST_F(HomeDeletionPart, ASingleDeletionsOutcomeDecidesWhatChanges)
{
    struct Case
    {
        const char* name;
        int id;
        bool fails;
        HomeDeleteOutcome outcome;
        qsizetype listed;
        int statsRefreshes;
    };
    const QList<Case> cases = {
        {"a loaded session", 1, false, HomeDeleteOutcome::deleted, 2, 1},
        {"a session not loaded", 9, false, HomeDeleteOutcome::deleted, 3, 1},
        {"the service fails", 1, true, HomeDeleteOutcome::failed, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->dictationSessions.clear();
        storeDictation(3);
        service->failingDeletes.clear();
        if (c.fails)
            service->failingDeletes.insert(uuidOf(c.id));
        statsRefreshes = 0;
        make();
        run(timeline->loadSessions(false, false));
        const auto outcome = run(deletion->deleteTranscript(dictation(c.id, localTime(20, 12)), std::nullopt));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(timeline->allDictationSessions().size(), c.listed);
        EXPECT_EQ(statsRefreshes, c.statsRefreshes);
        EXPECT_FALSE(deletion->singleDeleteFailed());
        TearDown();
    }
    EXPECT_TRUE(analytics->events.isEmpty());
}

TEST_F(HomeDeletionPart, ARowsFailedDeletionRaisesTheAlertFlag)
{
    service->ttsSessions = {listening(5, localTime(20, 9))};
    service->failingDeletes.insert(uuidOf(5));
    make();
    run(timeline->loadSessions(false, false));
    QSignalSpy flag(deletion.get(), &HomeDeletion::singleDeleteFailedChanged);
    run(deletion->requestDeleteTTSSession(timeline->allTTSSessions().front()));
    EXPECT_TRUE(deletion->singleDeleteFailed());
    EXPECT_EQ(flag.count(), 1);
    EXPECT_TRUE(logged(QStringLiteral("deleteTTSSession failed: ")));
}

TEST_F(HomeDeletionPart, ABulkDeletionKeepsTheFailuresSelectedAndRunsAlone)
{
    storeDictation(3);
    service->failingDeletes.insert(uuidOf(2));
    make();
    run(timeline->loadSessions(false, false));
    const QList<QString> ids = selection->selectableItemIds();
    for (const QString& id : ids)
        selection->toggleRowSelection(id);
    deletion->deleteItems({ids[0], ids[1]});
    EXPECT_TRUE(deletion->isDeletingSelection());
    deletion->deleteItems({ids[2]});
    drain();
    EXPECT_FALSE(deletion->isDeletingSelection());
    // The second request was refused, and the item outside the deletion stays selected.
    EXPECT_EQ(timeline->allDictationSessions().size(), 2);
    EXPECT_EQ(selection->selectedItemIds(), QSet<QString>({ids[1], ids[2]}));
    EXPECT_EQ(timeline->timelineOffset(), 2);
    EXPECT_EQ(statsRefreshes, 1);
}

} // namespace
} // namespace HomeFlow
