#include "LoggingSupport/log_file_writer.h"
#include "LoggingSupport/log_files.h"

#include "Foundation/fake_clock.h"
#include "Foundation/serial_queue.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <numeric>
#include <thread>

using namespace LoggingSupport;
using namespace std::chrono_literals;

namespace {

JSONLogRecord record(const QString& message, fdn::LogLevel level = fdn::LogLevel::debug)
{
    return JSONLogRecord(1700000000.5, level, QStringLiteral("test"), message, {}, 1, 2, 1);
}

// A file handle that counts calls and fails writes on request.
struct ScriptedHandle : LogFileHandle
{
    struct Script
    {
        std::atomic<int> writes{0};
        std::atomic<int> syncs{0};
        std::atomic<int> failNextWrites{0};
    };
    ScriptedHandle(const QString& path, std::shared_ptr<Script> s)
        : inner(PosixLogFileHandle::open(path))
        , script(std::move(s))
    {
    }
    void write(const QByteArray& data) override
    {
        ++script->writes;
        if (script->failNextWrites > 0) {
            --script->failNextWrites;
            throw LogFileError(QStringLiteral("No space left on device"));
        }
        inner->write(data);
    }
    void synchronize() override
    {
        ++script->syncs;
        inner->synchronize();
    }
    void close() override { inner->close(); }
    std::uint64_t seekToEnd() override { return inner->seekToEnd(); }
    std::unique_ptr<PosixLogFileHandle> inner;
    std::shared_ptr<Script> script;
};

class LogFileWriterTest : public ::testing::Test
{
protected:
    LogFileWriter::Configuration config(qint64 maxFileBytes = 10 * 1024 * 1024, int maxFileCount = 5,
                                        qint64 flushBufferBytes = 64 * 1024, qint64 maxPending = 1024 * 1024) const
    {
        LogFileWriter::Configuration c(dir.path(), maxFileBytes, maxFileCount, 250, flushBufferBytes,
                                       QStringLiteral("com.vorela.ai-assistant"), maxPending);
        c.thread = sharedThread;
        return c;
    }
    std::unique_ptr<LogFileWriter> make(LogFileWriter::Configuration c)
    {
        return std::make_unique<LogFileWriter>(std::move(c), systemLog, clock);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QByteArray> lines(const QString& name) const
    {
        QList<QByteArray> out = read(name).split('\n');
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
    int diagnostics(const QString& prefix) const
    {
        int n = 0;
        for (const auto& entry : systemLog->entries())
            n += entry.text.startsWith(prefix) ? 1 : 0;
        return n;
    }
    static QString messageOf(const QByteArray& line)
    {
        return QJsonDocument::fromJson(line).object().value(QStringLiteral("msg")).toString();
    }
    // The queue schedules the timed flush from a job of its own: two rounds make sure it has.
    static void settle(LogFileWriter& writer)
    {
        writer.waitUntilIdle();
        writer.waitUntilIdle();
    }

    // Set: the writers' queues run over it, as the process's writer does over the logging thread.
    std::shared_ptr<fdn::EventLoopThread> sharedThread;
    QTemporaryDir dir;
    std::shared_ptr<SystemLog::FakeSystemLog> systemLog = std::make_shared<SystemLog::FakeSystemLog>();
    fdn::FakeClock clock;
    const QByteArray header = R"({"bundle":"com.vorela.ai-assistant","v":1})"
                              "\n";
};

TEST_F(LogFileWriterTest, SecondWriterTakesAlternateSetThirdSharesPrimary)
{
    auto first = make(config());
    auto second = make(config());
    auto third = make(config());
    EXPECT_FALSE(first->usesAlternateFiles());
    EXPECT_TRUE(first->holdsLock());
    EXPECT_TRUE(second->usesAlternateFiles());
    EXPECT_TRUE(second->holdsLock());
    EXPECT_FALSE(third->usesAlternateFiles());
    EXPECT_FALSE(third->holdsLock());
    EXPECT_EQ(read(QStringLiteral("app.0.jsonl")), header);
    EXPECT_EQ(read(QStringLiteral("app.0.alt.jsonl")), header);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("app.0.jsonl"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral(".lock"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileWriterTest, PrimaryPurgesStaleAlternateFilesOnly)
{
    const QStringList stale{"app.0.alt.jsonl", "app.12.alt.jsonl"};
    const QStringList kept{"app.x.alt.jsonl", "app.0.alt.jsonl.bak", "app.1.jsonl", "notes.txt"};
    for (const QString& name : stale + kept) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto writer = make(config());
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name.toStdString();
}

TEST_F(LogFileWriterTest, NoPurgeWhileAnotherProcessWritesTheAlternateSet)
{
    QFile stale(dir.filePath(QStringLiteral("app.0.alt.jsonl")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".alt.lock"))).constData(), O_WRONLY | O_CREAT,
                          0600);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto writer = make(config());
    EXPECT_TRUE(stale.exists());
    ::close(fd);
}

TEST_F(LogFileWriterTest, ExistingFileIsAppendedWithoutHeaderAndCountsTowardRotation)
{
    const QByteArray existing = header + QByteArray(900, 'x') + '\n';
    {
        QFile f(dir.filePath(QStringLiteral("app.0.jsonl")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    auto writer = make(config(1000));
    writer->append(record(QStringLiteral("one")), {}, true);
    writer->waitUntilIdle();
    // 902 existing bytes plus one line passed 1000: the file moved to index 1.
    const QByteArray rotated = read(QStringLiteral("app.1.jsonl"));
    EXPECT_TRUE(rotated.startsWith(existing));
    EXPECT_EQ(messageOf(rotated.mid(existing.size()).trimmed()), QStringLiteral("one"));
    EXPECT_EQ(read(QStringLiteral("app.0.jsonl")), header);
}

TEST_F(LogFileWriterTest, RotationShiftsFilesAndDropsTheOldest)
{
    auto writer = make(config(200, 3));
    for (int i = 0; i < 4; ++i) {
        writer->append(record(QStringLiteral("line %1 ").arg(i) + QString(150, QLatin1Char('p'))), {}, true);
        writer->waitUntilIdle();
    }
    // Each line filled a file: line 3 sits in index 1, line 2 in index 2, the rest is gone.
    EXPECT_EQ(read(QStringLiteral("app.0.jsonl")), header);
    EXPECT_TRUE(messageOf(lines(QStringLiteral("app.1.jsonl")).value(1)).startsWith(QStringLiteral("line 3")));
    EXPECT_TRUE(messageOf(lines(QStringLiteral("app.2.jsonl")).value(1)).startsWith(QStringLiteral("line 2")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("app.3.jsonl"))));
}

// The writer's own thread, or a thread shared with another queue that is busy meanwhile.
class LogFileWriterOnEitherThreadTest : public LogFileWriterTest, public ::testing::WithParamInterface<bool>
{
protected:
    LogFileWriterOnEitherThreadTest()
    {
        if (GetParam()) {
            sharedThread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("logging"),
                                                                  fdn::EventLoopThread::Start::onFirstJob);
            neighbour = std::make_unique<fdn::SerialQueue>(QStringLiteral("neighbour"), sharedThread);
        }
    }
    // Jobs of the other queue, numbered in the order they were sent.
    void sendNeighbourJobs(int count)
    {
        if (!neighbour)
            return;
        for (int i = 0; i < count; ++i)
            neighbour->async([this, n = sent++] { ran.push_back(n); });
    }
    void expectNeighbourJobsRanInOrder()
    {
        if (!neighbour)
            return;
        neighbour->sync([] {});
        std::vector<int> expected(static_cast<std::size_t>(sent));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(ran, expected);
    }

    std::unique_ptr<fdn::SerialQueue> neighbour;
    int sent = 0;
    std::vector<int> ran; // only touched by the neighbour's jobs until it is synced
};

INSTANTIATE_TEST_SUITE_P(Threads, LogFileWriterOnEitherThreadTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Shared" : "Own"; });

TEST_P(LogFileWriterOnEitherThreadTest, DebugLineWaitsForTheTimerSevereLinesGoAtOnceWithSync)
{
    auto script = std::make_shared<ScriptedHandle::Script>();
    auto c = config();
    c.handleFactory = [script](const QString& path) { return std::make_unique<ScriptedHandle>(path, script); };
    auto writer = make(std::move(c));

    writer->append(record(QStringLiteral("debug")));
    sendNeighbourJobs(50);
    settle(*writer);
    EXPECT_EQ(lines(QStringLiteral("app.0.jsonl")).size(), 1);
    clock.advance(249ms);
    settle(*writer);
    EXPECT_EQ(lines(QStringLiteral("app.0.jsonl")).size(), 1);
    clock.advance(1ms);
    settle(*writer);
    ASSERT_EQ(lines(QStringLiteral("app.0.jsonl")).size(), 2);
    EXPECT_EQ(script->syncs, 0);

    writer->append(record(QStringLiteral("bad"), fdn::LogLevel::error), {}, true);
    writer->waitUntilIdle();
    EXPECT_EQ(messageOf(lines(QStringLiteral("app.0.jsonl")).value(2)), QStringLiteral("bad"));
    EXPECT_EQ(script->syncs, 1);
    expectNeighbourJobsRanInOrder();
}

TEST_F(LogFileWriterTest, ThresholdFlushesWithoutTheTimer)
{
    auto writer = make(config(10 * 1024 * 1024, 5, 300));
    for (int i = 0; i < 5; ++i)
        writer->append(record(QStringLiteral("threshold line %1").arg(i)));
    writer->waitUntilIdle();
    EXPECT_GE(lines(QStringLiteral("app.0.jsonl")).size(), 4);
}

TEST_F(LogFileWriterTest, TransformRunsOnTheQueueBeforeEncoding)
{
    auto writer = make(config());
    writer->append(
        record(QStringLiteral("secret")),
        [](const JSONLogRecord& r) { return r.replacing(QStringLiteral("hidden"), r.metadata()); }, true);
    writer->waitUntilIdle();
    EXPECT_EQ(messageOf(lines(QStringLiteral("app.0.jsonl")).value(1)), QStringLiteral("hidden"));
}

TEST_F(LogFileWriterTest, FailingTransformLeavesAnEmptyLineAndTheQueueGoesOn)
{
    auto writer = make(config());
    writer->append(record(QStringLiteral("password=hunter2")),
                   [](JSONLogRecord) -> JSONLogRecord { throw std::runtime_error("scrubbing failed"); });
    writer->append(record(QStringLiteral("after")));
    writer->flush();
    const auto written = lines(QStringLiteral("app.0.jsonl"));
    ASSERT_EQ(written.size(), 3);
    EXPECT_TRUE(written[1].isEmpty());
    EXPECT_EQ(messageOf(written[2]), QStringLiteral("after"));
    EXPECT_FALSE(read(QStringLiteral("app.0.jsonl")).contains("hunter2"));
}

TEST_F(LogFileWriterTest, UnwritableFolderKeepsNewestWholeLinesAndRecovers)
{
    // A file where the folder should be: nothing can be created (even for root).
    const QString logs = dir.filePath(QStringLiteral("logs"));
    {
        QFile blocker(logs);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    LogFileWriter::Configuration c(logs, 10 * 1024 * 1024, 5, 250, 64 * 1024, QStringLiteral("b"), 400);
    auto writer = std::make_unique<LogFileWriter>(std::move(c), systemLog, clock);
    for (int i = 0; i < 40; ++i)
        writer->append(record(QStringLiteral("kept %1").arg(i, 2, 10, QLatin1Char('0'))), {}, i % 10 == 0);
    writer->flush();
    writer->flush();
    EXPECT_EQ(diagnostics(QStringLiteral("LogFileWriter failed to create log directory: ")), 1);
    EXPECT_EQ(diagnostics(QStringLiteral("LogFileWriter entered degraded state: ")), 1);

    ASSERT_TRUE(QFile::remove(logs));
    ASSERT_TRUE(QDir().mkpath(logs));
    writer->flush();
    QFile file(logs + QStringLiteral("/app.0.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> written = file.readAll().split('\n');
    written.removeLast();
    ASSERT_GE(written.size(), 3);
    EXPECT_EQ(written.first(), QByteArray(R"({"bundle":"b","v":1})"));
    // Only whole lines survive the cap; the newest one is last.
    for (qsizetype i = 1; i < written.size(); ++i)
        EXPECT_TRUE(messageOf(written[i]).startsWith(QStringLiteral("kept "))) << written[i].constData();
    EXPECT_EQ(messageOf(written.last()), QStringLiteral("kept 39"));
    EXPECT_EQ(diagnostics(QStringLiteral("LogFileWriter entered degraded state: ")), 1);
}

TEST_F(LogFileWriterTest, FailedWriteIsRetriedBeforeLaterLines)
{
    auto script = std::make_shared<ScriptedHandle::Script>();
    auto c = config();
    c.handleFactory = [script](const QString& path) { return std::make_unique<ScriptedHandle>(path, script); };
    auto writer = make(std::move(c));
    script->failNextWrites = 1;
    writer->append(record(QStringLiteral("first")), {}, true);
    writer->append(record(QStringLiteral("second")), {}, true);
    writer->waitUntilIdle();
    const auto written = lines(QStringLiteral("app.0.jsonl"));
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(messageOf(written[1]), QStringLiteral("first"));
    EXPECT_EQ(messageOf(written[2]), QStringLiteral("second"));
    EXPECT_EQ(diagnostics(QStringLiteral("LogFileWriter entered degraded state: No space left on device")), 1);
}

TEST_F(LogFileWriterTest, FlushWithNothingPendingLeavesTheFileAlone)
{
    {
        QFile f(dir.filePath(QStringLiteral("app.0.jsonl")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header);
    }
    auto script = std::make_shared<ScriptedHandle::Script>();
    auto c = config();
    c.handleFactory = [script](const QString& path) { return std::make_unique<ScriptedHandle>(path, script); };
    auto writer = make(std::move(c));
    writer->flush();
    EXPECT_EQ(script->writes, 0);
    EXPECT_EQ(script->syncs, 0);
}

// Lines handed over by several threads, encoded there or on the queue, with or without a
// transform, are all written by the next flush, each thread's lines in the order of its calls.
TEST_P(LogFileWriterOnEitherThreadTest, EveryCallersLinesArriveInCallOrderByTheNextFlush)
{
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    auto writer = make(config());
    const LogFileWriter::Transform upper = [](const JSONLogRecord& r) {
        return r.replacing(r.message().toUpper(), r.metadata());
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                if (t == 0 && i % 100 == 0)
                    sendNeighbourJobs(1);
                const JSONLogRecord r = record(QStringLiteral("t%1 %2").arg(t).arg(i));
                switch (i % 3) {
                case 0:
                    writer->append(r);
                    break;
                case 1:
                    writer->append(r, upper);
                    break;
                default:
                    writer->write(r);
                    break;
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    writer->flush();

    std::vector<int> next(threads, 0);
    const auto written = lines(QStringLiteral("app.0.jsonl"));
    ASSERT_EQ(written.size(), 1 + threads * perThread);
    for (qsizetype i = 1; i < written.size(); ++i) {
        const QStringList parts = messageOf(written[i]).split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2) << written[i].constData();
        const int t = parts[0].mid(1).toInt();
        const int n = parts[1].toInt();
        ASSERT_TRUE(t >= 0 && t < threads) << written[i].constData();
        EXPECT_EQ(n, next[t]) << written[i].constData();
        EXPECT_EQ(parts[0], n % 3 == 1 ? QStringLiteral("T%1").arg(t) : QStringLiteral("t%1").arg(t));
        next[t] = n + 1;
    }
    expectNeighbourJobsRanInOrder();
}

TEST_P(LogFileWriterOnEitherThreadTest, FlushCompletionRunsAfterTheWriterIsGone)
{
    auto writer = make(config());
    std::atomic<bool> called{false};
    writer->append(record(QStringLiteral("x")));
    writer->flush([&called] { called = true; });
    writer.reset();
    EXPECT_TRUE(called);
    EXPECT_EQ(lines(QStringLiteral("app.0.jsonl")).size(), 2);
}

// Every line appended by several threads to two writers (one per file set) arrives exactly
// once across rotations.
TEST_F(LogFileWriterTest, ConcurrentWritersAcrossRotationLoseNothing)
{
    constexpr int threads = 4;
    constexpr int perThread = 3000;
    auto primary = make(config(64 * 1024, 1000));
    auto alternate = make(config(64 * 1024, 1000));
    auto sharing = make(config(64 * 1024, 1000));
    ASSERT_TRUE(alternate->usesAlternateFiles());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString tag = QStringLiteral("%1-%2").arg(t).arg(i);
                primary->append(record(QStringLiteral("p ") + tag), {}, i % 500 == 0);
                alternate->write(record(QStringLiteral("a ") + tag));
                sharing->append(record(QStringLiteral("s ") + tag));
            }
        });
    }
    for (auto& w : workers)
        w.join();
    primary->flush();
    alternate->flush();
    sharing->flush();

    QHash<QString, int> seen;
    int damaged = 0;
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("app.*.jsonl")}, QDir::Files);
    EXPECT_GT(names.size(), 4);
    for (const QString& name : names) {
        const auto fileLines = lines(name);
        EXPECT_EQ(fileLines.value(0) + '\n', header) << name.toStdString();
        for (qsizetype i = 1; i < fileLines.size(); ++i) {
            const auto object = QJsonDocument::fromJson(fileLines[i]).object();
            if (object.isEmpty()) {
                ++damaged;
                continue;
            }
            ++seen[object.value(QStringLiteral("msg")).toString()];
            const bool alternateFile = name.endsWith(QStringLiteral(".alt.jsonl"));
            EXPECT_EQ(alternateFile, object.value(QStringLiteral("msg")).toString().startsWith(QStringLiteral("a ")));
        }
    }
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(seen.size(), 3 * threads * perThread);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

} // namespace

// Another folder's files reached through a link (in the log folder's place, or in a log file's)
// keep their mode and bytes: the writer never narrows, appends to or prunes what it does not own.
TEST_F(LogFileWriterTest, LinkedFolderOrFileIsNeverFollowed)
{
    for (const bool linkedFolder : {true, false}) {
        SCOPED_TRACE(linkedFolder ? "log folder is a link" : "log files are links");
        QTemporaryDir root;
        const QString outside = root.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
        const QStringList names{QStringLiteral("app.0.jsonl"), QStringLiteral("app.1.alt.jsonl")};
        for (const QString& name : names) {
            QFile file(outside + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("someone else's\n");
            file.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
        }
        const QString logs = root.filePath(QStringLiteral("Logs"));
        if (linkedFolder) {
            ASSERT_TRUE(QFile::link(outside, logs));
        } else {
            ASSERT_TRUE(QDir().mkpath(logs));
            for (const QString& name : names)
                ASSERT_TRUE(QFile::link(outside + QLatin1Char('/') + name, logs + QLatin1Char('/') + name));
        }

        {
            auto writer = std::make_unique<LogFileWriter>(
                LogFileWriter::Configuration(logs, 10 * 1024 * 1024, 5, 250, 64 * 1024,
                                             QStringLiteral("com.vorela.ai-assistant"), 1024 * 1024),
                systemLog, clock);
            writer->write(record(QStringLiteral("a line"), fdn::LogLevel::error), true);
            writer->flush();
        }

        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u);
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            const QString path = outside + QLatin1Char('/') + name;
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0644u);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("someone else's\n"));
        }
        EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden).size(), names.size());
    }
    EXPECT_EQ(diagnostics(QStringLiteral("LogFileWriter refused a log folder that is a link: ")), 1);
}
