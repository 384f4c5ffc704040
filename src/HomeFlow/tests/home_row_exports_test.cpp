// Row exports on their own: the names offered, the choices that save nothing and the failures
// the page is told of.

#include "HomeFlow/tests/home_parts_fixture.h"

#include <QFile>

namespace HomeFlow {
namespace {

using testing::dictation;
using testing::localTime;
using testing::uuidOf;

class HomeRowExportsPart : public testing::HomePartsTest
{
protected:
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = storage.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
};

TEST_F(HomeRowExportsPart, SuggestedNamesFollowTheSession)
{
    const HomeDictationSession session = dictation(7, QDateTime(QDate(2025, 3, 20), QTime(9, 5, 7)));
    EXPECT_EQ(HomeRowExports::suggestedAudioName(session), QStringLiteral("Dictation_2025-03-20_090507.wav"));
    EXPECT_EQ(HomeRowExports::suggestedLogName(session), QStringLiteral("session_00000000_log.txt"));
    EXPECT_EQ(HomeRowExports::suggestedReportName(session), QStringLiteral("log_00000000"));
}

TEST_F(HomeRowExportsPart, SavingFollowsTheChoiceAndTheStorageFolder)
{
    const QString inside = writeFile(QStringLiteral("in.wav"), "inside");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("out.wav"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString target = storage.filePath(QStringLiteral("saved.wav"));
    struct Case
    {
        const char* name;
        std::optional<QString> answer;
        QString source;
        bool saved;
        bool failed;
    };
    const QList<Case> cases = {
        {"cancelled", std::nullopt, inside, false, false},
        {"an empty choice", QString(), inside, false, false},
        {"inside the storage folder", target, inside, true, false},
        {"outside it", target, outside, false, true},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        exports->setExportFailed(false);
        savePanel->answer = c.answer;
        exports->saveFile(QUrl::fromLocalFile(c.source), QStringLiteral("name.wav"), HomeSaveContentType::wav);
        EXPECT_EQ(QFile::exists(target), c.saved);
        EXPECT_EQ(exports->exportFailed(), c.failed);
    }
    EXPECT_TRUE(logged(QStringLiteral("Save file failed (name.wav): ")));
    EXPECT_EQ(savePanel->requests.back().contentType, HomeSaveContentType::wav);
}

TEST_F(HomeRowExportsPart, WithoutASavePanelNothingIsAsked)
{
    savePanel.reset();
    make();
    exports->downloadReport(dictation(1, localTime(20, 9)));
    exports->downloadAudio(dictation(1, localTime(20, 9), QStringLiteral("x"), {},
                                     QUrl::fromLocalFile(storage.filePath(QStringLiteral("a.wav")))));
    EXPECT_FALSE(exports->exportFailed());
}

TEST_F(HomeRowExportsPart, TheFailedFlagNotifiesOnlyOnAChange)
{
    make();
    QSignalSpy changed(exports.get(), &HomeRowExports::exportFailedChanged);
    exports->setExportFailed(true);
    exports->setExportFailed(true);
    exports->setExportFailed(false);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace HomeFlow
