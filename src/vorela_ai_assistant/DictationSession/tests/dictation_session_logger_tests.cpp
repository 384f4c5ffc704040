#include "DictationSession/dictation_session_logger.h"
#include "DictationSession/dictation_session_log_storage_protocol.h"
#include "DictationSession/session_values.h"

#include "Foundation/bundle.h"
#include "Foundation/executor.h"
#include "Foundation/fake_clock.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Platform/ProcessInfo/fake_process_info_source.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const QUuid sessionId = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QString sessionIdText = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Appends as the drain hands them over; can refuse chosen appends or hold one until released.
class RecordingLogStorage final : public DictationSessionLogStorageProtocol
{
public:
    std::set<int> failing;
    std::optional<int> stallAt;

    QCoro::Task<void> appendLog(QByteArray data, QUuid id) override
    {
        std::unique_lock lock(m_mutex);
        const int attempt = m_attempts++;
        if (stallAt == attempt) {
            m_stalled = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        }
        if (failing.contains(attempt))
            throw DictationSessionLogError(DictationFileError::Kind::permissionDenied, QStringLiteral("/logs/x"));
        EXPECT_EQ(id, sessionId);
        m_appends.push_back(std::move(data));
        m_changed.notify_all();
        co_return;
    }
    QCoro::Task<QByteArray> readLog(QUuid) override { co_return QByteArray(); }
    QCoro::Task<void> deleteSessionLogs(QUuid) override { co_return; }

    std::vector<QByteArray> appends() const
    {
        std::lock_guard lock(m_mutex);
        return m_appends;
    }
    // The messages of every appended line, in file order.
    QStringList messages() const
    {
        QStringList out;
        for (const QByteArray& append : appends()) {
            for (const QString& line : QString::fromUtf8(append).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                out.append(line.section(QStringLiteral("] "), 2));
        }
        return out;
    }
    bool waitForAppends(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_appends.size() >= count; });
    }
    bool waitUntilStalled()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_stalled; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_appends;
    int m_attempts = 0;
    bool m_stalled = false;
    bool m_released = false;
};

// Returns once the drain has taken every entry logged so far: the storage above answers at once,
// so each drain step runs to its next wait in one job of the drain's queue.
void drainSettles()
{
    const fdn::OneShot<bool> done;
    sessionLogDrainExecutor().post([done] { done.resolve(true); });
    ASSERT_TRUE(done.waitBlocking(10s));
}

QStringList numbered(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

class DictationSessionLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::LoggingSystem::resetForTesting();
        ASSERT_TRUE(fdn::LoggingSystem::bootstrap([captured = captured](const QString&) {
            return std::make_unique<fdn::testing::CapturingLogHandler>(captured);
        }));
    }
    void TearDown() override
    {
        logger.reset();
        storage->release();
        fdn::LoggingSystem::resetForTesting();
    }

    DictationSessionLogger& makeLogger(qint64 bufferLimit = DictationSessionLogger::standardBufferLimit)
    {
        logger = std::make_unique<DictationSessionLogger>(
            sessionId, storage, DictationSessionLogger::standardFlushThreshold,
            DictationSessionLogger::standardFlushInterval, bufferLimit, clock);
        drainSettles();
        return *logger;
    }
    void logAll(const QStringList& messages)
    {
        for (const QString& message : messages)
            logger->log(SessionLogCategory::audio, message, {});
    }
    void finalize() { fdn::testing::runTask(logger->finalize()); }

    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
    fdn::FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)};
    std::shared_ptr<RecordingLogStorage> storage = std::make_shared<RecordingLogStorage>();
    std::unique_ptr<DictationSessionLogger> logger;
};

TEST(SessionLogEntryTest, FormatsOneLinePerEntry)
{
    using namespace std::chrono;
    const system_clock::time_point noon = sys_days{2026y / 1 / 2} + 12h;
    struct Case
    {
        const char* name;
        SessionLogEntry entry;
        const char* line;
    };
    const Case cases[] = {
        {"no metadata ends at the message",
         {noon + 3min + 4s + 5ms, SessionLogCategory::audio, QStringLiteral("Recording started"), {}},
         "[2026-01-02T12:03:04.005Z] [AUDIO] Recording started\n"},
        {"metadata sorted by key, not by insertion",
         {noon, SessionLogCategory::stt, QStringLiteral("Chunk sent"),
          SessionLogMetadata{{QStringLiteral("size"), QStringLiteral("3200")},
                             {QStringLiteral("index"), QStringLiteral("4")},
                             {QStringLiteral("Attempt"), QStringLiteral("1")}}},
         "[2026-01-02T12:00:00.000Z] [STT] Chunk sent | Attempt=1 index=4 size=3200\n"},
        {"milliseconds are cut off, never rounded up",
         {noon + 999900us, SessionLogCategory::session, QStringLiteral("m"), {}},
         "[2026-01-02T12:00:00.999Z] [SESSION] m\n"},
        {"nothing is escaped",
         {noon, SessionLogCategory::error, QStringLiteral("two\nlines | a=b"),
          SessionLogMetadata{{QStringLiteral("k y"), QStringLiteral("v=|w")}}},
         "[2026-01-02T12:00:00.000Z] [ERROR] two\nlines | a=b | k y=v=|w\n"},
        {"every field zero-padded",
         {sys_days{2027y / 3 / 4} + 1h + 2min + 3s, SessionLogCategory::shortcut, QStringLiteral("m"), {}},
         "[2027-03-04T01:02:03.000Z] [SHORTCUT] m\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry.formattedLine(), QString::fromUtf8(c.line)) << c.name;
}

TEST(SessionLogEntryTest, CategoriesAreTheTenUpperCaseWordsAndNothingElse)
{
    QStringList words;
    for (SessionLogCategory category : fdn::allCases<SessionLogCategory>()) {
        words.append(fdn::rawValue(category));
        EXPECT_EQ(fdn::fromRawValue<SessionLogCategory>(words.last()), category);
    }
    EXPECT_EQ(words,
              QStringList({"SESSION", "NETWORK", "STT", "AUDIO", "CHUNK", "PROCESSING", "INSERTION", "ERROR", "SYSTEM",
                           "SHORTCUT"}));
    for (const char* other : {"session", "Audio", "", "SYSTEM "})
        EXPECT_EQ(fdn::fromRawValue<SessionLogCategory>(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST_F(DictationSessionLoggerTest, EntriesReachTheStorageInOrderInBatchesOfTwentyAndFinalizeWritesTheRest)
{
    makeLogger();
    logAll(numbered(QStringLiteral("entry "), 0, 45));
    drainSettles();
    EXPECT_THAT(storage->appends(), SizeIs(2));

    finalize();
    ASSERT_THAT(storage->appends(), SizeIs(3));
    EXPECT_EQ(storage->appends()[0].count('\n'), 20);
    EXPECT_EQ(storage->appends()[2].count('\n'), 5);
    EXPECT_EQ(storage->messages(), numbered(QStringLiteral("entry "), 0, 45));
}

TEST_F(DictationSessionLoggerTest, AnEntryCarriesTheTimeItWasLoggedNotTheTimeOfTheWrite)
{
    makeLogger();
    logger->log(SessionLogCategory::network, QStringLiteral("Online"),
                {{QStringLiteral("path"), QStringLiteral("wifi")}});
    clock.advance(5s);
    finalize();
    ASSERT_THAT(storage->appends(), SizeIs(1));
    EXPECT_EQ(storage->appends()[0], QByteArray("[2026-03-04T05:06:07.089Z] [NETWORK] Online | path=wifi\n"));
}

TEST_F(DictationSessionLoggerTest, NineteenEntriesWaitThroughAnySilenceForFinalize)
{
    makeLogger();
    logAll(numbered(QStringLiteral("e"), 0, 19));
    drainSettles();
    clock.advance(10s);
    drainSettles();
    EXPECT_THAT(storage->appends(), IsEmpty());

    finalize();
    ASSERT_THAT(storage->appends(), SizeIs(1));
    EXPECT_EQ(storage->messages(), numbered(QStringLiteral("e"), 0, 19));
}

TEST_F(DictationSessionLoggerTest, AnEntryTwoSecondsAfterTheLastWriteWritesTheFewBufferedWithIt)
{
    struct Case
    {
        fdn::Duration quiet;
        std::size_t appendsAfterIt;
    };
    for (const Case c : {Case{1999ms, 0}, Case{2s, 1}}) {
        SCOPED_TRACE(c.quiet.count());
        storage = std::make_shared<RecordingLogStorage>();
        makeLogger();
        logAll(numbered(QStringLiteral("e"), 0, 3));
        drainSettles();
        clock.advance(c.quiet);
        logAll({QStringLiteral("late")});
        drainSettles();
        ASSERT_THAT(storage->appends(), SizeIs(c.appendsAfterIt));
        finalize();
        EXPECT_EQ(storage->messages(), numbered(QStringLiteral("e"), 0, 3) << QStringLiteral("late"));
    }
}

TEST_F(DictationSessionLoggerTest, EntriesLoggedAfterFinalizeNeverReachTheStorage)
{
    makeLogger();
    logAll({QStringLiteral("before")});
    finalize();
    logAll({QStringLiteral("after")});
    finalize();
    drainSettles();
    EXPECT_EQ(storage->messages(), QStringList{QStringLiteral("before")});
}

TEST_F(DictationSessionLoggerTest, ALoggerThatNeverLogsWritesNothing)
{
    makeLogger();
    finalize();
    EXPECT_THAT(storage->appends(), IsEmpty());
}

TEST_F(DictationSessionLoggerTest, AFailedBatchIsMissingWhileTheBatchesAroundItArePresent)
{
    storage->failing = {1};
    makeLogger();
    logAll(numbered(QStringLiteral("e"), 0, 65));
    finalize();
    EXPECT_EQ(storage->messages(), numbered(QStringLiteral("e"), 0, 20) + numbered(QStringLiteral("e"), 40, 65));
    const QStringList failures = captured->lines().filter(QStringLiteral("Failed to flush"));
    ASSERT_THAT(failures, SizeIs(1));
    const QString expected = QStringLiteral("Failed to flush session log for ") + sessionIdText
        + QStringLiteral(": Permission denied writing log file at /logs/x");
    EXPECT_TRUE(failures[0].contains(expected)) << failures[0].toStdString();
}

TEST_F(DictationSessionLoggerTest, DuringAStalledWriteTheOldestWaitingEntryMakesWayForTheNewest)
{
    storage->stallAt = 0;
    makeLogger();
    logAll(numbered(QStringLiteral("first "), 0, 20));
    ASSERT_TRUE(storage->waitUntilStalled());
    // 10,001 entries wait for a buffer of 10,000: the oldest waiting one goes.
    logAll(numbered(QStringLiteral("waiting "), 0, 10001));
    storage->release();
    finalize();
    EXPECT_EQ(storage->messages(),
              numbered(QStringLiteral("first "), 0, 20) + numbered(QStringLiteral("waiting "), 1, 10001));
}

TEST_F(DictationSessionLoggerTest, ConcurrentCallersEachKeepTheirOrderAndNothingIsLost)
{
    makeLogger();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 1000; ++i)
                logger->log(SessionLogCategory::chunk, QStringLiteral("t%1 %2").arg(t).arg(i), {});
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    finalize();
    const QStringList messages = storage->messages();
    EXPECT_THAT(messages, SizeIs(4000));
    for (int t = 0; t < 4; ++t) {
        const QString prefix = QStringLiteral("t%1 ").arg(t);
        QStringList own;
        for (const QString& message : messages) {
            if (message.startsWith(prefix))
                own.append(message);
        }
        EXPECT_EQ(own, numbered(prefix, 0, 1000));
    }
}

TEST_F(DictationSessionLoggerTest, ALoggerDestroyedUnfinalizedStillHasItsEntriesWritten)
{
    makeLogger();
    logAll(numbered(QStringLiteral("e"), 0, 5));
    logger.reset();
    ASSERT_TRUE(storage->waitForAppends(1));
    EXPECT_EQ(storage->messages(), numbered(QStringLiteral("e"), 0, 5));
}

// What the application waits for as it goes: the write of a logger already destroyed.
TEST_F(DictationSessionLoggerTest, TheWaitForPendingWritesEndsOnlyWithTheLastDrain)
{
    storage->stallAt = 0;
    makeLogger();
    logAll(numbered(QStringLiteral("e"), 0, 3));
    logger.reset();
    ASSERT_TRUE(storage->waitUntilStalled());
    EXPECT_FALSE(DictationSessionLogger::waitForPendingWrites(50ms));
    storage->release();
    EXPECT_TRUE(DictationSessionLogger::waitForPendingWrites(10s));
    EXPECT_EQ(storage->messages(), numbered(QStringLiteral("e"), 0, 3));
}

// Answers later, from the drain's queue, as a real storage does from its own; notes, as the last
// holder lets it go, whether a drain still counted as running then.
class StorageNotingItsRelease final : public DictationSessionLogStorageProtocol
{
public:
    explicit StorageNotingItsRelease(std::shared_ptr<std::atomic<int>> drainRunningAtRelease)
        : m_drainRunningAtRelease(std::move(drainRunningAtRelease))
    {
    }
    ~StorageNotingItsRelease() override
    {
        m_drainRunningAtRelease->store(DictationSessionLogger::waitForPendingWrites(0ms) ? 0 : 1);
    }
    QCoro::Task<void> appendLog(QByteArray, QUuid) override { co_await fdn::yieldTo(sessionLogDrainExecutor()); }
    QCoro::Task<QByteArray> readLog(QUuid) override { co_return QByteArray(); }
    QCoro::Task<void> deleteSessionLogs(QUuid) override { co_return; }

private:
    std::shared_ptr<std::atomic<int>> m_drainRunningAtRelease;
};

// A drain ends only once it has let go of its storage, whose own queue is joined as it goes: the
// application waits for the drains and then tears its statics down.
TEST_F(DictationSessionLoggerTest, ADrainEndsOnlyOnceItHasLetGoOfItsStorage)
{
    ASSERT_TRUE(DictationSessionLogger::waitForPendingWrites(10s));
    // -1 while the storage is held.
    const auto drainRunningAtRelease = std::make_shared<std::atomic<int>>(-1);
    logger = std::make_unique<DictationSessionLogger>(
        sessionId, std::make_shared<StorageNotingItsRelease>(drainRunningAtRelease),
        DictationSessionLogger::standardFlushThreshold, DictationSessionLogger::standardFlushInterval,
        DictationSessionLogger::standardBufferLimit, clock);
    logAll({QStringLiteral("written as the logger goes")});
    logger.reset();
    ASSERT_TRUE(DictationSessionLogger::waitForPendingWrites(10s));
    EXPECT_EQ(drainRunningAtRelease->load(), 1);
}

// Records what the helpers of the logging contract hand to `log`.
class RecordingLogging final : public DictationSessionLogging
{
public:
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) override
    {
        entries.push_back({{}, category, message, metadata});
    }
    QCoro::Task<void> finalize() override { co_return; }

    std::vector<SessionLogEntry> entries;
};

TEST(SessionLogHeaderTest, SaysWhichSystemAndBuildWroteTheLog)
{
    struct Case
    {
        const char* name;
        QByteArray model;
        Platform::OperatingSystemVersion os;
        SessionLogBuildFacts build;
        SessionLogMetadata expected;
    };
    const SessionLogBuildFacts full{QStringLiteral("2.3.1"), QStringLiteral("456"),
                                    QStringLiteral("com.vorela.ai-assistant")};
    const Case cases[] = {
        {"everything known",
         QByteArray("ThinkPad X1 Carbon Gen 11\0", 26),
         {6, 1, 0},
         full,
         {{QStringLiteral("os"), QStringLiteral("6.1.0")},
          {QStringLiteral("device"), QStringLiteral("ThinkPad X1 Carbon Gen 11")},
          {QStringLiteral("appVersion"), QStringLiteral("2.3.1(456)")},
          {QStringLiteral("bundleId"), QStringLiteral("com.vorela.ai-assistant")}}},
        {"no model, no version keys, no identifier",
         QByteArray(),
         {5, 15, 7},
         SessionLogBuildFacts{},
         {{QStringLiteral("os"), QStringLiteral("5.15.7")},
          {QStringLiteral("device"), QStringLiteral("Unknown")},
          {QStringLiteral("appVersion"), QStringLiteral("?(?)")},
          {QStringLiteral("bundleId"), QStringLiteral("?")}}},
        {"a model of zero bytes only",
         QByteArray("\0\0", 2),
         {6, 1, 12},
         full,
         {{QStringLiteral("os"), QStringLiteral("6.1.12")},
          {QStringLiteral("device"), QStringLiteral("Unknown")},
          {QStringLiteral("appVersion"), QStringLiteral("2.3.1(456)")},
          {QStringLiteral("bundleId"), QStringLiteral("com.vorela.ai-assistant")}}},
    };
    for (const Case& c : cases) {
        Platform::FakeProcessInfoSource process;
        process.model = c.model;
        process.osVersion = c.os;
        RecordingLogging logging;
        logging.writeSessionLogHeader(process, c.build);
        ASSERT_THAT(logging.entries, SizeIs(1)) << c.name;
        EXPECT_EQ(logging.entries[0].category, SessionLogCategory::system) << c.name;
        EXPECT_EQ(logging.entries[0].message, QStringLiteral("Session logger initialized")) << c.name;
        EXPECT_EQ(logging.entries[0].metadata, c.expected) << c.name;
    }
}

TEST(SessionLogHeaderTest, TheRunningProgramsHeaderNamesItsOwnBundle)
{
    RecordingLogging logging;
    logging.writeSessionLogHeader();
    ASSERT_THAT(logging.entries, SizeIs(1));
    const SessionLogMetadata& metadata = logging.entries[0].metadata;
    EXPECT_EQ(metadata.value(QStringLiteral("bundleId")), fdn::Bundle::identifier());
    EXPECT_EQ(metadata.value(QStringLiteral("appVersion")),
              fdn::Bundle::version() + QLatin1Char('(') + fdn::Bundle::buildNumber() + QLatin1Char(')'));
    EXPECT_FALSE(metadata.value(QStringLiteral("device")).isEmpty());
    EXPECT_THAT(metadata.value(QStringLiteral("os")).toStdString(),
                ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(SessionLogShortcutTest, NotesTheActionAndADetailOnlyWhenGiven)
{
    RecordingLogging logging;
    logging.logShortcutAction(QStringLiteral("session_triggered"));
    logging.logShortcutAction(QStringLiteral("session_triggered"), QStringLiteral("hold fn"));
    ASSERT_THAT(logging.entries, SizeIs(2));
    for (const SessionLogEntry& entry : logging.entries) {
        EXPECT_EQ(entry.category, SessionLogCategory::shortcut);
        EXPECT_EQ(entry.message, QStringLiteral("Action"));
    }
    EXPECT_EQ(logging.entries[0].metadata,
              (SessionLogMetadata{{QStringLiteral("action"), QStringLiteral("session_triggered")}}));
    EXPECT_EQ(logging.entries[1].metadata,
              (SessionLogMetadata{{QStringLiteral("action"), QStringLiteral("session_triggered")},
                                  {QStringLiteral("detail"), QStringLiteral("hold fn")}}));
}

TEST(SessionLogErrorTest, NamesTheErrorAndItsDynamicTypeUnderTheErrorCategory)
{
    RecordingLogging logging;
    const std::exception_ptr error = std::make_exception_ptr(
        DictationFileError(DictationFileError::Kind::diskFull, QStringLiteral("/tmp/session.log")));
    logging.logError(QStringLiteral("stopDictation failed"), error);
    logging.logError(QStringLiteral("odd failure"), std::make_exception_ptr(42));
    ASSERT_THAT(logging.entries, SizeIs(2));
    EXPECT_EQ(logging.entries[0].category, SessionLogCategory::error);
    EXPECT_EQ(logging.entries[0].message, QStringLiteral("stopDictation failed"));
    EXPECT_EQ(logging.entries[0].metadata,
              (SessionLogMetadata{{QStringLiteral("error"), SessionErrorValue(error).text()},
                                  {QStringLiteral("type"), QStringLiteral("vorela::DictationFileError")}}));
    EXPECT_EQ(logging.entries[1].metadata,
              (SessionLogMetadata{{QStringLiteral("error"), QStringLiteral("unknown error")},
                                  {QStringLiteral("type"), QStringLiteral("unknown")}}));
}

} // namespace
} // namespace vorela
