#include "Settings/local_settings_storage.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;

namespace {

class LocalSettingsStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        runTask(database->openDatabase(DatabaseKit::DatabaseConfiguration{
            QStringLiteral("app"), dir.path(), {DatabaseKit::recordType<SettingsSnapshotRecord>()}, {}, false}));
    }

    LocalSettingsStorage::DatabaseSource source()
    {
        return [this](QString userId) -> QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseManager>> {
            requestedUsers.push_back(userId);
            std::shared_ptr<DatabaseKit::DatabaseManager> copy = database; // a copy: g++ 12 would move the member
            co_return copy;
        };
    }

    std::vector<SettingsSnapshotRecord> rows()
    {
        auto store = runTask(database->store<SettingsSnapshotRecord>());
        const QList<SettingsSnapshotRecord> all = runTask(store->fetchAll());
        return {all.begin(), all.end()};
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database =
        std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    std::vector<QString> requestedUsers;
};

TEST_F(LocalSettingsStorageTest, FirstTimeUserHasNoSnapshot)
{
    LocalSettingsStorage storage(source(), QStringLiteral("anonymous"));
    EXPECT_EQ(runTask(storage.loadSnapshot()), std::nullopt);
    EXPECT_EQ(requestedUsers, std::vector<QString>{QStringLiteral("anonymous")});
}

TEST_F(LocalSettingsStorageTest, OneRowWithTheFixedIdHoldsTheWholeMap)
{
    LocalSettingsStorage storage(source(), QStringLiteral("user-1"));
    LocalSettingsAccessor accessor(std::make_shared<LocalSettingsStorage>(source(), QStringLiteral("user-1")));
    runTask(accessor.mergeSettings({{QStringLiteral("dictation.autoCopy"), JSONValue(true)}}));
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001")));
    EXPECT_EQ(stored[0].settingsJson, QStringLiteral(R"({"dictation.autoCopy":true})"));

    const SettingsMap map{{QStringLiteral("playback.voiceId"), JSONValue("a/b")},
                          {QStringLiteral("dictation.pillOrigin"), JSONValue(JSONValue::Array{10.5, 20})},
                          {QStringLiteral("dictation.handsFreeShortcut"),
                           JSONValue(JSONValue::Object{{"keyCombo", JSONValue(JSONValue::Object{})}})}};
    runTask(storage.saveSnapshot(map));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(runTask(storage.loadSnapshot()), map);
}

TEST_F(LocalSettingsStorageTest, RowThatIsNotAMapFailsToLoadAndStays)
{
    auto store = runTask(database->store<SettingsSnapshotRecord>());
    runTask(store->insert(SettingsSnapshotRecord{LocalSettingsStorage::snapshotId, QStringLiteral("[1,2]")}));
    LocalSettingsAccessor accessor(std::make_shared<LocalSettingsStorage>(source(), QStringLiteral("user-1")));
    EXPECT_THROW(runTask(accessor.loadSettings()), fdn::DecodingError);
    EXPECT_THROW(runTask(accessor.mergeSettings({{QStringLiteral("dictation.autoCopy"), JSONValue(true)}})),
                 fdn::DecodingError);
    EXPECT_EQ(rows().at(0).settingsJson, QStringLiteral("[1,2]"));
}

TEST_F(LocalSettingsStorageTest, ClosedDatabaseFailsTheCaller)
{
    runTask(database->closeDatabase());
    LocalSettingsStorage storage(source(), QStringLiteral("user-1"));
    EXPECT_THROW(runTask(storage.loadSnapshot()), DatabaseKit::DatabaseKitError);
    EXPECT_THROW(runTask(storage.saveSnapshot({})), DatabaseKit::DatabaseKitError);
}

} // namespace
