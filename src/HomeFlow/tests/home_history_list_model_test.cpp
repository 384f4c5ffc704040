// The page's list over the view model's keyed rows: it follows loads, new sessions on top and
// deletions by inserts, removes and moves only, refreshes the per-row flags in place, and turns
// a row's callbacks into the view model's work with the click events the page sends.
#include "HomeFlow/home_history_list_model.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include <QSignalSpy>

namespace HomeFlow::testing {
namespace {

class HomeHistoryListModelTest : public HomeViewModelTest
{
protected:
    void makeList()
    {
        make();
        run(viewModel->loadSessions(false, false));
        list = std::make_unique<HomeHistoryListModel>(*viewModel);
    }

    QList<HomeRowKey> shownKeys() const { return list->keys(); }
    QString role(int row, HomeHistoryListModel::Role role) const
    {
        return list->data(list->index(row), role).toString();
    }
    // The row of the session `id`, by its key: -1 when not shown.
    int rowOf(const QUuid& id) const
    {
        for (int row = 0; row < list->rowCount(); ++row) {
            if (role(row, HomeHistoryListModel::keyRole).endsWith(uuidText(id)))
                return row;
        }
        return -1;
    }
    // Its selection id, as the rows report it.
    QString itemOf(const QUuid& id) const
    {
        const int row = rowOf(id);
        return row < 0 ? QString() : role(row, HomeHistoryListModel::itemIdRole);
    }

    void TearDown() override
    {
        list.reset();
        HomeViewModelTest::TearDown();
    }

    std::unique_ptr<HomeHistoryListModel> list;
};

TEST_F(HomeHistoryListModelTest, ShowsTheViewModelsRowsInOrder)
{
    storeDictation(3);
    timeline->ttsSessions.append(listening(50, localTime(19, 9)));
    makeList();
    ASSERT_FALSE(viewModel->rowKeys().isEmpty());
    EXPECT_EQ(shownKeys(), viewModel->rowKeys());
    EXPECT_EQ(list->rowCount(), viewModel->rowKeys().size());
    // Two days: each starts with its header row.
    EXPECT_EQ(role(0, HomeHistoryListModel::kindRole), QStringLiteral("header"));
    const int tts = rowOf(uuidOf(50));
    ASSERT_GT(tts, 0);
    EXPECT_EQ(role(tts, HomeHistoryListModel::kindRole), QStringLiteral("tts"));
    EXPECT_EQ(role(tts - 1, HomeHistoryListModel::kindRole), QStringLiteral("header"));
    EXPECT_EQ(role(tts, HomeHistoryListModel::textRole), QStringLiteral("read aloud"));
}

TEST_F(HomeHistoryListModelTest, ChangesArriveAsKeyedInsertsRemovesAndMovesNeverAReset)
{
    storeDictation(4);
    makeList();
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(list.get(), &QAbstractItemModel::rowsRemoved);
    const int secondRowBefore = rowOf(uuidOf(2));

    // A newer session of the same day goes on top, under the day's header.
    viewModel->upsertDictationSession(dictation(90, localTime(20, 12, 30)));
    drain();
    EXPECT_EQ(shownKeys(), viewModel->rowKeys());
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 1);
    EXPECT_EQ(rowOf(uuidOf(2)), secondRowBefore + 1);

    // Deleting a session removes only its row.
    const int doomed = rowOf(uuidOf(3));
    run(viewModel->deleteTranscript(timeline->dictationSessions.at(2), HomeItemDeleteEntryPoint::row_menu));
    drain();
    EXPECT_EQ(shownKeys(), viewModel->rowKeys());
    ASSERT_EQ(removes.size(), 1);
    EXPECT_EQ(removes.at(0).at(1).toInt(), doomed);
    EXPECT_EQ(rowOf(uuidOf(3)), -1);
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(HomeHistoryListModelTest, RowStateAndSelectionRefreshTheirRolesInPlace)
{
    storeDictation(2);
    makeList();
    QSignalSpy changed(list.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    const int row = rowOf(uuidOf(2));
    const struct
    {
        const char* name;
        std::function<void()> change;
        HomeHistoryListModel::Role role;
    } cases[] = {
        {"retrying", [&] { viewModel->sessionRowState().insertRetrying(uuidOf(2)); },
         HomeHistoryListModel::isRetryingRole},
        {"failed badge", [&] { viewModel->sessionRowState().insertRetryFailed(uuidOf(2)); },
         HomeHistoryListModel::showRetryFailedBadgeRole},
        {"no speech", [&] { viewModel->sessionRowState().insertRetryNoSpeech(uuidOf(2)); },
         HomeHistoryListModel::showNoSpeechBadgeRole},
        {"playing", [&] { viewModel->sessionRowState().setPlayingSessionId(uuidOf(2)); },
         HomeHistoryListModel::isPlayingRole},
        {"selected", [&] { viewModel->toggleRowSelection(itemOf(uuidOf(2))); }, HomeHistoryListModel::isSelectedRole},
    };
    for (const auto& c : cases) {
        changed.clear();
        EXPECT_FALSE(list->data(list->index(row), c.role).toBool()) << c.name;
        c.change();
        EXPECT_TRUE(list->data(list->index(row), c.role).toBool()) << c.name;
        ASSERT_FALSE(changed.isEmpty()) << c.name;
        const auto roles = changed.last().at(2).value<QList<int>>();
        EXPECT_TRUE(roles.contains(c.role)) << c.name;
        // The other session's row keeps its flag.
        EXPECT_FALSE(list->data(list->index(rowOf(uuidOf(1))), c.role).toBool()) << c.name;
    }
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(HomeHistoryListModelTest, DictationRowActionsSendTheClickEventOnlyForPlayCopyAndReport)
{
    storeDictation(1);
    timeline->dictationSessions[0] = dictation(1, localTime(20, 12), QStringLiteral("hello"), {QUrl()});
    makeList();
    const QString item = itemOf(uuidOf(1));
    const struct
    {
        const char* action;
        bool fromMenu;
        const char* clickMode; // empty: no click event
        bool moreActionEvent;
    } cases[] = {
        {"copy", false, "copy", false},      {"reportIssue", false, "report_issue", false},
        {"play", true, "play", true},        {"openSettings", true, "", true},
        {"retryTranscript", true, "", true}, {"deleteTranscript", true, "", true},
    };
    for (const auto& c : cases) {
        analytics->events.clear();
        list->dictationAction(item, QString::fromLatin1(c.action), c.fromMenu);
        drain();
        const auto clicks = analytics->named(QStringLiteral("Activity Item Clicked"));
        if (*c.clickMode) {
            ASSERT_EQ(clicks.size(), 1) << c.action;
            EXPECT_EQ(propertyText(clicks.at(0), "mode"), QString::fromLatin1(c.clickMode));
            EXPECT_EQ(propertyText(clicks.at(0), "item_type"), QStringLiteral("dictation"));
            EXPECT_EQ(propertyText(clicks.at(0), "item_id"), uuidText(uuidOf(1)));
        } else {
            EXPECT_TRUE(clicks.isEmpty()) << c.action;
        }
        EXPECT_EQ(analytics->named(QStringLiteral("Dictation Session More Action")).size(), c.moreActionEvent ? 1 : 0)
            << c.action;
    }
    EXPECT_EQ(pasteboard->strings, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(issues->reported, QList<QUuid>{uuidOf(1)});
    EXPECT_EQ(navigation->dictationSettingsOpened, 1);
    // The row's delete only asks; the page deletes after its confirmation.
    EXPECT_TRUE(timeline->calls.filter(QStringLiteral("deleteDictationSession")).isEmpty());
    list->deleteItem(item);
    drain();
    EXPECT_EQ(timeline->calls.filter(QStringLiteral("deleteDictationSession")).size(), 1);
    const auto deleted = analytics->named(QStringLiteral("Activity Item Deleted"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(propertyText(deleted.at(0), "entry_point"), QStringLiteral("row_menu"));
}

TEST_F(HomeHistoryListModelTest, ListeningRowsPauseWhatPlaysAndReplayTheRest)
{
    timeline->ttsSessions.append(listening(7, localTime(20, 10), QStringLiteral("  spaced  ")));
    makeList();
    const QString item = itemOf(uuidOf(7));
    list->listeningPlay(item);
    EXPECT_TRUE(tts->calls.filter(QStringLiteral("replaySession")).size() == 1);
    tts->setPlayback(uuidOf(7), QStringLiteral("  spaced  "), true, false);
    drain();
    EXPECT_EQ(role(rowOf(uuidOf(7)), HomeHistoryListModel::playbackStateRole), QStringLiteral("playing"));
    list->listeningPlay(item);
    EXPECT_TRUE(tts->calls.contains(QStringLiteral("pausePlayback")));
    list->listeningCopy(item);
    const auto clicks = analytics->named(QStringLiteral("Activity Item Clicked"));
    ASSERT_EQ(clicks.size(), 3);
    EXPECT_EQ(propertyText(clicks.at(0), "mode"), QStringLiteral("play"));
    EXPECT_EQ(propertyText(clicks.at(1), "mode"), QStringLiteral("pause"));
    EXPECT_EQ(propertyText(clicks.at(2), "mode"), QStringLiteral("copy"));
    EXPECT_EQ(propertyText(clicks.at(2), "item_type"), QStringLiteral("listening"));
    // The listened text goes out as it is, spaces and all.
    EXPECT_EQ(pasteboard->strings, QStringList{QStringLiteral("  spaced  ")});
    list->openListeningSettings();
    EXPECT_EQ(navigation->listeningSettingsOpened, 1);
}

TEST_F(HomeHistoryListModelTest, AControlClickOutsideSelectionModeEntersItFromTheRow)
{
    storeDictation(2);
    makeList();
    list->toggleSelected(itemOf(uuidOf(1)));
    EXPECT_TRUE(viewModel->isSelectionMode());
    EXPECT_EQ(viewModel->selectedItemIds(), QSet<QString>{itemOf(uuidOf(1))});
    const auto entered = analytics->named(QStringLiteral("Activity Selection Mode Entered"));
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(propertyText(entered.at(0), "entry_point"), QStringLiteral("row_checkbox"));
    list->extendSelection(itemOf(uuidOf(2)));
    EXPECT_EQ(viewModel->selectedItemIds().size(), 2);
}

} // namespace
} // namespace HomeFlow::testing
