// The stop of a 10 s dictation: from stopRecording to its result, with the session row in a real
// SQLite file, chunk and recording files and the session log on disk, speech to text answering at
// once (the service double) and the insertion recorded. Each iteration records a fresh session
// (not timed) and times only the stop.
#include "Dictation/Manager/tests/kept_session_manager.h"
#include "vorela_ai_assistant/Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include "bench_support.h"
#include "latencies.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

using namespace vorela;
using namespace vorela::record_testing;

template<typename R>
std::optional<R> runFor(QCoro::Task<R> task, std::chrono::milliseconds timeout)
{
    auto out = std::make_shared<std::optional<R>>();
    auto done = std::make_shared<bool>(false);
    auto body = [out, done](QCoro::Task<R> inner) -> QCoro::Task<void> {
        try {
            out->emplace(co_await std::move(inner));
        } catch (...) {
        }
        *done = true;
    };
    body(std::move(task));
    bench::runUntil([&] { return *done; }, timeout);
    return *out;
}

QCoro::Task<bool> openDatabase(std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database, QString folder)
{
    // Built before the await: a braced temporary inside a co_await is destroyed twice.
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder, appRecordTypes(), appMigrations(),
                                                     false};
    co_await database->openDatabase(std::move(configuration));
    co_return true;
}

QCoro::Task<bool> startAndSignal(std::shared_ptr<ProcessedSTTSessionManager> manager)
{
    co_await manager->startRecording(false);
    co_return true;
}

void BM_StopRecordingOfATenSecondDictation(benchmark::State& state)
{
    QTemporaryDir dir;
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    const auto opened = runFor(openDatabase(database, dir.path()), std::chrono::seconds(10));
    if (!opened) {
        state.SkipWithError("the database did not open");
        return;
    }
    const manager_testing::KeptSessionStores stores{
        database, std::make_shared<DictationAudioFileStorage>(dir.filePath(QStringLiteral("DictationAudio"))),
        std::make_shared<DictationSessionLogStorage>(dir.filePath(QStringLiteral("DictationLogs")))};
    bench::Latencies latencies;
    std::int64_t inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto recorder = std::make_shared<FeedingAudioRecorder>();
        auto detector = std::make_shared<ScriptedDetector>();
        // Speech, then a confirmed silence, every 2 s: five segments cut while recording.
        detector->answer = [call = std::make_shared<int>(0)](const std::vector<float>&) {
            VADKit::VADProcessResult result;
            const int position = (*call)++ % 20;
            result.state = position < 15 ? VADKit::VADState::speech : VADKit::VADState::silence;
            result.shouldFlush = position == 15;
            return result;
        };
        auto manager = manager_testing::keptSessionManager(stores, recorder, detector, [&inserted] { ++inserted; });
        if (!runFor(startAndSignal(manager), std::chrono::seconds(5))) {
            state.SkipWithError("the recording did not start");
            break;
        }
        for (int i = 0; i < 100; ++i) {
            recorder->deliver(chunkAt(i));
            bench::runUntil([] { return false; }, std::chrono::milliseconds(0));
        }
        bench::runUntil([] { return false; }, std::chrono::milliseconds(50));
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const auto result = runFor(manager->stopRecording(), std::chrono::seconds(30));
        latencies.add(bench::millisecondsOf(timer));
        if (!result || !result->didInsertText) {
            state.SkipWithError("the stop gave no inserted text");
            break;
        }
        state.PauseTiming();
        bench::runUntil([] { return false; }, std::chrono::milliseconds(20));
        state.ResumeTiming();
    }
    latencies.report(state, "");
    state.counters["insertions"] = double(inserted);
}
BENCHMARK(BM_StopRecordingOfATenSecondDictation)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
