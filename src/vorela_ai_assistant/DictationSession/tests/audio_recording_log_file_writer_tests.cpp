#include "DictationSession/audio_recording_log_file_writer.h"

#include "Foundation/paths.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioRecordingLogCategory;

class AudioRecordingLogFileWriterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { clock.setWallTime(QDateTime(QDate(2026, 12, 16), QTime(13, 51, 7, 4), Qt::UTC)); }
    void TearDown() override
    {
        writers.clear();
        fdn::testing::runUntilIdle(clock);
    }

    QString folder() const { return dir.path() + QStringLiteral("/AudioRecordingLogs"); }
    std::shared_ptr<AudioRecordingLogFileWriter> make(const QString& directory)
    {
        writers.push_back(AudioRecordingLogFileWriter::create(directory, clock, fdn::mainExecutor()));
        fdn::testing::runUntilIdle(clock);
        return writers.back();
    }
    std::shared_ptr<AudioRecordingLogFileWriter> make() { return make(folder()); }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void touch(const QString& path, const QByteArray& data = {})
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QStringList logFiles() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.log")}, QDir::Files | QDir::System, QDir::Name);
    }

    QTemporaryDir dir;
    std::vector<std::shared_ptr<AudioRecordingLogFileWriter>> writers;
};

TEST(DiagnosticLogLineTest, Forms)
{
    const QDateTime at(QDate(2026, 12, 16), QTime(13, 51, 7, 4), Qt::UTC);
    struct Case
    {
        QString category;
        std::map<QString, QString> metadata;
        const char* line;
    };
    const Case cases[] = {
        {QStringLiteral("device"),
         {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}},
         "[2026-12-16T13:51:07.004Z] [device] message | a=1 b=2\n"},
        {QStringLiteral("error"), {}, "[2026-12-16T13:51:07.004Z] [error] message\n"},
        // Nothing is escaped.
        {QStringLiteral("selection"),
         {{QStringLiteral("k"), QStringLiteral("x=y | z")}},
         "[2026-12-16T13:51:07.004Z] [selection] message | k=x=y | z\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnosticLogLine(at, c.category, QStringLiteral("message"), c.metadata).toStdString(), c.line);
    // Another zone is written in UTC.
    EXPECT_EQ(
        diagnosticLogLine(at.toOffsetFromUtc(3600), QStringLiteral("recording"), QStringLiteral("m"), {}).toStdString(),
        "[2026-12-16T13:51:07.004Z] [recording] m\n");
}

TEST_F(AudioRecordingLogFileWriterTest, NamesItsPrivateFileByTheSecondOfItsCreation)
{
    const auto writer = make();
    EXPECT_EQ(writer->fileURL(), folder() + QStringLiteral("/audio-2026-12-16T13-51-07Z.log"));
    ASSERT_TRUE(writer->hasFile());
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(writer->fileURL()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(contents(writer->fileURL()), QByteArray());
}

TEST_F(AudioRecordingLogFileWriterTest, WritesThirtyLinesAtOnceAndTheRestEveryThreeSeconds)
{
    const auto writer = make();
    for (int i = 0; i < 29; ++i)
        writer->log(AudioRecordingLogCategory::recording, QStringLiteral("line %1").arg(i));
    EXPECT_EQ(contents(writer->fileURL()), QByteArray());
    writer->log(AudioRecordingLogCategory::recording, QStringLiteral("line 29"));
    EXPECT_EQ(contents(writer->fileURL()).count('\n'), 30);

    writer->log(AudioRecordingLogCategory::error, QStringLiteral("late"),
                {{QStringLiteral("code"), QStringLiteral("7")}});
    clock.advance(2999ms);
    EXPECT_EQ(contents(writer->fileURL()).count('\n'), 30);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(contents(writer->fileURL()).endsWith("] [error] late | code=7\n"));
    // A later line gets a flush of its own.
    writer->log(AudioRecordingLogCategory::device, QStringLiteral("later"));
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(writer->fileURL()).count('\n'), 32);
}

// Idle, a writer holds no timer: its thread sleeps until a line comes, and the line is written
// at most three seconds later.
TEST_F(AudioRecordingLogFileWriterTest, WaitsForNothingWhileNoLineWaits)
{
    const auto writer = make();
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(1min);

    writer->log(AudioRecordingLogCategory::device, QStringLiteral("one"));
    clock.advance(1s);
    writer->log(AudioRecordingLogCategory::device, QStringLiteral("two"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 1u) << "one flush waits for both lines";
    clock.advance(2s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(writer->fileURL()).count('\n'), 2);
    EXPECT_EQ(clock.sleeperCount(), 0u);

    for (int i = 0; i < int(AudioRecordingLogFileWriter::thresholdLines); ++i)
        writer->log(AudioRecordingLogCategory::recording, QStringLiteral("burst %1").arg(i));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(writer->fileURL()).count('\n'), 32);
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the burst's flush found nothing left and set no other";
}

TEST_F(AudioRecordingLogFileWriterTest, ADestroyedWriterWritesWhatItStillHeld)
{
    auto writer = make();
    const QString path = writer->fileURL();
    writer->log(AudioRecordingLogCategory::recording, QStringLiteral("stopped"));
    writers.clear();
    writer.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(path), QByteArray("[2026-12-16T13:51:07.004Z] [recording] stopped\n"));
    // Nothing keeps sleeping for a writer that is gone.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

// As create() runs it: on a queue over the logging thread, which another queue shares.
TEST_F(AudioRecordingLogFileWriterTest, OverASharedThreadTheLoopAndTheLastWriteGoOn)
{
    auto thread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("logging"),
                                                         fdn::EventLoopThread::Start::onFirstJob);
    fdn::SerialQueue neighbour(QStringLiteral("neighbour"), thread);
    fdn::SerialQueue background(QStringLiteral("recorder logs"), thread);
    auto writer = AudioRecordingLogFileWriter::create(folder(), clock, background.executor());
    const QString path = writer->fileURL();
    writer->log(AudioRecordingLogCategory::recording, QStringLiteral("first"));
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return clock.sleeperCount() == 1; }, 10s));
    clock.advance(3s);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return contents(path).count('\n') == 1; }, 10s));

    writer->log(AudioRecordingLogCategory::recording, QStringLiteral("last"));
    writer.reset();
    background.sync([] {});
    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("] [recording] first"));
    EXPECT_TRUE(lines[1].endsWith("] [recording] last"));
    EXPECT_TRUE(neighbour.sync([] { return true; }));
}

TEST_F(AudioRecordingLogFileWriterTest, WritersOfOneSecondShareTheFileAndKeepEachOthersLines)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString path = folder() + QStringLiteral("/audio-2026-12-16T13-51-07Z.log");
    touch(path, "earlier\n");
    auto first = make();
    auto second = make();
    ASSERT_EQ(second->fileURL(), first->fileURL());
    first->log(AudioRecordingLogCategory::device, QStringLiteral("first"));
    second->log(AudioRecordingLogCategory::selection, QStringLiteral("second"));
    first->flush();
    second->flush();
    first->log(AudioRecordingLogCategory::device, QStringLiteral("first again"));
    writers.clear();
    first.reset();
    second.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(path),
              QByteArray("earlier\n"
                         "[2026-12-16T13:51:07.004Z] [device] first\n"
                         "[2026-12-16T13:51:07.004Z] [selection] second\n"
                         "[2026-12-16T13:51:07.004Z] [device] first again\n"));
}

TEST_F(AudioRecordingLogFileWriterTest, NeverWritesThroughALink)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere.txt");
    touch(elsewhere, "keep\n");
    ASSERT_TRUE(QFile::link(elsewhere, folder() + QStringLiteral("/audio-2026-12-16T13-51-07Z.log")));
    const auto writer = make();
    EXPECT_FALSE(writer->hasFile());
    for (int i = 0; i < 31; ++i)
        writer->log(AudioRecordingLogCategory::error, QStringLiteral("dropped"));
    writers.clear();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(contents(elsewhere), QByteArray("keep\n"));
}

TEST_F(AudioRecordingLogFileWriterTest, WithoutACachesFolderTakesLinesAndDropsThem)
{
    const auto writer = make(QString());
    EXPECT_EQ(writer->fileURL(), QStringLiteral("/dev/null"));
    EXPECT_FALSE(writer->hasFile());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    for (int i = 0; i < 61; ++i)
        writer->log(AudioRecordingLogCategory::device, QStringLiteral("line"));
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(AudioRecordingLogFileWriterTest, LivesInTheApplicationsCacheFolder)
{
    const fdn::paths::ScopedRootOverride root(dir.path());
    EXPECT_EQ(AudioRecordingLogFileWriter::defaultDirectory(),
              dir.path() + QStringLiteral("/cache/com.vorela.ai-assistant/AudioRecordingLogs"));
}

TEST_F(AudioRecordingLogFileWriterTest, PruningKeepsTheTenNewestRegularLogFiles)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    std::map<QString, QDateTime> dates;
    // Made out of date order, so the listing's order cannot stand in for the dates.
    for (const int age : {5, 0, 11, 3, 8, 1, 10, 4, 7, 2, 9, 6}) {
        const QString name = QStringLiteral("audio-%1.log").arg(age, 2, 10, QLatin1Char('0'));
        touch(folder() + QLatin1Char('/') + name);
        dates[name] = base.addSecs(-age);
    }
    touch(folder() + QStringLiteral("/undated.log"));
    touch(folder() + QStringLiteral("/notes.txt"));
    touch(folder() + QStringLiteral("/.hidden.log"));
    touch(folder() + QStringLiteral("/audio.log.bak"));
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/folder.log")));
    const QString target = dir.path() + QStringLiteral("/target.log");
    touch(target);
    ASSERT_TRUE(QFile::link(target, folder() + QStringLiteral("/linked.log")));

    AudioRecordingLogFileWriter::pruneLogs(folder(), 10, [&](const QFileInfo& info) -> std::optional<QDateTime> {
        const auto found = dates.find(info.fileName());
        if (found == dates.end())
            return std::nullopt;
        return found->second;
    });

    QStringList expected;
    for (int age = 0; age < 10; ++age)
        expected << QStringLiteral("audio-%1.log").arg(age, 2, 10, QLatin1Char('0'));
    expected << QStringLiteral("linked.log");
    EXPECT_EQ(logFiles(), expected);
    for (const char* other : {"notes.txt", ".hidden.log", "audio.log.bak", "folder.log"})
        EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1Char('/') + QLatin1String(other))) << other;
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(AudioRecordingLogFileWriterTest, ANewWriterPrunesByCreationBeforeAddingItsOwnFile)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    touch(folder() + QStringLiteral("/oldest-a.log"));
    touch(folder() + QStringLiteral("/oldest-b.log"));
    // Birth times move in coarse steps: the two oldest are made well before the rest.
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 10; ++i)
        touch(folder() + QStringLiteral("/newer-%1.log").arg(i));
    touch(folder() + QStringLiteral("/other.txt"));
    const auto created = [this](const char* name) {
        const QFileInfo info(folder() + QLatin1Char('/') + QLatin1String(name));
        return info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    };
    ASSERT_LT(created("oldest-b.log"), created("newer-0.log"));

    make();
    const QStringList files = logFiles();
    EXPECT_EQ(files.size(), 11);
    EXPECT_FALSE(files.contains(QStringLiteral("oldest-a.log")));
    EXPECT_FALSE(files.contains(QStringLiteral("oldest-b.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("audio-2026-12-16T13-51-07Z.log")));
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/other.txt")));
}

TEST_F(AudioRecordingLogFileWriterTest, ManyThreadsLoseNoLine)
{
    auto writer = make();
    const QString path = writer->fileURL();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < 250; ++i)
                writer->log(AudioRecordingLogCategory::device, QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    writers.clear();
    writer.reset();
    fdn::testing::runUntilIdle(clock);
    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_EQ(lines.size(), 1001);
    for (int t = 0; t < 4; ++t) {
        // Each thread's lines arrive in its order.
        int next = 0;
        for (const QByteArray& line : lines) {
            if (line.contains(QStringLiteral("[device] t%1 ").arg(t).toUtf8())) {
                EXPECT_TRUE(line.endsWith(QStringLiteral(" %1").arg(next).toUtf8()));
                ++next;
            }
        }
        EXPECT_EQ(next, 250);
    }
}

} // namespace
} // namespace vorela
