#include "Dictation/Results/Statistics/app_dictation_stats_service.h"
#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DatabaseKit/sqlite_write_context.h"
#include "Foundation/fake_clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;

// The database works on its own thread, which a loaded machine may keep waiting.
constexpr fdn::testing::Guard patient{std::chrono::seconds(30)};

template<typename R>
R runTask(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task), patient);
}

// Runs the main thread until `done` holds (the reloads a posting starts go through the database
// thread, so an idle main thread does not mean they are over).
void waitUntil(const std::function<bool()>& done)
{
    fdn::testing::detail::pumpUntil(done, patient);
}
using namespace DatabaseKit::literals;

int linesWith(const QString& text)
{
    return int(fdn::testing::processLogLines()->lines().filter(text).size());
}

AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                        nullptr);
}

// Every notification of one tracker's totals, in order.
struct Notifications
{
    explicit Notifications(DictationStatsTracker& tracker)
    {
        QObject::connect(&tracker, &DictationStatsTracker::totalWordsChanged, [this] { names.append("totalWords"); });
        QObject::connect(&tracker, &DictationStatsTracker::totalDurationSecondsChanged,
                         [this] { names.append("totalDurationSeconds"); });
        QObject::connect(&tracker, &DictationStatsTracker::wordsThisWeekChanged,
                         [this] { names.append("wordsThisWeek"); });
        QObject::connect(&tracker, &DictationStatsTracker::weeklyDurationSecondsChanged,
                         [this] { names.append("weeklyDurationSeconds"); });
    }
    QStringList names;
};

// Occupies the database's one connection until released, so loads begun meanwhile are certainly
// still reading: a read the database answers before its caller awaits it continues on the spot,
// and on a loaded machine a load may end inside the call that began it.
class HeldConnection
{
public:
    explicit HeldConnection(const std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>& database)
        : m_holding(database->writeInTransaction([gate = m_gate](DatabaseKit::SQLiteWriteContext&) {
            std::unique_lock lock(gate->mutex);
            gate->started = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->released; });
        }))
    {
        waitUntil([gate = m_gate] {
            std::lock_guard lock(gate->mutex);
            return gate->started;
        });
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    ~HeldConnection()
    {
        // A test that stopped early still lets the connection go; its failure is already reported.
        try {
            release();
        } catch (...) {
        }
    }

    // Lets the queued reads run and waits for the hold's own transaction to end.
    void release()
    {
        if (!m_holding)
            return;
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->released = true;
        }
        m_gate->changed.notify_all();
        runTask(std::move(*m_holding));
        m_holding.reset();
    }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::optional<QCoro::Task<void>> m_holding;
};

// The real "app" schema per user in a private folder; the user "broken" cannot be opened, nor
// anybody's database while `full` holds.
class DictationStatsTrackerTest : public ::testing::Test
{
protected:
    DictationStatsTrackerTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The trackers keep their held rows in the runtime folder: each test has its own, as test
        // processes run side by side and none may take or remove another's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        accessor = std::make_shared<DatabaseAccessor>(
            users,
            [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                ++opens;
                if (userId == QLatin1String("broken"))
                    throw std::runtime_error("no database for this user");
                if (full)
                    throw std::runtime_error("database or disk is full");
                auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
                DatabaseKit::DatabaseConfiguration config{appDatabaseName(), folder.filePath(userId), appRecordTypes(),
                                                          appMigrations(), false};
                co_await manager->openDatabase(std::move(config));
                co_return manager;
            },
            center);
        observer = center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                       [this](const fdn::Notification&) { ++posts; });
        fdn::testing::processLogLines();
    }
    ~DictationStatsTrackerTest() override
    {
        QLocale::setDefault(QLocale::system());
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }

    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database() { return runTask(accessor->currentUserDatabase()); }
    void store(qint64 words, double seconds, const QDateTime& at)
    {
        auto db = database();
        runTask(runTask(db->store<DictationStatsRecord>())
                    ->insert(DictationStatsRecord{QUuid::createUuid(), QUuid::createUuid(), words, seconds, at}));
    }
    QList<DictationStatsRecord> storedRows()
    {
        auto db = database();
        return runTask(runTask(db->store<DictationStatsRecord>())->fetchAll());
    }

    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QTemporaryDir folder;
    // Wednesday 11 March 2026, local time.
    fdn::FakeClock clock{QDateTime(QDate(2026, 3, 11), QTime(15, 0))};
    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    const std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>();
    std::shared_ptr<DatabaseAccessor> accessor;
    fdn::NotificationToken observer;
    int posts = 0;
    int opens = 0;
    bool full = false;
};

TEST_F(DictationStatsTrackerTest, StartsAtZeroAndLoadsNothingUntilAsked)
{
    store(10, 5.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runUntilIdle(clock);
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_EQ(tracker.loadGeneration(), 0);
    EXPECT_EQ(tracker.lastLoadedUserId(), std::nullopt);
}

TEST_F(DictationStatsTrackerTest, SumsEveryRowAndThisWeeksRowsOfTheAnonymousUser)
{
    // Sunday 8 March is the week's first day in this locale.
    const QDateTime weekStart(QDate(2026, 3, 8), QTime(0, 0));
    store(10, 4.5, weekStart);
    store(7, 2.0, weekStart.addMSecs(-1));
    store(3, 1.25, clock.wallNow());
    store(100, 60.0, weekStart.addDays(-30));

    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    const int loaded = linesWith(
        QStringLiteral("Loaded dictation stats from 4 sessions: 120 words total, 13 this week"));
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 120);
    EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 67.75);
    EXPECT_EQ(tracker.wordsThisWeek(), 13);
    EXPECT_DOUBLE_EQ(tracker.weeklyDurationSeconds(), 5.75);
    EXPECT_EQ(tracker.lastLoadedUserId(), QStringLiteral("anonymous"));
    EXPECT_EQ(linesWith(QStringLiteral("Loaded dictation stats from 4 sessions: 120 words total, 13 this week")),
              loaded + 1);
}

// The week begins on the locale's first day at local midnight; a row at that instant counts.
TEST_F(DictationStatsTrackerTest, TheWeekFollowsTheLocalesFirstDay)
{
    const QDateTime sundayStart(QDate(2026, 3, 8), QTime(0, 0));
    const QDateTime mondayStart(QDate(2026, 3, 9), QTime(0, 0));
    store(1, 1.0, sundayStart.addSecs(-1));
    store(2, 1.0, sundayStart);
    store(4, 1.0, mondayStart.addMSecs(-1));
    store(8, 1.0, mondayStart);
    struct Case
    {
        QLocale locale;
        std::int64_t wordsThisWeek;
    };
    const std::vector<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 14},
        {QLocale(QLocale::German, QLocale::Germany), 8},
        {QLocale(QLocale::Arabic, QLocale::Egypt), 15},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        DictationStatsTracker tracker(accessor, users, nullptr, clock);
        runTask(tracker.loadStats());
        EXPECT_EQ(tracker.totalWords(), 15) << c.locale.name().toStdString();
        EXPECT_EQ(tracker.wordsThisWeek(), c.wordsThisWeek) << c.locale.name().toStdString();
    }
}

TEST_F(DictationStatsTrackerTest, ARecordingCountsAtOnceAndTheReloadNotifiesNobody)
{
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    store(5, 2.0, clock.wallNow());
    runTask(tracker.loadStats());
    Notifications notified(tracker);

    const QUuid sessionId = QUuid::createUuid();
    const int reloaded = linesWith(QStringLiteral("Loaded dictation stats from 2 sessions"));
    runTask(tracker.recordSession(sessionId, 12, 6.5));
    EXPECT_EQ(tracker.totalWords(), 17);
    EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 8.5);
    EXPECT_EQ(tracker.wordsThisWeek(), 17);
    EXPECT_DOUBLE_EQ(tracker.weeklyDurationSeconds(), 8.5);
    EXPECT_EQ(tracker.mutationGeneration(), 1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(notified.names,
              QStringList({"totalWords", "totalDurationSeconds", "wordsThisWeek", "weeklyDurationSeconds"}));
    const QList<DictationStatsRecord> rows = storedRows();
    ASSERT_EQ(rows.size(), 2);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.sessionId == sessionId; });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->wordCount, 12);
    EXPECT_EQ(it->recordedAt, clock.wallNow());

    // The tracker's own posting brings one reload, which finds the same totals.
    notified.names.clear();
    waitUntil([&] { return linesWith(QStringLiteral("Loaded dictation stats from 2 sessions")) == reloaded + 1; });
    EXPECT_EQ(tracker.loadGeneration(), 2);
    EXPECT_EQ(tracker.totalWords(), 17);
    EXPECT_TRUE(notified.names.isEmpty()) << notified.names.join(' ').toStdString();
}

TEST_F(DictationStatsTrackerTest, ASessionOfNoWordsIsStoredNotifiedAndPosted)
{
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    Notifications notified(tracker);
    runTask(tracker.recordSession(std::nullopt, 0, 1.5));
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_TRUE(notified.names.contains("totalWords"));
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(storedRows().size(), 1);
    waitUntil([&] { return tracker.loadGeneration() == 2; });
}

TEST_F(DictationStatsTrackerTest, ALateSessionLeavesTheWeekOnceItHasTurned)
{
    // Saturday 14 March, just before the next week begins on Sunday.
    clock.setWallTime(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30)));
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    runTask(tracker.recordSession(std::nullopt, 9, 3.0));
    EXPECT_EQ(tracker.wordsThisWeek(), 9);
    // The row's posting brings a reload of its own; one still to begin would supersede the load below.
    waitUntil([&] { return tracker.loadGeneration() == 2; });

    clock.setWallTime(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 30)));
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 9);
    EXPECT_EQ(tracker.wordsThisWeek(), 0);
    EXPECT_DOUBLE_EQ(tracker.weeklyDurationSeconds(), 0.0);
}

TEST_F(DictationStatsTrackerTest, DeletedRowsLeaveTheTotalsOnTheNextPosting)
{
    store(4, 1.0, clock.wallNow());
    store(6, 2.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    ASSERT_EQ(tracker.totalWords(), 10);

    // As a history service does after clearing stored dictations.
    auto db = database();
    runTask(runTask(db->store<DictationStatsRecord>())->deleteWhere("word_count = ?"_sql, {qint64(6)}));
    center->post(storedSessionStatsDidChangeNotification());
    waitUntil([&] { return tracker.loadGeneration() == 2 && tracker.totalWords() != 10; });
    EXPECT_EQ(tracker.totalWords(), 4);
    EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 1.0);
    EXPECT_EQ(tracker.wordsThisWeek(), 4);
}

TEST_F(DictationStatsTrackerTest, AUserSwitchShowsTheNewUsersTotals)
{
    store(3, 1.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    ASSERT_EQ(tracker.totalWords(), 3);

    // The accessor posts once the new user's database is served; the reload follows it.
    users->signIn(user(QStringLiteral("ada")));
    runTask(tracker.recordSession(std::nullopt, 20, 8.0));
    waitUntil([&] { return tracker.lastLoadedUserId() == QStringLiteral("ada"); });
    EXPECT_EQ(tracker.totalWords(), 20);
    EXPECT_EQ(tracker.wordsThisWeek(), 20);
    EXPECT_EQ(tracker.lastLoadedUserId(), QStringLiteral("ada"));

    users->signIn(nullptr);
    center->post(storedSessionStatsDidChangeNotification());
    waitUntil([&] { return tracker.lastLoadedUserId() == QStringLiteral("anonymous"); });
    EXPECT_EQ(tracker.totalWords(), 3);
    EXPECT_EQ(tracker.lastLoadedUserId(), QStringLiteral("anonymous"));
}

TEST_F(DictationStatsTrackerTest, AUserSwitchDuringALoadDiscardsIt)
{
    store(3, 1.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    const int discarded = linesWith(QStringLiteral("Discarded a superseded dictation stats snapshot"));
    HeldConnection held(database());
    QCoro::Task<void> load = tracker.loadStats();
    users->signIn(user(QStringLiteral("ada")));
    held.release();
    runTask(std::move(load));
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_EQ(tracker.lastLoadedUserId(), std::nullopt);
    EXPECT_EQ(linesWith(QStringLiteral("Discarded a superseded dictation stats snapshot")), discarded + 1);
}

TEST_F(DictationStatsTrackerTest, OnlyTheLatestOfOverlappingLoadsWrites)
{
    store(3, 1.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    const int discarded = linesWith(QStringLiteral("Discarded a superseded dictation stats snapshot"));
    HeldConnection held(database());
    QCoro::Task<void> first = tracker.loadStats();
    QCoro::Task<void> second = tracker.loadStats();
    Notifications notified(tracker);
    held.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(tracker.totalWords(), 3);
    EXPECT_EQ(linesWith(QStringLiteral("Discarded a superseded dictation stats snapshot")), discarded + 1);
    EXPECT_EQ(notified.names.count("totalWords"), 1);
}

// A load that overlaps a stored row is thrown away; the row's call adds in place when the load
// began first, and reloads when the load began during its insert. Either way the totals end up
// as the rows.
TEST_F(DictationStatsTrackerTest, LoadsAndRecordsInterleavedEndAtTheStoredRows)
{
    store(3, 1.0, clock.wallNow());
    const auto settled = [this](DictationStatsTracker& tracker, std::int64_t words) {
        waitUntil([&] { return tracker.totalWords() == words && tracker.wordsThisWeek() == words; });
        // Nothing moves them afterwards.
        runUntilIdle(clock);
        return tracker.totalWords();
    };
    {
        DictationStatsTracker tracker(accessor, users, nullptr, clock);
        QCoro::Task<void> load = tracker.loadStats();
        runTask(tracker.recordSession(std::nullopt, 4, 2.0));
        runTask(std::move(load));
        EXPECT_EQ(settled(tracker, 7), 7);
    }
    {
        DictationStatsTracker tracker(accessor, users, nullptr, clock);
        runTask(tracker.loadStats());
        HeldConnection held(database());
        QCoro::Task<void> record = tracker.recordSession(std::nullopt, 5, 1.0);
        QCoro::Task<void> load = tracker.loadStats();
        ASSERT_EQ(tracker.loadGeneration(), 2);
        held.release();
        runTask(std::move(record));
        // The record saw the load begin and loaded again itself.
        EXPECT_GE(tracker.loadGeneration(), 3);
        runTask(std::move(load));
        EXPECT_EQ(settled(tracker, 12), 12);
        EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 4.0);
    }
}

TEST_F(DictationStatsTrackerTest, AFailedLoadKeepsOnlyTheShownUsersTotals)
{
    store(9, 3.0, clock.wallNow());
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    ASSERT_EQ(tracker.totalWords(), 9);

    // The same user's rows cannot be read: the totals on screen stay.
    runTask(database()->writeInTransaction(
        [](DatabaseKit::SQLiteWriteContext& write) { write.execute("DROP TABLE dictation_stats"_sql); }));
    const int failed = linesWith(QStringLiteral("Failed to load dictation stats: "));
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 9);
    EXPECT_EQ(tracker.lastLoadedUserId(), QStringLiteral("anonymous"));
    EXPECT_EQ(linesWith(QStringLiteral("Failed to load dictation stats: ")), failed + 1);

    // Another user's database cannot be opened: nobody's totals are shown.
    users->signIn(user(QStringLiteral("broken")));
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 0);
    EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 0.0);
    EXPECT_EQ(tracker.wordsThisWeek(), 0);
    EXPECT_EQ(tracker.lastLoadedUserId(), std::nullopt);
    EXPECT_EQ(linesWith(QStringLiteral("Failed to load dictation stats: ")), failed + 2);

    // A session recorded meanwhile counts for that user at once, though nothing could be stored.
    const int insertFailed = linesWith(QStringLiteral("Failed to insert dictation stats record: "));
    runTask(tracker.recordSession(std::nullopt, 3, 1.0));
    EXPECT_EQ(tracker.totalWords(), 3);
    EXPECT_EQ(tracker.mutationGeneration(), 1);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(linesWith(QStringLiteral("Failed to insert dictation stats record: ")), insertFailed + 1);
}

// The database would not open when the sessions ended (a full disk at the start): they count at
// once, go on counting through loads that fail, and are stored, once each, by the first load
// after it opens.
TEST_F(DictationStatsTrackerTest, SessionsRecordedWhileTheDatabaseWouldNotOpenAreStoredOnceItDoes)
{
    full = true;
    DictationStatsTracker tracker(accessor, users, nullptr, clock);
    runTask(tracker.loadStats());
    runTask(tracker.recordSession(QUuid::createUuid(), 12, 6.5));
    runTask(tracker.recordSession(QUuid::createUuid(), 8, 1.5));
    EXPECT_EQ(tracker.totalWords(), 20);
    EXPECT_DOUBLE_EQ(tracker.totalDurationSeconds(), 8.0);
    EXPECT_EQ(tracker.wordsThisWeek(), 20);
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 20) << "a failed load hid the sessions not yet stored";

    // The load that stores them posts, and the reload that brings sums what is stored.
    full = false;
    store(5, 1.0, clock.wallNow());
    const int loaded = linesWith(QStringLiteral("Loaded dictation stats from 3 sessions"));
    runTask(tracker.loadStats());
    EXPECT_EQ(posts, 1);
    waitUntil([&] { return linesWith(QStringLiteral("Loaded dictation stats from 3 sessions")) > loaded; });
    EXPECT_EQ(tracker.totalWords(), 25);
    runTask(tracker.loadStats());
    EXPECT_EQ(tracker.totalWords(), 25);
    EXPECT_DOUBLE_EQ(tracker.weeklyDurationSeconds(), 9.0);
    QList<qint64> words;
    for (const DictationStatsRecord& row : storedRows())
        words.append(row.wordCount);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, QList<qint64>({5, 8, 12}));
}

// The database would not open up to the quit: the next process counts the sessions recorded
// meanwhile at once and stores them, once each, by its first load that can open it.
TEST_F(DictationStatsTrackerTest, SessionsNotStoredByTheQuitAreCountedAndStoredByTheNextProcess)
{
    full = true;
    {
        DictationStatsTracker before(accessor, users, nullptr, clock);
        runTask(before.loadStats());
        runTask(before.recordSession(QUuid::createUuid(), 12, 6.5));
        EXPECT_EQ(before.totalWords(), 12);
    }
    DictationStatsTracker after(accessor, users, nullptr, clock);
    runTask(after.loadStats());
    EXPECT_EQ(after.totalWords(), 12);
    EXPECT_DOUBLE_EQ(after.totalDurationSeconds(), 6.5);

    full = false;
    runTask(after.loadStats());
    waitUntil([&] { return linesWith(QStringLiteral("Loaded dictation stats from 1 sessions")) > 0; });
    EXPECT_EQ(after.totalWords(), 12);
    QList<qint64> words;
    for (const DictationStatsRecord& row : storedRows())
        words.append(row.wordCount);
    EXPECT_EQ(words, QList<qint64>{12});
}

TEST_F(DictationStatsTrackerTest, TheListenerDoesNotKeepTheTrackerAlive)
{
    auto tracker = std::make_unique<DictationStatsTracker>(accessor, users, nullptr, clock);
    runUntilIdle(clock);
    tracker.reset();
    center->post(storedSessionStatsDidChangeNotification());
    runUntilIdle(clock);
    EXPECT_EQ(opens, 0);
}

// The pages' state as they see it: every value the service changed, in order. It starts at values
// the service never sets, so its first copy shows.
struct PageState
{
    PageState()
    {
        state->setTotalWords(-1);
        state->setTotalDurationSeconds(-1);
        QObject::connect(state.get(), &DictationFlow::DictationFlowState::totalWordsChanged,
                         [this] { words.push_back(state->totalWords()); });
        QObject::connect(state.get(), &DictationFlow::DictationFlowState::totalDurationSecondsChanged,
                         [this] { seconds.push_back(state->totalDurationSeconds()); });
    }
    std::shared_ptr<DictationFlow::DictationFlowState> state = std::make_shared<DictationFlow::DictationFlowState>();
    std::vector<std::int64_t> words;
    std::vector<double> seconds;
};

class AppDictationStatsServiceTest : public DictationStatsTrackerTest
{
protected:
    std::shared_ptr<DictationStatsTracker> tracker = std::make_shared<DictationStatsTracker>(accessor, users, nullptr,
                                                                                             clock);
    std::unique_ptr<AppDictationStatsService> service = std::make_unique<AppDictationStatsService>(tracker);
    PageState page;
};

TEST_F(AppDictationStatsServiceTest, ShowsTheCurrentTotalsAtOnceAndTheLoadedOnesAfter)
{
    store(10, 4.0, clock.wallNow().addDays(-20));
    service->loadStats(page.state);
    EXPECT_EQ(page.words, std::vector<std::int64_t>{0});
    EXPECT_EQ(page.seconds, std::vector<double>{0.0});

    waitUntil([&] { return page.state->totalWords() == 10; });
    EXPECT_DOUBLE_EQ(page.state->totalDurationSeconds(), 4.0);
    // The week's totals stay with the tracker: nothing this week, all time on the page.
    EXPECT_EQ(tracker->wordsThisWeek(), 0);
}

TEST_F(AppDictationStatsServiceTest, EitherChangeCopiesBothAndTheStateEndsAtTheTrackersValues)
{
    service->loadStats(page.state);
    waitUntil([&] { return tracker->lastLoadedUserId().has_value() && !page.words.empty(); });
    runTask(tracker->recordSession(std::nullopt, 6, 2.5));
    runTask(tracker->recordSession(std::nullopt, 0, 1.5));
    waitUntil([&] { return page.state->totalDurationSeconds() == 4.0; });
    runUntilIdle(clock);
    EXPECT_EQ(page.state->totalWords(), 6);
    EXPECT_EQ(page.state->totalWords(), tracker->totalWords());
    EXPECT_DOUBLE_EQ(page.state->totalDurationSeconds(), tracker->totalDurationSeconds());
    // The time-only change reached the page; the words, unchanged by it, did not notify again
    // (the copies may merge the two sessions' times).
    EXPECT_EQ(page.words, (std::vector<std::int64_t>{0, 6}));
    EXPECT_EQ(page.seconds.front(), 0.0);
    EXPECT_EQ(page.seconds.back(), 4.0);
}

TEST_F(AppDictationStatsServiceTest, ACancelledLoopEndsAtTheNextChangeWithoutCopying)
{
    store(3, 1.0, clock.wallNow());
    service->loadStats(page.state);
    waitUntil([&] { return page.state->totalWords() == 3; });
    runUntilIdle(clock);
    const std::size_t copies = page.words.size();

    service->observationTask().cancel();
    EXPECT_FALSE(service->observationTask().isFinished()) << "it waits for the tracker's next change";
    runTask(tracker->recordSession(std::nullopt, 4, 1.0));
    waitUntil([&] { return service->observationTask().isFinished(); });
    EXPECT_EQ(page.words.size(), copies);
    EXPECT_EQ(page.state->totalWords(), 3);
}

TEST_F(AppDictationStatsServiceTest, AReleasedServiceStopsCopying)
{
    service->loadStats(page.state);
    waitUntil([&] { return tracker->lastLoadedUserId().has_value() && !page.words.empty(); });
    runUntilIdle(clock);
    const fdn::TaskHandle<void> loop = service->observationTask();
    const std::size_t copies = page.words.size();
    service.reset();
    runTask(tracker->recordSession(std::nullopt, 4, 1.0));
    waitUntil([&] { return loop.isFinished(); });
    EXPECT_EQ(page.words.size(), copies);
    EXPECT_EQ(page.state.use_count(), 1) << "the ended loop let the state go";
}

TEST_F(AppDictationStatsServiceTest, ASecondLoadMovesTheCopiesToTheNewState)
{
    service->loadStats(page.state);
    waitUntil([&] { return tracker->lastLoadedUserId().has_value() && !page.words.empty(); });
    const fdn::TaskHandle<void> first = service->observationTask();
    PageState other;
    service->loadStats(other.state);
    runTask(tracker->recordSession(std::nullopt, 8, 2.0));
    waitUntil([&] { return other.state->totalWords() == 8 && first.isFinished(); });
    EXPECT_EQ(page.state->totalWords(), 0);
}

} // namespace
} // namespace vorela
