#include "database_test_support.h"

#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_stats_tracker.h"
#include "DictationSession/dictation_statistics_support.h"
#include "Foundation/fake_clock.h"
#include "Foundation/notification_center.h"

namespace vorela::tests {
namespace {

class TrackerTest : public ::testing::Test
{
protected:
    TrackerTest()
    {
        // The tracker keeps its held rows in the runtime folder: each test has its own, as test
        // processes run side by side and none may take or remove another's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // Opens the real "app" schema per user in a private folder; the user "broken" cannot be opened.
        m_accessor = std::make_shared<DatabaseAccessor>(
            m_users,
            [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                if (userId == QLatin1String("broken"))
                    throw std::runtime_error("no database");
                auto manager = std::make_shared<SQLiteDatabaseManager>();
                DatabaseConfiguration config{appDatabaseName(), m_dir.filePath(userId), appRecordTypes(),
                                             appMigrations(), false};
                co_await manager->openDatabase(std::move(config));
                co_return manager;
            },
            m_center);
        m_observer = m_center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                           [this](const fdn::Notification&) { ++m_posts; });
    }
    ~TrackerTest() override { qputenv("XDG_RUNTIME_DIR", m_runtimeBefore); }

    void store(const TTSStatsRecord& record)
    {
        auto database = run(m_accessor->currentUserDatabase());
        run(run(database->store<TTSStatsRecord>())->insert(record));
    }

    const QByteArray m_runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir m_runtime;
    QTemporaryDir m_dir;
    const std::shared_ptr<fdn::NotificationCenter> m_center = std::make_shared<fdn::NotificationCenter>();
    fdn::FakeClock m_clock{QDateTime(QDate(2026, 3, 11), QTime(15, 0))};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> m_users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    std::shared_ptr<DatabaseAccessor> m_accessor;
    fdn::NotificationToken m_observer;
    int m_posts = 0;
};

TEST_F(TrackerTest, EmptyTableGivesZeroTotals)
{
    TTSStatsTracker tracker(m_accessor, m_users, nullptr, m_clock);
    run(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_EQ(tracker.wordsThisWeek(), 0);
    EXPECT_EQ(tracker.lastLoadedUserId(), QStringLiteral("anonymous"));
}

TEST_F(TrackerTest, WeekStartsAtItsFirstInstant)
{
    const QDateTime weekStart = currentWeekStart(m_clock.wallNow());
    store(TTSStatsRecord{QUuid::createUuid(), std::nullopt, 10, 4.0, 1.5, weekStart});
    store(TTSStatsRecord{QUuid::createUuid(), QUuid::createUuid(), 7, 2.0, 1.0, weekStart.addSecs(-1)});
    store(TTSStatsRecord{QUuid::createUuid(), std::nullopt, 3, 0.0, 1.0, weekStart.addDays(1)});

    TTSStatsTracker tracker(m_accessor, m_users, nullptr, m_clock);
    run(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 20);
    EXPECT_DOUBLE_EQ(tracker.totalWallClockSeconds(), 6.0);
    EXPECT_DOUBLE_EQ(tracker.totalSpeedDurationProduct(), 8.0);
    EXPECT_EQ(tracker.wordsThisWeek(), 13);
    EXPECT_DOUBLE_EQ(tracker.weeklyWallClockSeconds(), 4.0);
    EXPECT_DOUBLE_EQ(tracker.weeklySpeedDurationProduct(), 6.0);
}

TEST_F(TrackerTest, RecordingAddsAtOnceAndReloadsOnce)
{
    TTSStatsTracker tracker(m_accessor, m_users, nullptr, m_clock);
    run(tracker.loadStats());
    int wordSignals = 0;
    QObject::connect(&tracker, &TTSStatsTracker::totalWordsChanged, [&] { ++wordSignals; });

    run(tracker.recordSession(std::nullopt, 5, 10.0, 2.0));
    EXPECT_EQ(tracker.totalWords(), 5);
    EXPECT_DOUBLE_EQ(tracker.weeklySpeedDurationProduct(), 20.0);
    EXPECT_EQ(m_posts, 1);
    EXPECT_EQ(tracker.mutationGeneration(), 1);
    EXPECT_EQ(wordSignals, 1);

    // The listener's reload finds the same totals and notifies nobody.
    fdn::testing::runUntilIdle();
    EXPECT_EQ(tracker.loadGeneration(), 2);
    EXPECT_EQ(tracker.totalWords(), 5);
    EXPECT_EQ(wordSignals, 1);

    run(tracker.recordSession(std::nullopt, 0, 0.0, 1.0));
    EXPECT_EQ(wordSignals, 2);
}

TEST_F(TrackerTest, InsertDuringALoadDiscardsThatLoad)
{
    TTSStatsTracker tracker(m_accessor, m_users, nullptr, m_clock);
    run(tracker.loadStats());
    QCoro::Task<void> load = tracker.loadStats();
    run(tracker.recordSession(std::nullopt, 4, 1.0, 1.0));
    run(std::move(load));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(tracker.totalWords(), 4);
}

TEST_F(TrackerTest, FailedLoadKeepsTotalsOnlyForTheSameUser)
{
    store(TTSStatsRecord{QUuid::createUuid(), std::nullopt, 9, 1.0, 1.0, m_clock.wallNow()});
    TTSStatsTracker tracker(m_accessor, m_users, nullptr, m_clock);
    run(tracker.loadStats());
    ASSERT_EQ(tracker.totalWords(), 9);

    m_users->signIn(user(QStringLiteral("broken")));
    run(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_EQ(tracker.lastLoadedUserId(), std::nullopt);

    // A reading recorded meanwhile counts for that user at once; nothing was stored, nothing posted.
    const int posts = m_posts;
    run(tracker.recordSession(std::nullopt, 3, 1.0, 1.0));
    EXPECT_EQ(tracker.totalWords(), 3);
    EXPECT_EQ(tracker.mutationGeneration(), 1);
    EXPECT_EQ(m_posts, posts);
}

TEST_F(TrackerTest, ListenerDoesNotKeepTheTrackerAlive)
{
    auto tracker = std::make_unique<TTSStatsTracker>(m_accessor, m_users, nullptr, m_clock);
    fdn::testing::runUntilIdle();
    tracker.reset();
    m_center->post(storedSessionStatsDidChangeNotification());
    fdn::testing::runUntilIdle();
    // No load ran for the notification: the accessor was never asked for a database.
    EXPECT_EQ(m_accessor->nextOpeningId(), 0u);
}

} // namespace
} // namespace vorela::tests
