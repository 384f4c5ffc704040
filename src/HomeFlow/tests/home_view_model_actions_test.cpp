// The Home view model's actions: selection across pages and days, deletions, transcript retry,
// row actions with exports on real folders, recording playback, the try-out card and the entry.

#include "HomeFlow/home_flow.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include "Foundation/testing/desktop.h"

#include <QFile>

#include <atomic>

namespace HomeFlow {
namespace {

using namespace std::chrono_literals;
using testing::dictation;
using testing::listening;
using testing::localTime;
using testing::propertyText;
using testing::uuidOf;

QString itemId(int n)
{
    return uuidText(uuidOf(n));
}

QString ttsItemId(int n)
{
    return QStringLiteral("tts-") + uuidText(uuidOf(n));
}

bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HomeViewModelSelection : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelSelection, ShiftClicksAddRangesFromTheAnchor)
{
    storeDictation(8);
    make();
    run(viewModel->loadSessions(false, false));
    const QList<QString> rows = viewModel->selectableItemIds();
    ASSERT_EQ(rows.size(), 8);
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    viewModel->toggleSelection(rows[2]);
    viewModel->extendSelection(rows[5]);
    EXPECT_EQ(viewModel->selectedItemIds(), QSet<QString>({rows[2], rows[3], rows[4], rows[5]}));
    viewModel->extendSelection(rows[0]);
    EXPECT_EQ(viewModel->selectedItemIds().size(), 6);
    EXPECT_EQ(viewModel->selectionAnchorId(), rows[2]);
    // An anchor that left the list makes a shift-click a single toggle.
    viewModel->toggleSelection(itemId(999));
    viewModel->extendSelection(rows[7]);
    EXPECT_TRUE(viewModel->selectedItemIds().contains(rows[7]));
    EXPECT_FALSE(viewModel->selectedItemIds().contains(rows[6]));
    EXPECT_EQ(viewModel->selectionAnchorId(), rows[7]);

    const auto entered = analytics->named(QStringLiteral("Activity Selection Mode Entered"));
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered.front().properties.value(QStringLiteral("item_count")), HomeAnalyticsValue::integer(8));
    EXPECT_EQ(propertyText(entered.front(), "entry_point"), QStringLiteral("row_checkbox"));
}

TEST_F(HomeViewModelSelection, ShiftClickOutsideTheModeEntersIt)
{
    storeDictation(3);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->extendSelection(viewModel->selectableItemIds()[1]);
    EXPECT_TRUE(viewModel->isSelectionMode());
    EXPECT_EQ(viewModel->selectedItemIds().size(), 1);
    EXPECT_EQ(propertyText(analytics->events.front(), "entry_point"), QStringLiteral("shift_click"));
    viewModel->toggleSelection(viewModel->selectableItemIds()[1]);
    EXPECT_FALSE(viewModel->isSelectionMode());
}

TEST_F(HomeViewModelSelection, SelectAllLoadsEveryPageAndBuildsTheListOnce)
{
    storeDictation(350);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    viewModel->toggleSelection(viewModel->selectableItemIds().front());
    EXPECT_FALSE(viewModel->isAllSelected());
    QSignalSpy items(viewModel.get(), &HomeViewModel::listItemsChanged);
    timeline->calls.clear();
    viewModel->toggleSelectAll();
    EXPECT_TRUE(viewModel->isSelectingAll());
    drain();
    EXPECT_FALSE(viewModel->isSelectingAll());
    EXPECT_EQ(fetches().size(), 3);
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(viewModel->selectedItemIds().size(), 350);
    EXPECT_TRUE(viewModel->isAllSelected());
    EXPECT_TRUE(viewModel->usedSelectAllForCurrentSelection());

    viewModel->toggleSelectAll();
    EXPECT_TRUE(viewModel->selectedItemIds().isEmpty());
    EXPECT_FALSE(viewModel->isSelectionMode());
}

TEST_F(HomeViewModelSelection, SelectAllFailsAtOnceAfterAFailedPage)
{
    storeDictation(150);
    make();
    run(viewModel->loadSessions(false, false));
    timeline->failing.insert(QString::fromLatin1(testing::op::fetchFilteredTimeline));
    run(viewModel->loadNextPage());
    ASSERT_TRUE(viewModel->loadFailed());
    timeline->calls.clear();
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    viewModel->toggleSelectAll();
    drain();
    EXPECT_TRUE(fetches().isEmpty());
    EXPECT_TRUE(viewModel->selectAllFailed());
    EXPECT_FALSE(viewModel->isSelectingAll());
    EXPECT_TRUE(viewModel->selectedItemIds().isEmpty());
}

TEST_F(HomeViewModelSelection, AFilterChangeDuringSelectAllDropsItsResult)
{
    storeDictation(250);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    viewModel->toggleSelection(viewModel->selectableItemIds().front());
    timeline->setHoldAnswers(true);
    viewModel->toggleSelectAll();
    drain();
    viewModel->setHistoryFilter(HomeHistoryFilter::dictation);
    EXPECT_FALSE(viewModel->isSelectingAll());
    timeline->setHoldAnswers(false);
    timeline->releaseAll();
    drain();
    EXPECT_FALSE(viewModel->selectAllFailed());
    EXPECT_EQ(viewModel->selectedItemIds().size(), 1);
    EXPECT_TRUE(viewModel->isSelectionMode());
}

TEST_F(HomeViewModelSelection, ADayWithMorePagesTicksItsUnloadedItemsToo)
{
    // 120 sessions of 20 March (the last twenty on the next page) and one listening session.
    storeDictation(120);
    timeline->ttsSessions.append(listening(700, localTime(20, 9)));
    make();
    run(viewModel->loadSessions(false, false));
    ASSERT_TRUE(viewModel->hasMore());
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    viewModel->toggleGroupSelection(QStringLiteral("2025-3-20"));
    EXPECT_TRUE(viewModel->selectingGroupKeys().contains(QStringLiteral("2025-3-20")));
    drain();
    EXPECT_TRUE(viewModel->selectingGroupKeys().isEmpty());
    EXPECT_EQ(viewModel->selectedItemIds().size(), 121);
    EXPECT_TRUE(viewModel->selectedItemIds().contains(ttsItemId(700)));
    EXPECT_TRUE(viewModel->isGroupFullySelected(QStringLiteral("2025-3-20")));
    viewModel->setHistoryFilter(HomeHistoryFilter::dictation);
    drain();
    EXPECT_EQ(viewModel->selectedIdsInFilter().size(), 120);
    EXPECT_EQ(viewModel->selectedItemIds().size(), 121);

    timeline->failing.insert(QString::fromLatin1(testing::op::timelineItemIds));
    viewModel->toggleGroupSelection(QStringLiteral("2025-3-20"));
    drain();
    EXPECT_TRUE(viewModel->selectAllFailed());
    EXPECT_EQ(viewModel->selectedItemIds().size(), 121);
}

TEST_F(HomeViewModelSelection, DayIntervalsSpanOneLocalDay)
{
    const QTimeZone zone("Europe/Berlin");
    const auto interval = HomeViewModel::dayInterval(QStringLiteral("2025-3-30"), zone);
    ASSERT_TRUE(interval);
    // The clocks go forward that night: the day has 23 hours.
    EXPECT_EQ(interval->first.secsTo(interval->second), 23 * 3600);
    EXPECT_FALSE(HomeViewModel::dayInterval(QStringLiteral("2025-3"), zone));
    EXPECT_FALSE(HomeViewModel::dayInterval(QStringLiteral("2025-13-1"), zone));
    EXPECT_TRUE(HomeViewModel::dayInterval(QStringLiteral("2025--3-x-7"), zone));
}

class HomeViewModelDeletion : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelDeletion, ASingleDeletionChangesTheListOnlyAfterTheService)
{
    storeDictation(3);
    make();
    run(viewModel->loadSessions(false, false));
    const HomeDictationSession target = viewModel->allDictationSessions().front();
    timeline->setHoldAnswers(true);
    bool done = false;
    auto body = [](HomeViewModel* vm, HomeDictationSession s, bool* finished) -> QCoro::Task<void> {
        co_await vm->requestDeleteTranscript(s);
        *finished = true;
    };
    body(viewModel.get(), target, &done);
    drain();
    EXPECT_EQ(viewModel->allDictationSessions().size(), 3);
    timeline->setHoldAnswers(false);
    timeline->releaseAll();
    drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(viewModel->allDictationSessions().size(), 2);
    EXPECT_EQ(viewModel->timelineOffset(), 2);
    EXPECT_TRUE(timeline->calls.contains(QStringLiteral("allTimeStats")));
    const auto events = analytics->named(QStringLiteral("Activity Item Deleted"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(propertyText(events.front(), "entry_point"), QStringLiteral("row_menu"));
    EXPECT_EQ(events.front().properties.value(QStringLiteral("is_success")), HomeAnalyticsValue::boolean(true));
    EXPECT_EQ(propertyText(events.front(), "item_id"), target.idText());
}

TEST_F(HomeViewModelDeletion, AFailedDeletionKeepsTheItemButStopsItsAudio)
{
    const QString audio = storage.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(writeText(audio, "RIFF"));
    players->durations[audio] = 3.0;
    timeline->dictationSessions = {dictation(1, localTime(20, 9), QStringLiteral("x"), {}, QUrl::fromLocalFile(audio))};
    timeline->failingDeletes.insert(uuidOf(1));
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->play(viewModel->allDictationSessions().front());
    ASSERT_EQ(viewModel->sessionRowState().playingSessionId(), uuidOf(1));
    run(viewModel->requestDeleteTranscript(viewModel->allDictationSessions().front()));
    EXPECT_FALSE(viewModel->sessionRowState().playingSessionId());
    EXPECT_EQ(players->opened.front()->stops, 1);
    EXPECT_TRUE(viewModel->singleDeleteFailed());
    EXPECT_EQ(viewModel->allDictationSessions().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("deleteTranscript failed: ")));
    EXPECT_EQ(analytics->named(QStringLiteral("Activity Item Deleted"))
                  .front()
                  .properties.value(QStringLiteral("is_success")),
              HomeAnalyticsValue::boolean(false));
}

TEST_F(HomeViewModelDeletion, ListeningDeletionsNeedTheReadAloudService)
{
    timeline->ttsSessions = {listening(5, localTime(20, 9))};
    tts.reset();
    make();
    run(viewModel->loadSessions(false, false));
    run(viewModel->requestDeleteTTSSession(viewModel->allTTSSessions().front()));
    EXPECT_EQ(viewModel->allTTSSessions().size(), 1);
    EXPECT_FALSE(viewModel->singleDeleteFailed());
    EXPECT_TRUE(analytics->events.isEmpty());
}

TEST_F(HomeViewModelDeletion, DeletingThePlayingListeningSessionStopsTheReadAloud)
{
    timeline->ttsSessions = {listening(5, localTime(20, 9)), listening(6, localTime(20, 8))};
    make();
    run(viewModel->loadSessions(false, false));
    tts->setPlayback(std::nullopt, QStringLiteral("read aloud"), false, true);
    const HomeTTSSession first = viewModel->allTTSSessions().front();
    EXPECT_EQ(viewModel->ttsPlaybackState(first), TTSSessionPlaybackState::paused);
    run(viewModel->deleteTTSSession(first, std::nullopt));
    EXPECT_TRUE(tts->calls.contains(QStringLiteral("stopPlayback")));
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_EQ(viewModel->allTTSSessions().size(), 1);
}

TEST_F(HomeViewModelDeletion, BulkFailuresStayListedAndSelected)
{
    storeDictation(4);
    timeline->ttsSessions = {listening(50, localTime(20, 7))};
    timeline->failingDeletes.insert(uuidOf(2));
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    for (const QString& id : {itemId(1), itemId(2), ttsItemId(50), QStringLiteral("not-an-id")})
        viewModel->toggleSelection(id);
    viewModel->deleteSelectedItems();
    EXPECT_TRUE(viewModel->isDeletingSelection());
    viewModel->deleteSelectedItems();
    drain();
    EXPECT_FALSE(viewModel->isDeletingSelection());
    EXPECT_EQ(viewModel->selectedItemIds(), QSet<QString>{itemId(2)});
    EXPECT_EQ(viewModel->allDictationSessions().size(), 3);
    EXPECT_TRUE(viewModel->allTTSSessions().isEmpty());
    EXPECT_EQ(viewModel->timelineOffset(), 3);
    const auto events = analytics->named(QStringLiteral("Activity Bulk Delete Completed"));
    ASSERT_EQ(events.size(), 1);
    const auto& p = events.front().properties;
    EXPECT_EQ(p.value(QStringLiteral("selected_count")), HomeAnalyticsValue::integer(4));
    EXPECT_EQ(p.value(QStringLiteral("deleted_count")), HomeAnalyticsValue::integer(2));
    EXPECT_EQ(p.value(QStringLiteral("dictation_count")), HomeAnalyticsValue::integer(1));
    EXPECT_EQ(p.value(QStringLiteral("listening_count")), HomeAnalyticsValue::integer(1));
    EXPECT_EQ(propertyText(events.front(), "history_type"), QStringLiteral("mixed"));
    EXPECT_EQ(timeline->calls.filter(QStringLiteral("not-an-id")).size(), 0);

    timeline->failingDeletes.clear();
    viewModel->deleteSelectedItems();
    drain();
    EXPECT_FALSE(viewModel->isSelectionMode());
}

TEST_F(HomeViewModelDeletion, DeletingTheLastLoadedItemLoadsTheFirstPageAgain)
{
    storeDictation(101);
    make();
    run(viewModel->loadSessions(false, false));
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    for (const QString& id : viewModel->selectableItemIds())
        viewModel->toggleSelection(id);
    timeline->calls.clear();
    viewModel->deleteSelectedItems();
    drain();
    EXPECT_EQ(fetches().size(), 1);
    EXPECT_EQ(viewModel->allDictationSessions().size(), 1);
}

class HomeViewModelRetry : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelRetry, BadgesShowTheOutcomeForFiveSeconds)
{
    const QList<QUrl> chunks = {QUrl::fromLocalFile(storage.filePath(QStringLiteral("c0.wav")))};
    timeline->dictationSessions = {dictation(1, localTime(20, 9), QString(), chunks), dictation(2, localTime(20, 8))};
    make();
    run(viewModel->loadSessions(false, false));
    run(viewModel->retryTranscript(timeline->dictationSessions[1]));
    EXPECT_TRUE(timeline->calls.filter(QStringLiteral("retryTranscript")).isEmpty());

    const HomeDictationSession session = timeline->dictationSessions[0];
    timeline->setHoldAnswers(true);
    viewModel->handleSessionRowAction(SessionRowAction::retryTranscript, session);
    viewModel->handleSessionRowAction(SessionRowAction::retryTranscript, session);
    drain();
    EXPECT_EQ(timeline->calls.filter(QStringLiteral("retryTranscript")).size(), 1);
    EXPECT_TRUE(viewModel->sessionRowState().retryingSessionIds().contains(uuidOf(1)));
    timeline->setHoldAnswers(false);
    timeline->releaseAll();
    drain();
    EXPECT_TRUE(viewModel->sessionRowState().retryFailedSessionIds().contains(uuidOf(1)));
    EXPECT_TRUE(logged(QStringLiteral("retryTranscript failed: ")));
    clock.advance(3s);
    run(viewModel->retryTranscript(session));
    drain();
    clock.advance(3s);
    drain();
    EXPECT_TRUE(viewModel->sessionRowState().retryFailedSessionIds().contains(uuidOf(1)));
    clock.advance(2s);
    drain();
    EXPECT_FALSE(viewModel->sessionRowState().retryFailedSessionIds().contains(uuidOf(1)));
    EXPECT_FALSE(viewModel->hasRetryFailureDismissTask(uuidOf(1)));

    timeline->retryResults.insert(uuidOf(1), session.withTranscriptionState(HomeTranscriptionState::emptyText));
    run(viewModel->retryTranscript(session));
    EXPECT_TRUE(viewModel->sessionRowState().retryNoSpeechSessionIds().contains(uuidOf(1)));
    EXPECT_EQ(viewModel->allDictationSessions().front().transcriptionState(), HomeTranscriptionState::emptyText);
    drain();
    clock.advance(5s);
    drain();
    EXPECT_FALSE(viewModel->sessionRowState().retryNoSpeechSessionIds().contains(uuidOf(1)));
}

class HomeViewModelRowActions : public testing::HomeViewModelTest
{
protected:
    HomeDictationSession withFiles()
    {
        const QString audio = storage.filePath(QStringLiteral("rec.wav"));
        const QString log = storage.filePath(QStringLiteral("s.log"));
        const QString chunk = storage.filePath(QStringLiteral("c0.wav"));
        EXPECT_TRUE(writeText(audio, "audio"));
        EXPECT_TRUE(writeText(log, "log"));
        EXPECT_TRUE(writeText(chunk, "chunk"));
        HomeDictationSessionFields fields;
        fields.id = uuidOf(4);
        fields.startedAt = QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7));
        fields.transcriptionText = QStringLiteral("  said  ");
        fields.audioFileURL = QUrl::fromLocalFile(audio);
        fields.logFileURL = QUrl::fromLocalFile(log);
        fields.audioChunkURLs = {QUrl::fromLocalFile(chunk)};
        return HomeDictationSession(std::move(fields));
    }
    QTemporaryDir out;
};

TEST_F(HomeViewModelRowActions, CopyReportAndSettingsReachTheirServices)
{
    make();
    HomeDictationSession session = withFiles();
    viewModel->handleSessionRowAction(SessionRowAction::copy, session);
    EXPECT_EQ(pasteboard->strings, QStringList{QStringLiteral("  said  ")});
    viewModel->handleSessionRowAction(SessionRowAction::copy, dictation(5, localTime(20, 9), QStringLiteral(" \n ")));
    EXPECT_EQ(pasteboard->strings.size(), 1);
    viewModel->handleSessionRowAction(SessionRowAction::reportIssue, session);
    EXPECT_EQ(issues->reported, QList<QUuid>{uuidOf(4)});
    viewModel->handleSessionRowAction(SessionRowAction::openSettings, session);
    EXPECT_EQ(navigation->dictationSettingsOpened, 1);
}

TEST_F(HomeViewModelRowActions, ADownloadReplacesAnExistingFile)
{
    make();
    const HomeDictationSession session = withFiles();
    const QString target = out.filePath(QStringLiteral("mine.wav"));
    ASSERT_TRUE(writeText(target, "older"));
    savePanel->answer = target;
    viewModel->handleSessionRowAction(SessionRowAction::downloadAudio, session);
    ASSERT_EQ(savePanel->requests.size(), 1u);
    EXPECT_EQ(savePanel->requests.front().suggestedName, QStringLiteral("Dictation_2025-03-09_140507.wav"));
    EXPECT_EQ(savePanel->requests.front().contentType, HomeSaveContentType::wav);
    EXPECT_EQ(readAll(target), QByteArray("audio"));
    EXPECT_FALSE(viewModel->exportFailed());

    savePanel->answer.reset();
    viewModel->handleSessionRowAction(SessionRowAction::downloadLog, session);
    EXPECT_EQ(savePanel->requests.back().suggestedName, QStringLiteral("session_00000000_log.txt"));
    EXPECT_FALSE(viewModel->exportFailed());
}

TEST_F(HomeViewModelRowActions, FilesOutsideTheStorageFolderCountAsMissing)
{
    make();
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(QStringLiteral("key"));
    ASSERT_TRUE(writeText(secret, "secret"));
    HomeDictationSessionFields fields;
    fields.id = uuidOf(8);
    fields.startedAt = localTime(20, 9);
    fields.logFileURL = QUrl::fromLocalFile(secret);
    const HomeDictationSession crafted(std::move(fields));
    const QString target = out.filePath(QStringLiteral("log.txt"));
    savePanel->answer = target;
    viewModel->handleSessionRowAction(SessionRowAction::downloadLog, crafted);
    EXPECT_TRUE(viewModel->exportFailed());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(logged(QStringLiteral("Save file failed (session_00000000_log.txt): ")));

    viewModel->setExportFailed(false);
    savePanel->answer = out.filePath(QStringLiteral("report"));
    viewModel->handleSessionRowAction(SessionRowAction::downloadReport, crafted);
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("report/session.log"))));
}

TEST_F(HomeViewModelRowActions, AReportFolderHoldsTheSessionsFiles)
{
    make();
    const HomeDictationSession session = withFiles();
    const QString folder = out.filePath(QStringLiteral("nested/log_00000000"));
    savePanel->answer = folder;
    viewModel->handleSessionRowAction(SessionRowAction::downloadReport, session);
    ASSERT_EQ(savePanel->requests.size(), 1u);
    EXPECT_EQ(savePanel->requests.front().contentType, HomeSaveContentType::folder);
    EXPECT_EQ(savePanel->requests.front().suggestedName, QStringLiteral("log_00000000"));
    EXPECT_FALSE(savePanel->requests.front().title.isEmpty());
    EXPECT_EQ(readAll(folder + QStringLiteral("/session.log")), QByteArray("log"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/recording.wav")), QByteArray("audio"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/chunks/c0.wav")), QByteArray("chunk"));
    EXPECT_TRUE(logged(QStringLiteral("Session report saved to ")));
    EXPECT_FALSE(viewModel->exportFailed());
}

class HomeViewModelPlayback : public testing::HomeViewModelTest
{
};

TEST_F(HomeViewModelPlayback, OnePlayerPlaysAndStopsItselfAfterTheRecording)
{
    const QString a = storage.filePath(QStringLiteral("a.wav"));
    const QString b = storage.filePath(QStringLiteral("b.wav"));
    ASSERT_TRUE(writeText(a, "a"));
    ASSERT_TRUE(writeText(b, "b"));
    players->durations[a] = 2.0;
    players->durations[b] = 1.0;
    make();
    const auto first = dictation(1, localTime(20, 9), QStringLiteral("x"), {}, QUrl::fromLocalFile(a));
    const auto second = dictation(2, localTime(20, 9), QStringLiteral("x"), {}, QUrl::fromLocalFile(b));
    viewModel->play(first);
    EXPECT_EQ(viewModel->sessionRowState().playingSessionId(), uuidOf(1));
    viewModel->play(second);
    EXPECT_EQ(players->opened[0]->stops, 1);
    EXPECT_FALSE(players->opened[0]->alive);
    EXPECT_EQ(viewModel->sessionRowState().playingSessionId(), uuidOf(2));
    drain();
    clock.advance(1050ms);
    drain();
    EXPECT_EQ(viewModel->sessionRowState().playingSessionId(), uuidOf(2));
    clock.advance(100ms);
    drain();
    EXPECT_FALSE(viewModel->sessionRowState().playingSessionId());
    EXPECT_EQ(viewModel->audioPlayer(), nullptr);

    viewModel->play(first);
    viewModel->play(first);
    EXPECT_FALSE(viewModel->sessionRowState().playingSessionId());
}

TEST_F(HomeViewModelPlayback, AMissingRecordingIsLoggedAndNothingPlays)
{
    make();
    viewModel->play(dictation(3, localTime(20, 9), QStringLiteral("x"), {},
                              QUrl::fromLocalFile(storage.filePath(QStringLiteral("gone.wav")))));
    EXPECT_FALSE(viewModel->sessionRowState().playingSessionId());
    EXPECT_TRUE(logged(QStringLiteral("Failed to create AVAudioPlayer for ")));
}

TEST_F(HomeViewModelPlayback, ListeningRowsFollowTheReadAloudPlayer)
{
    make();
    const HomeTTSSession session = listening(9, localTime(20, 9), QStringLiteral("Hello"));
    EXPECT_EQ(viewModel->ttsPlaybackState(session), TTSSessionPlaybackState::idle);
    tts->setPlayback(std::nullopt, QStringLiteral("hello"), true, false);
    EXPECT_FALSE(viewModel->isCurrentTTSSession(session));
    tts->setPlayback(std::nullopt, QStringLiteral("Hello"), true, false);
    EXPECT_EQ(viewModel->ttsPlaybackState(session), TTSSessionPlaybackState::playing);
    tts->setPlayback(uuidOf(10), QStringLiteral("Hello"), true, false);
    EXPECT_EQ(viewModel->ttsPlaybackState(session), TTSSessionPlaybackState::idle);
    tts.reset();
    make();
    EXPECT_EQ(viewModel->ttsPlaybackState(session), TTSSessionPlaybackState::idle);
}

class TryOutDictation : public testing::HomeViewModelTest
{
protected:
    static ActiveDictationSnapshot at(ActiveDictationPhase phase, std::optional<QString> partial = std::nullopt,
                                      ActiveDictationMode mode = ActiveDictationMode::handsFree)
    {
        ActiveDictationSnapshot s;
        s.phase = std::move(phase);
        s.partialText = std::move(partial);
        s.activationMode = mode;
        return s;
    }
};

TEST_F(TryOutDictation, SessionsStackLineByLine)
{
    TryOutDictationViewModel model(bridge, handsFree, hold);
    model.show();
    drain();
    bridge->publish(at(ActiveDictationPhase::dictating(), QStringLiteral("A par"), ActiveDictationMode::hold));
    drain();
    EXPECT_EQ(model.phase(), TryOutPhase::dictating);
    EXPECT_EQ(model.sessionMode(), ActiveDictationMode::hold);
    bridge->publish(at(ActiveDictationPhase::succeeded(QStringLiteral("A"))));
    drain();
    EXPECT_EQ(model.text(), QStringLiteral("A"));
    EXPECT_EQ(model.phase(), TryOutPhase::waitingForShortcut);
    bridge->publish(at(ActiveDictationPhase::dictating(), QStringLiteral("P")));
    drain();
    EXPECT_EQ(model.text(), QStringLiteral("A\nP"));
    bridge->publish(at(ActiveDictationPhase::processing()));
    bridge->publish(at(ActiveDictationPhase::succeeded(QStringLiteral("B"))));
    drain();
    EXPECT_EQ(model.text(), QStringLiteral("A\nB"));
    bridge->publish(at(ActiveDictationPhase::succeeded(QString())));
    bridge->publish(at(ActiveDictationPhase::failed()));
    drain();
    EXPECT_EQ(model.text(), QStringLiteral("A\nB"));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.phase(), TryOutPhase::waitingForShortcut);
}

TEST_F(TryOutDictation, ClosingWhileProcessingEndsTheDictationOnce)
{
    TryOutDictationViewModel model(bridge, handsFree, hold);
    model.show();
    drain();
    bridge->publish(at(ActiveDictationPhase::processing()));
    drain();
    model.hide();
    drain();
    EXPECT_EQ(bridge->endCount, 1);
    EXPECT_EQ(model.phase(), TryOutPhase::idle);
    EXPECT_TRUE(model.text().isEmpty());
    // Hidden: updates change nothing, and closing again ends nothing.
    bridge->publish(at(ActiveDictationPhase::dictating(), QStringLiteral("x")));
    drain();
    EXPECT_EQ(model.phase(), TryOutPhase::idle);
    model.hide();
    drain();
    EXPECT_EQ(bridge->endCount, 1);
}

class HomeFlowEntry : public testing::HomeViewModelTest
{
protected:
    std::unique_ptr<HomeFlow> makeFlow()
    {
        return std::make_unique<HomeFlow>(timeline, defaults, handsFree, hold, listen,
                                          std::make_shared<testing::FakeHomeUpdateAvailability>(), issues, navigation,
                                          bridge, tts, analytics, false, desktop);
    }
};

TEST_F(HomeFlowEntry, RefreshLeavesSelectionResetsStatisticsAndReloads)
{
    storeDictation(2);
    auto flow = makeFlow();
    run(flow->reloadHistory());
    HomeViewModel& vm = flow->viewModel();
    EXPECT_EQ(vm.allDictationSessions().size(), 2);
    vm.enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    vm.toggleSelection(itemId(1));
    QSignalSpy epoch(&vm, &HomeViewModel::statsEpochChanged);
    storeDictation(1, 3);
    run(flow->refreshHistory());
    EXPECT_FALSE(vm.isSelectionMode());
    EXPECT_EQ(epoch.count(), 1);
    EXPECT_EQ(vm.allDictationSessions().size(), 3);
    flow.reset();
    drain();
}

// The service double records which thread asked it.
class ThreadCheckingTimeline final : public testing::FakeHomeTimelineService
{
public:
    QCoro::Task<HomeTimelinePage> fetchFilteredTimeline(QString query, HomeHistoryFilter filter, std::int64_t limit,
                                                        std::int64_t offset) override
    {
        onMain = onMain && fdn::mainExecutor().isCurrent();
        co_return co_await FakeHomeTimelineService::fetchFilteredTimeline(query, filter, limit, offset);
    }
    bool onMain = true;
};

TEST_F(HomeFlowEntry, AReloadAwaitedFromAnotherThreadRunsOnTheMainThread)
{
    auto checking = std::make_shared<ThreadCheckingTimeline>();
    timeline = checking;
    storeDictation(2);
    auto flow = makeFlow();
    drain();
    fdn::EventLoopThread worker(QStringLiteral("home-reload-test"));
    std::atomic<bool> done = false;
    HomeFlow* raw = flow.get();
    fdn::spawn(worker.executor(), [raw, &done]() -> QCoro::Task<void> {
        co_await raw->reloadHistory();
        done = true;
    });
    EXPECT_TRUE(fdn::testing::eventually([&] { return done.load(); }, std::chrono::seconds(5), &clock));
    EXPECT_TRUE(checking->onMain);
    EXPECT_EQ(flow->viewModel().allDictationSessions().size(), 2);
    worker.stop();
    flow.reset();
    drain();
}

TEST_F(HomeFlowEntry, DismissingTheTryOutsNotifiesOnlyWhatWasShown)
{
    auto flow = makeFlow();
    HomeViewModel& vm = flow->viewModel();
    QSignalSpy listenVisible(&vm.tryOutListenViewModel(), &TryOutListenViewModel::isVisibleChanged);
    vm.tryOutViewModel().show();
    flow->dismissTryOuts();
    EXPECT_EQ(listenVisible.count(), 0);
    EXPECT_FALSE(vm.tryOutViewModel().isVisible());
    vm.tryOutListenViewModel().setVisible(true);
    flow->dismissTryOuts();
    EXPECT_EQ(listenVisible.count(), 2);

    QSignalSpy visible(&vm, &HomeViewModel::isHomeVisibleChanged);
    flow->setVisible(true);
    flow->setVisible(true);
    flow->setVisible(false);
    flow->setVisible(false);
    EXPECT_EQ(visible.count(), 2);
    flow.reset();
    drain();
}

} // namespace
} // namespace HomeFlow
