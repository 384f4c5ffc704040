#include "Settings/local_settings_accessor.h"

#include "fake_settings_storage.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using vorela::settings_testing::FakeSettingsStorage;

namespace {

class LocalSettingsAccessorTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeSettingsStorage> storage = std::make_shared<FakeSettingsStorage>();
    LocalSettingsAccessor accessor{storage};

    static SettingsMap one(const char* key, JSONValue value) { return {{QString::fromUtf8(key), std::move(value)}}; }
};

TEST_F(LocalSettingsAccessorTest, FirstTimeUserLoadsAnEmptyMapAndWritesOnlyTheMergedKey)
{
    EXPECT_TRUE(runTask(accessor.loadSettings()).empty());
    runTask(accessor.mergeSettings(one("dictation.autoCopy", true)));
    EXPECT_EQ(*storage->row, QByteArray(R"({"dictation.autoCopy":true})"));
    EXPECT_EQ(storage->loads, 1); // the merge started from the cached map
}

TEST_F(LocalSettingsAccessorTest, BackToBackMergesKeepEveryKeyAndTheLastValue)
{
    auto a = accessor.mergeSettings(one("dictation.autoCopy", true));
    auto b = accessor.mergeSettings(one("playback.speedRate", 1.5));
    auto c = accessor.mergeSettings(one("dictation.autoCopy", false));
    runTask(std::move(c));
    runUntilIdle();
    EXPECT_EQ(storage->stored(),
              (SettingsMap{{QStringLiteral("dictation.autoCopy"), JSONValue(false)},
                           {QStringLiteral("playback.speedRate"), JSONValue(1.5)}}));
    EXPECT_EQ(storage->loads, 1);
}

TEST_F(LocalSettingsAccessorTest, MergeWithAnEmptyCacheKeepsStoredKeys)
{
    storage->row = R"({"playback.voiceId":"anna","dictation.autoCopy":true})";
    runTask(accessor.mergeSettings(one("dictation.autoCopy", true)));
    EXPECT_EQ(storage->stored(),
              (SettingsMap{{QStringLiteral("dictation.autoCopy"), JSONValue(true)},
                           {QStringLiteral("playback.voiceId"), JSONValue("anna")}}));
}

TEST_F(LocalSettingsAccessorTest, FailedSaveLeavesTheCacheAtTheLastSavedMap)
{
    runTask(accessor.mergeSettings(one("a.x", 1)));
    storage->failSaves = true;
    EXPECT_THROW(runTask(accessor.mergeSettings(one("a.y", 2))), std::runtime_error);
    EXPECT_EQ(runTask(accessor.loadSettings()), one("a.x", 1));
    storage->failSaves = false;
    runTask(accessor.mergeSettings(one("a.z", 3)));
    EXPECT_EQ(storage->stored(),
              (SettingsMap{{QStringLiteral("a.x"), JSONValue(1)}, {QStringLiteral("a.z"), JSONValue(3)}}));
}

TEST_F(LocalSettingsAccessorTest, UndecodableRowIsNeverOverwritten)
{
    storage->row = R"(["not", "a map"])";
    EXPECT_THROW(runTask(accessor.loadSettings()), fdn::DecodingError);
    EXPECT_THROW(runTask(accessor.loadSettings()), fdn::DecodingError);
    EXPECT_THROW(runTask(accessor.mergeSettings(one("dictation.autoCopy", true))), fdn::DecodingError);
    EXPECT_EQ(*storage->row, QByteArray(R"(["not", "a map"])"));
    EXPECT_EQ(storage->saves, 0);
    EXPECT_EQ(storage->loads, 3);
}

TEST_F(LocalSettingsAccessorTest, CancelledWaiterGivesUpItsTurnWithoutWriting)
{
    storage->holdSaves.emplace();
    auto first = accessor.mergeSettings(one("a.first", 1));
    std::stop_source stop;
    bool cancelled = false;
    // Named: the closure must outlive the coroutine it starts.
    auto secondBody = [&]() -> QCoro::Task<void> {
        try {
            co_await accessor.mergeSettings(one("a.second", 2), stop.get_token());
        } catch (const fdn::CancellationError&) {
            cancelled = true;
        }
    };
    auto second = secondBody();
    auto third = accessor.mergeSettings(one("a.third", 3));
    runUntilIdle();
    EXPECT_EQ(storage->saves, 1);
    stop.request_stop();
    auto gate = *storage->holdSaves;
    storage->holdSaves.reset();
    gate.resolve(true);
    runTask(std::move(third));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(storage->saves, 2);
    EXPECT_EQ(storage->stored(),
              (SettingsMap{{QStringLiteral("a.first"), JSONValue(1)}, {QStringLiteral("a.third"), JSONValue(3)}}));
}

} // namespace
