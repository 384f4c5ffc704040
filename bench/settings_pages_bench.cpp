// The spoken-languages row: packing its chips under the two-line cap, and the picker's search.
#include "SettingsPages/capped_flow_layout.h"

#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vorela::settings_pages;

namespace {

void packChips(benchmark::State& state)
{
    const int chips = static_cast<int>(state.range(0));
    std::vector<QSizeF> sizes;
    for (int i = 0; i < chips; ++i)
        sizes.emplace_back(50 + (i * 7) % 40, 24);
    sizes.emplace_back(36, 24); // the badge
    sizes.emplace_back(60, 24); // the add button
    const CappedFlowPacking::Parameters parameters{8, 8, CappedFlowPacking::Alignment::leadingWhenWrapped, 2, 2, true};
    for (auto _ : state) {
        auto result = CappedFlowPacking::pack(parameters, sizes, 320);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(packChips)->Arg(12)->Arg(200)->Unit(benchmark::kMicrosecond);

void searchCatalogue(benchmark::State& state)
{
    const QString query = QStringLiteral("ish");
    DictationLanguageCatalog::allOptions();
    for (auto _ : state) {
        auto found = DictationLanguageCatalog::search(query);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(searchCatalogue)->Unit(benchmark::kMicrosecond);

} // namespace
