// A quit while a dictation's recording is held in memory only, the data folder and the runtime
// folder both full: kept if there is room by now, otherwise lost only once the user said so.
#include "app/held_recordings_quit.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "DatabaseKit/database_configuration.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vorela {
namespace {

using Choice = HeldRecordingsQuitChoice;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly);
}

struct Quit
{
    const char* name;
    // The runtime folder has room by the quit.
    bool room;
    // The user's answer; none when the quit cannot ask.
    std::optional<Choice> answer;
    bool asked;
    bool quits;
    bool kept;
};

class HeldRecordingsQuitTest : public ::testing::TestWithParam<Quit>
{
protected:
    ~HeldRecordingsQuitTest() override
    {
        QDir(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user)).removeRecursively();
    }

    const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QTemporaryDir spill;
};

TEST_P(HeldRecordingsQuitTest, ARecordingHeldInMemoryIsLostOnlyWhenTheUserSaysSo)
{
    const Quit quit = GetParam();
    // Files stand where the runtime folder's recordings and the data folder's audio go.
    const QString spillBlocker = spill.filePath(QStringLiteral("recordings"));
    const QString audio = DictationFolders::forUser(user).audio;
    ASSERT_TRUE(makeFile(spillBlocker));
    ASSERT_TRUE(makeFile(audio));
    HeldHistoryRows rows(spill.path());
    DictationSession row;
    row.id = QUuid::createUuid();
    row.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    row.status = DictationSession::Status::succeeded;
    row.transcriptionText = QStringLiteral("said on a full disk");
    const QString path = recordingAudioPath(audio, QUuid::createUuid());
    row.audioFilePath = path;
    const QByteArray wav = QByteArray("RIFF") + QByteArray(4000, 'a');
    rows.holdDictation(user, row);
    ASSERT_TRUE(rows.holdRecording(user, path, wav));
    if (quit.room) {
        ASSERT_TRUE(QFile::remove(spillBlocker));
    }

    QStringList asked;
    AskBeforeQuit ask;
    if (quit.answer)
        ask = [&asked, answer = *quit.answer](HeldRecordingsQuitQuestion question) -> QCoro::Task<Choice> {
            asked << question.text;
            co_return answer;
        };
    const auto logs = fdn::testing::processLogLines();
    const qsizetype logged = logs->lines().size();
    EXPECT_EQ(fdn::testing::runTask(mayQuitWithHeldRecordings(rows, ask)), quit.quits);
    EXPECT_EQ(asked, quit.asked ? QStringList{HeldRecordingsQuitQuestion::make().text} : QStringList());
    const QStringList warnings = logs->linesFrom(fdn::LogLevel::warning).mid(logged);
    const bool warnedLost =
        warnings.filter(QStringLiteral("Quitting with 1 dictation recording(s) the full disk would not take")).size()
        == 1;
    EXPECT_EQ(warnedLost, quit.quits && !quit.kept) << warnings.join(u'\n').toStdString();

    // Room comes: in this process when it stays, otherwise in the next one.
    ASSERT_TRUE(QFile::remove(audio));
    std::optional<HeldHistoryRows> next;
    HeldHistoryRows& later = quit.quits ? next.emplace(spill.path()) : rows;
    EXPECT_EQ(fdn::testing::runTask(later.keepRecordingsForQuit()), 0);
    EXPECT_EQ(readFile(path), quit.kept ? wav : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Quits, HeldRecordingsQuitTest,
                         ::testing::Values(Quit{"RoomInTheRuntimeFolderNow", true, Choice::keepOpen, false, true, true},
                                           Quit{"KeepVorelaOpen", false, Choice::keepOpen, true, false, true},
                                           Quit{"QuitAnyway", false, Choice::quitAnyway, true, true, false},
                                           Quit{"NoOneToAsk", false, std::nullopt, false, true, false}),
                         [](const ::testing::TestParamInfo<Quit>& quit) { return quit.param.name; });

QMessageBox* shownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QPushButton* buttonNamed(QMessageBox& box, const QString& name)
{
    for (QAbstractButton* button : box.buttons())
        if (button->accessibleName() == name && button->text() == name)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// The question names both of its buttons for screen readers; the keyboard's Return and Escape
// keep Vorela open, only "Quit Anyway" quits.
TEST(HeldRecordingsQuitBoxTest, OnlyQuitAnywayQuits)
{
    const HeldRecordingsQuitQuestion question = HeldRecordingsQuitQuestion::make();
    EXPECT_EQ(question.text, QStringLiteral("A dictation's recording is not saved yet because the disk is full."));
    EXPECT_EQ(question.detail, QStringLiteral("Free some space and Vorela saves it; if you quit now, it is lost."));
    const std::pair<const char*, std::function<void(QMessageBox&)>> answers[] =
        {
            {"Return",
             [](QMessageBox& box) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
             }},
            {"Escape",
             [](QMessageBox& box) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
             }},
                                                                    {"Keep Vorela Open",
                                                                     [&](QMessageBox& box) {
        buttonNamed(box, question.keepOpen)->click();
                                                                     }},
        {"Quit Anyway", [&](QMessageBox& box) { buttonNamed(box, question.quitAnyway)->click(); }},
        };
    for (const auto& [answer, press] : answers) {
        SCOPED_TRACE(answer);
        bool checked = false;
        QTimer::singleShot(0, [&, press = press] {
            QMessageBox* box = shownBox();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), question.text);
            EXPECT_EQ(box->informativeText(), question.detail);
            EXPECT_EQ(box->accessibleName(), question.text);
            ASSERT_NE(buttonNamed(*box, question.keepOpen), nullptr);
            ASSERT_NE(buttonNamed(*box, question.quitAnyway), nullptr);
            EXPECT_EQ(box->defaultButton(), buttonNamed(*box, question.keepOpen));
            checked = true;
            press(*box);
        });
        const Choice choice = fdn::testing::runTask(askWithMessageBox(question));
        EXPECT_TRUE(checked);
        EXPECT_EQ(choice, QString::fromLatin1(answer) == question.quitAnyway ? Choice::quitAnyway : Choice::keepOpen);
        fdn::testing::runUntilIdle();
        EXPECT_EQ(shownBox(), nullptr);
    }
}

} // namespace
} // namespace vorela
