#include "database_test_support.h"

#include "Database/database_accessor.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_session.h"
#include "Foundation/errors.h"
#include "Foundation/notification_center.h"
#include "Foundation/oneshot.h"
#include "Foundation/paths.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace vorela::tests {
namespace {

// An opener that waits for the test to release it, counting its calls.
struct GatedOpener
{
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<fdn::OneShot<bool>> gate = std::make_shared<fdn::OneShot<bool>>();
    std::shared_ptr<bool> fail = std::make_shared<bool>(false);

    DatabaseAccessor::Opener opener() const
    {
        return [calls = calls, gate = gate, fail = fail](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
            ++*calls;
            co_await gate->wait();
            if (*fail)
                throw std::runtime_error("cannot open");
            co_return std::make_shared<SQLiteDatabaseManager>();
        };
    }
};

class AccessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_observer = m_center->addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                           [this](const fdn::Notification&) { ++m_posts; });
    }

    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> m_users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    const std::shared_ptr<fdn::NotificationCenter> m_center = std::make_shared<fdn::NotificationCenter>();
    fdn::NotificationToken m_observer;
    int m_posts = 0;
};

TEST_F(AccessorTest, SignedOutUsesTheAnonymousDatabase)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    DatabaseAccessor accessor(m_users, {}, m_center);
    auto database = run(accessor.currentUserDatabase());
    EXPECT_TRUE(run(database->isOpen()));
    EXPECT_EQ(accessor.activeUserId(), QStringLiteral("anonymous"));
    EXPECT_TRUE(QFile::exists(DatabaseConfiguration::storageDirectoryURL(QStringLiteral("anonymous"))
                              + QStringLiteral("/app.db")));
    EXPECT_EQ(run(accessor.currentUserDatabase()), database);
    EXPECT_EQ(m_posts, 0);
}

TEST_F(AccessorTest, ConcurrentRequestsShareOneOpening)
{
    GatedOpener gated;
    DatabaseAccessor accessor(m_users, gated.opener(), m_center);
    QCoro::Task<DatabaseAccessor::DatabasePtr> first = accessor.database(QStringLiteral("u1"));
    QCoro::Task<DatabaseAccessor::DatabasePtr> second = accessor.database(QStringLiteral("u1"));
    QCoro::Task<DatabaseAccessor::DatabasePtr> other = accessor.database(QStringLiteral("u2"));
    fdn::testing::runUntilIdle();
    gated.gate->resolve(true);
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    const auto c = run(std::move(other));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(*gated.calls, 2);
    EXPECT_EQ(accessor.nextOpeningId(), 2u);
    EXPECT_EQ(run(accessor.database(QStringLiteral("u1"))), a);
}

TEST_F(AccessorTest, FailedOpeningReachesEveryWaiterAndIsRetried)
{
    GatedOpener gated;
    *gated.fail = true;
    DatabaseAccessor accessor(m_users, gated.opener(), m_center);
    QCoro::Task<DatabaseAccessor::DatabasePtr> first = accessor.database(QStringLiteral("u1"));
    QCoro::Task<DatabaseAccessor::DatabasePtr> second = accessor.database(QStringLiteral("u1"));
    gated.gate->resolve(true);
    EXPECT_THROW(run(std::move(first)), std::runtime_error);
    EXPECT_THROW(run(std::move(second)), std::runtime_error);
    EXPECT_EQ(accessor.nextOpeningId(), 1u);

    *gated.fail = false;
    EXPECT_NE(run(accessor.database(QStringLiteral("u1"))), nullptr);
    EXPECT_EQ(accessor.nextOpeningId(), 2u);
    EXPECT_EQ(*gated.calls, 2);
}

TEST_F(AccessorTest, UserSwitchDuringTheWaitCancelsButKeepsTheDatabase)
{
    GatedOpener gated;
    m_users->signIn(user(QStringLiteral("alice")));
    DatabaseAccessor accessor(m_users, gated.opener(), m_center);
    QCoro::Task<DatabaseAccessor::DatabasePtr> waiting = accessor.currentUserDatabase();
    fdn::testing::runUntilIdle();
    m_users->signIn(user(QStringLiteral("bob")));
    gated.gate->resolve(true);
    EXPECT_THROW(run(std::move(waiting)), fdn::CancellationError);
    EXPECT_EQ(accessor.activeUserId(), std::nullopt);
    run(accessor.database(QStringLiteral("alice")));
    EXPECT_EQ(*gated.calls, 1);
}

TEST_F(AccessorTest, SwitchingUsersAnnouncesTheNewDatabaseOnce)
{
    GatedOpener gated;
    gated.gate->resolve(true);
    m_users->signIn(user(QStringLiteral("alice")));
    DatabaseAccessor accessor(m_users, gated.opener(), m_center);
    run(accessor.currentUserDatabase());
    EXPECT_EQ(m_posts, 0);
    run(accessor.database(QStringLiteral("someone-else")));
    EXPECT_EQ(m_posts, 0);
    EXPECT_EQ(accessor.lastPublishedUserId(), QStringLiteral("alice"));

    m_users->signIn(user(QStringLiteral("bob")));
    run(accessor.currentUserDatabase());
    EXPECT_EQ(m_posts, 1);
    run(accessor.currentUserDatabase());
    EXPECT_EQ(m_posts, 1);
    EXPECT_EQ(accessor.lastPublishedUserId(), QStringLiteral("bob"));
}

// The texts of the stored readings in the main file at `path` read alone, as a copy without its log.
QStringList readingsInMainFileAlone(const QString& path)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("alone.db"));
    if (!QFile::copy(path, copy))
        return {QStringLiteral("no main file")};
    QStringList texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT text FROM tts_sessions", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return texts;
}

TEST_F(AccessorTest, TheQuitsCloseLeavesEachDatabaseWholeInItsMainFileAndALaterRequestOpensItAgain)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    DatabaseAccessor accessor(m_users, {}, m_center);
    const auto database = run(accessor.currentUserDatabase());
    const auto store = run(database->store<TTSSession>());
    run(store->insert(TTSSession{QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                 QStringLiteral("read just before the quit"), std::nullopt, std::nullopt}));
    const QString path = DatabaseConfiguration::storageDirectoryURL(QStringLiteral("anonymous"))
        + QStringLiteral("/app.db");
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0) << "the row is in the log before the close";

    run(accessor.closeDatabases());

    EXPECT_FALSE(run(database->isOpen()));
    const QFileInfo log(path + QStringLiteral("-wal"));
    EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size();
    EXPECT_EQ(readingsInMainFileAlone(path), QStringList{QStringLiteral("read just before the quit")});

    const auto again = run(accessor.currentUserDatabase());
    EXPECT_NE(again, database);
    EXPECT_EQ(column(run(again->fetchStringRows("SELECT text FROM tts_sessions"_sql)), QStringLiteral("text")),
              QStringList{QStringLiteral("read just before the quit")});
}

TEST_F(AccessorTest, UserIdThatNamesNoFolderIsRefused)
{
    DatabaseAccessor accessor(m_users, {}, m_center);
    EXPECT_THROW(run(accessor.database(QStringLiteral(".."))), DatabaseKitError);
}

} // namespace
} // namespace vorela::tests
