// The selection on its own: what the listed rows make selectable, the filter's share of it and
// what a deletion keeps.

#include "HomeFlow/tests/home_parts_fixture.h"

namespace HomeFlow {
namespace {

using testing::listening;
using testing::localTime;
using testing::uuidOf;

class HomeSelectionPart : public testing::HomePartsTest
{
};

TEST_F(HomeSelectionPart, ListedRowsAreSelectableByDay)
{
    service->dictationSessions = {testing::dictation(1, localTime(20, 9)), testing::dictation(2, localTime(19, 9))};
    service->ttsSessions = {listening(3, localTime(20, 8))};
    make();
    run(timeline->loadSessions(false, false));
    EXPECT_EQ(selection->selectableItemIds().size(), 3);
    EXPECT_EQ(selection->groupSelectableIdSets().size(), 2);
    for (const QSet<QString>& day : selection->groupSelectableIdSets())
        EXPECT_FALSE(day.isEmpty());
}

TEST_F(HomeSelectionPart, TheFilterKeepsItsKindOfItems)
{
    const QString dictationId = uuidText(uuidOf(1));
    const QString listeningId = QStringLiteral("tts-") + uuidText(uuidOf(2));
    struct Case
    {
        HomeHistoryFilter filter;
        bool dictationMatches;
        bool listeningMatches;
    };
    const QList<Case> cases = {
        {HomeHistoryFilter::all, true, true},
        {HomeHistoryFilter::dictation, true, false},
        {HomeHistoryFilter::listening, false, true},
    };
    make();
    selection->enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    selection->toggleSelection(dictationId);
    selection->toggleSelection(listeningId);
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.filter).toStdString());
        EXPECT_EQ(HomeSelection::itemIdMatchesFilter(dictationId, c.filter), c.dictationMatches);
        EXPECT_EQ(HomeSelection::itemIdMatchesFilter(listeningId, c.filter), c.listeningMatches);
        EXPECT_EQ(selection->selectedIdsInFilter(c.filter).contains(dictationId), c.dictationMatches);
        EXPECT_EQ(selection->selectedIdsInFilter(c.filter).contains(listeningId), c.listeningMatches);
    }
}

TEST_F(HomeSelectionPart, WhatADeletionKeepsStaysSelectedWithOneNotification)
{
    storeDictation(3);
    make();
    run(timeline->loadSessions(false, false));
    const QList<QString> ids = selection->selectableItemIds();
    selection->toggleRowSelection(ids[0]);
    selection->toggleRowSelection(ids[1]);
    EXPECT_TRUE(selection->isSelectionMode());
    QSignalSpy changed(selection.get(), &HomeSelection::selectedItemIdsChanged);
    selection->keepSelected({ids[1]});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selection->selectedItemIds(), QSet<QString>{ids[1]});
    selection->keepSelected({ids[1]});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HomeSelectionPart, AFailedDayFetchRaisesSelectAllFailed)
{
    storeDictation(150);
    make();
    run(timeline->loadSessions(false, false));
    service->failing.insert(QString::fromLatin1(testing::op::timelineItemIds));
    const QString day = selection->groupSelectableIdSets().keys().front();
    selection->toggleGroupSelection(day);
    EXPECT_TRUE(selection->isSelectingGroup(day));
    drain();
    EXPECT_FALSE(selection->isSelectingGroup(day));
    EXPECT_TRUE(selection->selectAllFailed());
    EXPECT_TRUE(selection->selectedItemIds().isEmpty());
}

} // namespace
} // namespace HomeFlow
