// A CSV import of 10,000 dictionary rows (about 390 KB): the read, decode and parse that run off
// the main thread, the view model's main-thread share (normalising, duplicate keys, identifiers,
// the optimistic list), the one storage write into a real per-user SQLite file, and all of it
// from the picked file to the stored rows.
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/database_accessor.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictionary_csv_file.h"
#include "Dictation/Adapters/dictation_dictionary_service_adapter.h"
#include "bench_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using DictationFlow::DictationDictionaryViewModel;
using DictationFlow::DictionaryEntry;

constexpr int rowCount = 10'000;

QByteArray importFileBytes()
{
    QByteArray bytes;
    for (int i = 0; i < rowCount; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        bytes += "term" + n + "-sample,Replacement " + n + " txt\n";
    }
    return bytes;
}

QString writeImportFile(const QTemporaryDir& dir)
{
    QFile file(dir.filePath(QStringLiteral("words.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(importFileBytes()) < 0 || !file.flush())
        std::abort();
    return file.fileName();
}

// Stores nothing and answers at once: the view model's own share alone.
class DiscardingDictionaryService final : public DictationFlow::DictationDictionaryServiceType
{
public:
    QCoro::Task<QList<DictionaryEntry>> loadEntries() override { co_return QList<DictionaryEntry>(); }
    QCoro::Task<void> addEntry(DictionaryEntry) override { co_return; }
    QCoro::Task<void> deleteEntry(QUuid) override { co_return; }
    QCoro::Task<void> updateEntry(DictionaryEntry) override { co_return; }
    QCoro::Task<void> importEntries(QList<DictionaryEntry> entries) override
    {
        benchmark::DoNotOptimize(entries.size());
        co_return;
    }
};

// The 95th percentile of the repetitions, beside the median.
double percentile95(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::shared_ptr<vorela::DatabaseAccessor> accessorIn(const QTemporaryDir& dir)
{
    auto users = std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>();
    const QString folder = dir.path();
    vorela::DatabaseAccessor::Opener opener =
        [folder](QString userId) -> QCoro::Task<vorela::DatabaseAccessor::DatabasePtr> {
        auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>(fdn::mainExecutor());
        DatabaseKit::DatabaseConfiguration configuration{vorela::appDatabaseName(), folder + QLatin1Char('/') + userId,
                                                         vorela::appRecordTypes(), vorela::appMigrations(), false};
        co_await manager->openDatabase(std::move(configuration));
        co_return manager;
    };
    return std::make_shared<vorela::DatabaseAccessor>(std::move(users), std::move(opener));
}

QList<DictionaryEntry> parsedEntries()
{
    QList<DictionaryEntry> entries;
    for (const auto& row : DictationFlow::DictionaryCSVFile::fromBytes(importFileBytes()).rows)
        entries.append(DictionaryEntry{QUuid::createUuid(), row.word, row.replacement});
    return entries;
}

// Open, fstat, read, strict UTF-8, parse and screen: what the import's worker thread does.
void BM_ReadAndParseImportFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeImportFile(dir);
    for (auto _ : state) {
        const auto contents = DictationFlow::DictionaryCSVFile::readBlocking(path);
        if (contents.rows.size() != rowCount)
            std::abort();
        benchmark::DoNotOptimize(contents.rows.data());
    }
    state.counters["bytes"] = double(importFileBytes().size());
}
BENCHMARK(BM_ReadAndParseImportFile)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

// The view model's main-thread share with a service that answers at once.
void BM_ImportRowsOnTheMainThread(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const auto rows = DictationFlow::DictionaryCSVFile::fromBytes(importFileBytes()).rows;
    for (auto _ : state) {
        DictationDictionaryViewModel model(std::make_shared<DiscardingDictionaryService>(), nullptr);
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(model.importRows(rows));
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        if (model.entries().size() != rowCount)
            std::abort();
    }
}
BENCHMARK(BM_ImportRowsOnTheMainThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

// The adapter's one write of 10,000 rows into a fresh per-user database.
void BM_StoreImportedEntries(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const QList<DictionaryEntry> entries = parsedEntries();
    for (auto _ : state) {
        QTemporaryDir dir;
        vorela::DictationDictionaryServiceAdapter adapter(accessorIn(dir));
        bench::runSync(adapter.loadEntries());
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(adapter.importEntries(entries));
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
    }
}
BENCHMARK(BM_StoreImportedEntries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

// From the picked file to the stored rows: read off the main thread, the view model, the write.
void BM_WholeImport(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    QTemporaryDir files;
    const QString path = writeImportFile(files);
    for (auto _ : state) {
        QTemporaryDir dir;
        DictationDictionaryViewModel model(std::make_shared<vorela::DictationDictionaryServiceAdapter>(accessorIn(dir)),
                                           nullptr);
        bench::runSync(model.loadEntries());
        const auto start = std::chrono::steady_clock::now();
        bench::runSync(model.importFile(path));
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        if (model.entries().size() != rowCount || model.bulkImportAlert())
            std::abort();
    }
}
BENCHMARK(BM_WholeImport)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

} // namespace
