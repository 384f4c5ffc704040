#include "Database/Cleanup/dictation_file_storages.h"

#include "Database/Cleanup/tests/cleanup_test_support.h"
#include "DatabaseKit/database_kit_error.h"
#include "DictationSession/dictation_session_logger.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace vorela {
namespace {

using Kind = DictationFileError::Kind;
using testing::failureOf;

const QUuid sessionId = QUuid::fromString(QStringLiteral("5e551010-aaaa-4bbb-8ccc-0123456789ab"));

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class DictationSessionLogStorageTest : public ::testing::Test
{
protected:
    QString folder(const QUuid& id = sessionId) const
    {
        return base + QStringLiteral("/sessions/") + sessionFolderName(id);
    }
    QString logFile(const QUuid& id = sessionId) const { return folder(id) + QStringLiteral("/session.log"); }
    void append(const QByteArray& data) { fdn::testing::runTask(storage.appendLog(data, sessionId)); }

    QTemporaryDir temp;
    QString base = temp.filePath(QStringLiteral("DictationLogs"));
    DictationSessionLogStorage storage{base};
};

TEST(DictationSessionLogErrorTest, SaysWhatFailedWithTheLogFile)
{
    struct Case
    {
        Kind kind;
        const char* underlying;
        const char* text;
    };
    const Case cases[] = {
        {Kind::directoryCreationFailed, "not a folder", "Failed to create log directory at /p: not a folder"},
        {Kind::diskFull, "", "Disk is full while writing log file at /p"},
        {Kind::permissionDenied, "", "Permission denied writing log file at /p"},
        {Kind::writeFailed, "Too many levels of symbolic links",
         "Failed to write log file at /p: Too many levels of symbolic links"},
        {Kind::readFailed, "Is a directory", "Failed to read log file at /p: Is a directory"},
        {Kind::fileNotFound, "", "Log file not found at /p"},
    };
    for (const Case& c : cases) {
        const DictationSessionLogError error(c.kind, QStringLiteral("/p"), QString::fromUtf8(c.underlying));
        EXPECT_EQ(error.description(), QString::fromUtf8(c.text));
        EXPECT_STREQ(error.what(), c.text);
    }
}

TEST_F(DictationSessionLogStorageTest, TheFirstAppendMakesPrivateFoldersAndFileAndLaterOnesAddToItsEnd)
{
    const mode_t previous = ::umask(0);
    append("[one]\n");
    ::umask(previous);
    append("[two]\n");
    append("");

    EXPECT_EQ(contentsOf(logFile()), QByteArray("[one]\n[two]\n"));
    EXPECT_EQ(fdn::testing::runTask(storage.readLog(sessionId)), QByteArray("[one]\n[two]\n"));
    EXPECT_EQ(modeOf(logFile()), 0600u);
    for (const QString& made : QStringList{base, base + QStringLiteral("/sessions"), folder()})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
}

TEST_F(DictationSessionLogStorageTest, AnEmptyBatchOnAMissingFileMakesAnEmptyFile)
{
    append("");
    ASSERT_TRUE(QFileInfo::exists(logFile()));
    EXPECT_EQ(QFileInfo(logFile()).size(), 0);
}

TEST_F(DictationSessionLogStorageTest, AFileMadeWiderBySomeoneElseIsNarrowedBeforeTheNextAppend)
{
    append("a\n");
    ASSERT_EQ(::chmod(QFile::encodeName(logFile()).constData(), 0644), 0);
    append("b\n");
    EXPECT_EQ(modeOf(logFile()), 0600u);
    EXPECT_EQ(contentsOf(logFile()), QByteArray("a\nb\n"));
}

TEST_F(DictationSessionLogStorageTest, ReadingASessionThatNeverLoggedNamesTheMissingFile)
{
    const DictationSessionLogError error = failureOf<DictationSessionLogError>(storage.readLog(sessionId));
    EXPECT_EQ(error.kind(), Kind::fileNotFound);
    EXPECT_EQ(error.description(), QStringLiteral("Log file not found at ") + logFile());
    EXPECT_FALSE(QFileInfo::exists(base)) << "reading makes no folder";
}

TEST_F(DictationSessionLogStorageTest, DeletingRemovesOnlyThatSessionAndAMissingOneIsNoError)
{
    const QUuid other = QUuid::createUuid();
    append("x\n");
    fdn::testing::runTask(storage.appendLog("y\n", other));
    fdn::testing::runTask(storage.deleteSessionLogs(sessionId));
    fdn::testing::runTask(storage.deleteSessionLogs(sessionId));
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(contentsOf(logFile(other)), QByteArray("y\n"));
}

TEST_F(DictationSessionLogStorageTest, AFileInPlaceOfTheSessionFolderFailsTheWriteAtTheLogFilesPath)
{
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/sessions")));
    QFile plain(folder());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("keep");
    plain.close();

    const DictationSessionLogError error = failureOf<DictationSessionLogError>(storage.appendLog("x\n", sessionId));
    EXPECT_EQ(error.kind(), Kind::writeFailed);
    EXPECT_EQ(error.path(), logFile());
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Failed to write log file at ") + logFile() + ": "));
    EXPECT_EQ(contentsOf(folder()), QByteArray("keep"));
}

TEST_F(DictationSessionLogStorageTest, NoAppendOrReadFollowsALink)
{
    const QString victim = temp.filePath(QStringLiteral("victim.txt"));
    const QString victimFolder = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(victimFolder));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("victim\n");
    }
    struct Case
    {
        const char* name;
        QString link;
        QString target;
    };
    const Case cases[] = {
        {"a link in place of the log file", logFile(), victim},
        {"a link in place of the session folder", folder(), victimFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.link).absolutePath()));
        ASSERT_TRUE(QFile::link(c.target, c.link));

        const DictationSessionLogError error = failureOf<DictationSessionLogError>(
            storage.appendLog("planted\n", sessionId));
        EXPECT_EQ(error.kind(), Kind::writeFailed);
        EXPECT_EQ(failureOf<DictationSessionLogError>(storage.readLog(sessionId)).kind(), Kind::readFailed);
        EXPECT_EQ(contentsOf(victim), QByteArray("victim\n"));
        EXPECT_FALSE(QFileInfo::exists(victimFolder + QStringLiteral("/session.log")));
        QFile::remove(c.link);
    }
}

TEST_F(DictationSessionLogStorageTest, TheLogFileURLIsWhereAStorageOverThatUsersFolderWrites)
{
    const QString userId = QStringLiteral("log-url-user");
    DictationSessionLogStorage userStorage(DictationFolders::forUser(userId).logs);
    fdn::testing::runTask(userStorage.appendLog("here\n", sessionId));
    const QString url = DictationSessionLogStorage::logFileURL(sessionId, userId);
    EXPECT_TRUE(url.endsWith(QStringLiteral("/log-url-user/DictationLogs/sessions/") + sessionFolderName(sessionId)
                             + QStringLiteral("/session.log")));
    EXPECT_EQ(contentsOf(url), QByteArray("here\n"));
    fdn::testing::runTask(userStorage.deleteSessionLogs(sessionId));
    EXPECT_THROW(DictationSessionLogStorage::logFileURL(sessionId, QStringLiteral("..")),
                 DatabaseKit::DatabaseKitError);
}

TEST_F(DictationSessionLogStorageTest, ALoggerThatNeverLogsLeavesNoFolderBehind)
{
    auto shared = std::make_shared<DictationSessionLogStorage>(base);
    DictationSessionLogger logger(sessionId, shared, DictationSessionLogger::standardFlushThreshold,
                                  DictationSessionLogger::standardFlushInterval,
                                  DictationSessionLogger::standardBufferLimit);
    fdn::testing::runTask(logger.finalize());
    EXPECT_FALSE(QFileInfo::exists(base));
}

TEST_F(DictationSessionLogStorageTest, AKilledWriterLosesAtMostItsOpenBatchAndNoLineIsTorn)
{
    constexpr int entries = 105;
    QProcess writer;
    writer.start(QStringLiteral(VORELA_SESSION_LOG_WRITER),
                 {base, sessionFolderName(sessionId), QString::number(entries)});
    ASSERT_TRUE(writer.waitForStarted(10000));
    ASSERT_TRUE(writer.waitForReadyRead(10000));
    ASSERT_EQ(writer.readLine().trimmed(), QByteArray("logged"));
    // The header and 99 entries make five whole batches; the last six wait in the open one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto linesSoFar = [&] {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    while (linesSoFar() < 100 && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(5);
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));

    const QByteArray content = contentsOf(logFile());
    ASSERT_TRUE(content.endsWith('\n'));
    const QList<QByteArray> lines = content.left(content.size() - 1).split('\n');
    ASSERT_GE(lines.size(), 1 + entries - 19);
    EXPECT_TRUE(lines[0].contains("] [SYSTEM] Session logger initialized | appVersion=")) << lines[0].toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QByteArray(QByteArray("] [CHUNK] entry ") + QByteArray::number(i - 1))))
            << lines[i].toStdString();
    EXPECT_EQ(modeOf(logFile()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

} // namespace
} // namespace vorela
