// The Dictionary page's search over 10,000 entries: one keystroke's filter pass as the word list
// runs it (the entries' search forms are made once per list; the search text's on every pass),
// with the rows it removes and inserts.
#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictionary_page_controller.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

namespace {

using DictationFlow::DictationDictionaryViewModel;
using DictationFlow::DictionaryEntry;

class ListedEntries final : public DictationFlow::DictationDictionaryServiceType
{
public:
    QCoro::Task<QList<DictionaryEntry>> loadEntries() override
    {
        QList<DictionaryEntry> entries;
        for (int i = 0; i < 10'000; ++i) {
            const QString n = QString::number(i).rightJustified(5, u'0');
            entries.append({QUuid::createUuid(), QStringLiteral("Caf\u00E9 term ") + n,
                            i % 2 ? std::optional(QStringLiteral("Replacement ") + n) : std::nullopt});
        }
        co_return entries;
    }
    QCoro::Task<void> addEntry(DictionaryEntry) override { co_return; }
    QCoro::Task<void> deleteEntry(QUuid) override { co_return; }
    QCoro::Task<void> updateEntry(DictionaryEntry) override { co_return; }
    QCoro::Task<void> importEntries(QList<DictionaryEntry>) override { co_return; }
};

class NoAnalytics final : public DictationFlow::DictationAnalyticsService
{
public:
    void track(const DictationFlow::DictationAnalyticsEvent&) override {}
};

// Alternates two queries that both match a few entries, so every pass filters and changes rows.
void BM_DictionarySearchKeystroke(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    DictationDictionaryViewModel model(std::make_shared<ListedEntries>(), std::make_shared<NoAnalytics>());
    bench::runSync(model.loadEntries());
    DictationFlow::DictionaryEntryListModel list;
    list.setViewModel(&model);
    const QString queries[] = {QStringLiteral("CAFE\u0301 TERM 0999"), QStringLiteral("replacement 0123")};
    int i = 0;
    for (auto _ : state) {
        model.setSearchText(queries[i++ % 2]);
        benchmark::DoNotOptimize(list.rowCount());
    }
}
BENCHMARK(BM_DictionarySearchKeystroke)->Unit(benchmark::kMicrosecond);

// Alternates every entry and every other one: the worst keystroke for the rows' changes, 5,000
// single rows removed or inserted, as many steps as the list can take.
void BM_DictionarySearchEveryOtherRow(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    DictationDictionaryViewModel model(std::make_shared<ListedEntries>(), std::make_shared<NoAnalytics>());
    bench::runSync(model.loadEntries());
    DictationFlow::DictionaryEntryListModel list;
    list.setViewModel(&model);
    const QString queries[] = {QString(), QStringLiteral("replacement")};
    int i = 0;
    for (auto _ : state) {
        model.setSearchText(queries[i++ % 2]);
        benchmark::DoNotOptimize(list.rowCount());
    }
}
BENCHMARK(BM_DictionarySearchEveryOtherRow)->Unit(benchmark::kMicrosecond);

} // namespace
