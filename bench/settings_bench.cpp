// Settings: one changed setting written through to a user's snapshot of 150 keys.
#include "Settings/local_settings_accessor.h"
#include "Settings/local_settings_storage.h"
#include "Settings/setting.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include <QAbstractEventDispatcher>
#include <QTemporaryDir>
#include <QThread>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace vorela;

namespace {

template<typename Done>
void pumpUntil(Done&& done)
{
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        fdn::mainExecutor().runPending();
        dispatcher->processEvents(QEventLoop::AllEvents);
    }
}

template<typename R>
R run(QCoro::Task<R> task)
{
    std::optional<R> result;
    auto body = [&]() -> QCoro::Task<void> { result.emplace(co_await task); };
    auto outer = body();
    pumpUntil([&] { return result.has_value(); });
    return std::move(*result);
}

void run(QCoro::Task<void> task)
{
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
    };
    auto outer = body();
    pumpUntil([&] { return done; });
}

// The snapshot kept as JSON text in memory: the merge and encoding without the database.
class MemoryStorage final : public LocalSettingsStorageType
{
public:
    QCoro::Task<void> saveSnapshot(SettingsMap settings) override
    {
        row = fdn::JsonEncoder{}.encode(settings);
        co_return;
    }
    QCoro::Task<std::optional<SettingsMap>> loadSnapshot() override { co_return std::nullopt; }
    QByteArray row;
};

SettingsMap snapshotOf149Keys()
{
    SettingsMap map;
    for (int i = 0; i < 149; ++i) {
        const QString key = QStringLiteral("area.setting%1").arg(i);
        if (i % 3 == 0)
            map.emplace(key, JSONValue(i % 2 == 0));
        else if (i % 3 == 1)
            map.emplace(key, JSONValue(i * 1.25));
        else
            map.emplace(key, JSONValue(QStringLiteral("value-%1").arg(i)));
    }
    return map;
}

// set() on the caller's thread until the merged snapshot has been written.
void changeAndPersist(benchmark::State& state, const std::shared_ptr<LocalSettingsAccessorType>& accessor)
{
    run(accessor->mergeSettings(snapshotOf149Keys()));
    auto written = std::make_shared<qint64>(0);
    auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
    run(setting->attachPersistence(
        [accessor, written](QString key, JSONValue value, std::stop_token token) -> QCoro::Task<void> {
            SettingsMap updates;
            updates.emplace(std::move(key), std::move(value));
            co_await accessor->mergeSettings(std::move(updates), token);
            ++*written;
        }));
    qint64 value = 0;
    for (auto _ : state) {
        run(setting->set(++value));
        pumpUntil([&] { return *written == value; });
    }
    state.counters["keys"] = static_cast<double>(run(accessor->loadSettings()).size());
}

void BM_SettingChangePersistedToDatabase150Keys(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    run(database->openDatabase(DatabaseKit::DatabaseConfiguration{
        QStringLiteral("app"), dir.path(), {DatabaseKit::recordType<SettingsSnapshotRecord>()}, {}, false}));
    auto storage = std::make_shared<LocalSettingsStorage>(
        [database](QString) -> QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseManager>> {
            std::shared_ptr<DatabaseKit::DatabaseManager> manager = database;
            co_return manager;
        },
        QStringLiteral("bench-user"));
    changeAndPersist(state, std::make_shared<LocalSettingsAccessor>(storage));
}
BENCHMARK(BM_SettingChangePersistedToDatabase150Keys)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SettingChangeMergedInMemory150Keys(benchmark::State& state)
{
    changeAndPersist(state, std::make_shared<LocalSettingsAccessor>(std::make_shared<MemoryStorage>()));
}
BENCHMARK(BM_SettingChangeMergedInMemory150Keys)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
