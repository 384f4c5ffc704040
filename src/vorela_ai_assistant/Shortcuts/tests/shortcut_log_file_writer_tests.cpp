#include "Shortcuts/shortcut_log_file_writer.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vorela;
using namespace std::chrono_literals;
using ShortcutsKit::ShortcutLogCategory;

namespace {

class ShortcutLogFileWriterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { clock.setWallTime(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 42), Qt::UTC)); }
    void TearDown() override
    {
        writer.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<ShortcutLogFileWriter> make(ShortcutLogFileWriterLimits limits = {})
    {
        writer = ShortcutLogFileWriter::create(dir.path(), limits, clock);
        return writer;
    }
    // Logs one health line of exactly `bytes` bytes, line feed included.
    void logLine(std::int64_t bytes)
    {
        const std::int64_t overhead = QByteArray("[2026-03-01T09:05:07.042Z] [health] \n").size();
        writer->log(ShortcutLogCategory::health, QString(qsizetype(bytes - overhead), QLatin1Char('x')), {});
    }
    QByteArray contents() const
    {
        QFile file(writer->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::shared_ptr<ShortcutLogFileWriter> writer;
};

TEST_F(ShortcutLogFileWriterTest, OneFilePerRunNamedAfterItsStartMadeWithItsFirstLine)
{
    make();
    EXPECT_EQ(QFileInfo(writer->filePath()).fileName(), QStringLiteral("shortcuts-2026-03-01T09-05-07Z.log"));
    // A run that logs nothing leaves no file behind.
    writer->flush();
    EXPECT_FALSE(QFileInfo::exists(writer->filePath()));
    logLine(100);
    writer->flush();
    EXPECT_EQ(QFileInfo(writer->filePath()).size(), 100);
    writer.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ShortcutLogFileWriterTest, LinesWithinTheDelayReachTheFileTogetherAfterIt)
{
    make();
    fdn::testing::runUntilIdle(clock);
    for (int i = 0; i < 20; ++i)
        logLine(100);
    fdn::testing::runUntilIdle(clock);
    clock.advance(999ms);
    EXPECT_EQ(writer->persistedBytes(), 0);
    EXPECT_EQ(contents().size(), 0);
    clock.advance(1ms);
    EXPECT_EQ(writer->persistedLines(), 20);
    EXPECT_EQ(contents().size(), 2000);
    EXPECT_EQ(writer->bufferedBytes(), 0);
}

TEST_F(ShortcutLogFileWriterTest, AFullBufferIsWrittenAtOnceWithWhatCameBefore)
{
    make({.maxFileBytes = 1048576, .maxBufferedBytes = 250});
    logLine(100);
    logLine(100);
    EXPECT_EQ(writer->persistedBytes(), 0);
    logLine(100);
    EXPECT_EQ(writer->persistedLines(), 3);
    EXPECT_EQ(contents().size(), 300);
}

TEST_F(ShortcutLogFileWriterTest, TheFirstLineThatDoesNotFitEndsTheBatch)
{
    make({.maxFileBytes = 200});
    logLine(100);
    writer->flush();
    // 100 bytes of room left.
    logLine(60);
    logLine(60);
    logLine(40);
    writer->flush();
    EXPECT_EQ(writer->persistedBytes(), 160);
    // The last line alone would have fitted, but lines after the first misfit are dropped too.
    EXPECT_EQ(writer->droppedBytes(), 100);
    logLine(40);
    writer->flush();
    EXPECT_EQ(writer->persistedBytes(), 200);
    EXPECT_EQ(writer->persistedLines(), 3);
    EXPECT_EQ(contents().size(), 200);
}

TEST_F(ShortcutLogFileWriterTest, ALineLongerThanTheFileLimitIsNeverBuffered)
{
    make({.maxFileBytes = 1048576});
    logLine(1048577);
    EXPECT_EQ(writer->bufferedBytes(), 0);
    EXPECT_EQ(writer->droppedBytes(), 1048577);
}

TEST_F(ShortcutLogFileWriterTest, MetadataIsSortedAndAnEmptyOneAddsNothing)
{
    make();
    writer->log(ShortcutLogCategory::health, QStringLiteral("example"),
                {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}});
    writer->log(ShortcutLogCategory::lifecycle, QStringLiteral("plain"), {});
    writer->flush();
    EXPECT_EQ(contents().toStdString(),
              "[2026-03-01T09:05:07.042Z] [health] example | a=1 b=2\n[2026-03-01T09:05:07.042Z] [lifecycle] plain\n");
}

TEST_F(ShortcutLogFileWriterTest, ReleasingTheWriterWritesWhatIsBuffered)
{
    make();
    logLine(100);
    const QString path = writer->filePath();
    writer.reset();
    EXPECT_EQ(QFileInfo(path).size(), 100);
}

TEST_F(ShortcutLogFileWriterTest, WithoutAFileEverythingWrittenCountsAsDropped)
{
    QFile blocker(dir.filePath(QStringLiteral("notadir")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writer = ShortcutLogFileWriter::create(dir.filePath(QStringLiteral("notadir/logs")), {}, clock);
    logLine(100);
    writer->flush();
    EXPECT_EQ(writer->persistedBytes(), 0);
    EXPECT_EQ(writer->droppedBytes(), 100);
}

TEST_F(ShortcutLogFileWriterTest, LinesFromManyThreadsAreAllWrittenWhole)
{
    make({.maxFileBytes = 1048576, .maxBufferedBytes = 4096});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i)
                logLine(100);
        });
    }
    for (auto& thread : threads)
        thread.join();
    writer->flush();
    EXPECT_EQ(writer->persistedLines(), 800);
    const QByteArray text = contents();
    EXPECT_EQ(text.size(), 80000);
    EXPECT_EQ(text.count('\n'), 800);
    EXPECT_EQ(text.count('['), 1600);
}

TEST_F(ShortcutLogFileWriterTest, PruningKeepsTheNewestWithinTheBudgetAndTouchesOnlyLogs)
{
    // Birth times come from the kernel's coarse clock, which a loaded machine can hold still for
    // longer than a short sleep: a file is made again until it is born after the one before.
    QDateTime previousBirth;
    const auto makeFile = [this, &previousBirth](const char* name, qint64 size, int minutesAgo) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        for (int attempt = 0; attempt < 200; ++attempt) {
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_TRUE(file.resize(size));
                file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
                                 QFileDevice::FileModificationTime);
            }
            const QDateTime birth = QFileInfo(path).birthTime();
            if (!birth.isValid() || !previousBirth.isValid() || birth > previousBirth) {
                previousBirth = birth;
                return;
            }
            ASSERT_TRUE(QFile::remove(path));
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << name << " is never born after the file before it";
    };
    // Made oldest first, so birth and modification times agree.
    makeFile("oldest.log", 512 * 1024, 30);
    makeFile("middle.log", 1536 * 1024, 20);
    makeFile("newest.log", 2048 * 1024, 10);
    makeFile("notes.txt", 8 * 1024 * 1024, 5);
    make();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("newest.log"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("middle.log"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("oldest.log"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("notes.txt"))));
}

// An earlier version kept the logs in the caches root, with an empty file for every launch.
TEST_F(ShortcutLogFileWriterTest, TheEarlierFolderOfRunsGoesWhenOnlyItsLogsAreInIt)
{
    for (const bool somethingElse : {false, true}) {
        SCOPED_TRACE(somethingElse ? "with another file" : "only logs");
        const QString earlier = dir.filePath(QStringLiteral("ShortcutLogs"));
        ASSERT_TRUE(QDir().mkpath(earlier));
        for (const char* name : {"shortcuts-2026-01-01T10-00-00Z.log", "shortcuts-2026-01-02T10-00-00Z.log"}) {
            QFile file(earlier + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (somethingElse) {
            QFile file(earlier + QStringLiteral("/notes.txt"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ShortcutLogFileWriter::removeEarlierFolder(earlier);
        EXPECT_EQ(QDir(earlier).exists(), somethingElse);
        if (somethingElse) {
            EXPECT_EQ(QDir(earlier).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
        }
    }
}

} // namespace
