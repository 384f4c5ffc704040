// The word highlight's mapping engines on a recognised window: 2,000 pool words in lines of 12,
// the selection 60 words of one message in the lower half, repeated words elsewhere.
#include "OverlayHighlightKit/native_selection_engine.h"
#include "OverlayHighlightKit/selection_region_mapping.h"

#include "word_highlight_vocabulary.h"

#include <benchmark/benchmark.h>

namespace {

using namespace OverlayHighlightKit;

const QStringList& vocabulary = bench::wordHighlightVocabulary();

SelectionMappingInput window()
{
    SelectionMappingInput input;
    input.clipRect = QRectF(0, 0, 1400, 3400);
    for (qint64 i = 0; i < 2000; ++i) {
        const QString word = vocabulary[static_cast<qsizetype>((i * 7 + i / 12) % vocabulary.size())];
        input.pool.push_back({i, word, word, QRectF(20 + 100.0 * double(i % 12), 20 + 20.0 * double(i / 12), 90, 16)});
    }
    QStringList selection;
    for (qint64 i = 1400; i < 1460; ++i)
        selection.append(input.pool[static_cast<size_t>(i)].originalText);
    input.selectionText = selection.join(u' ');
    return input;
}

void regionMapping(benchmark::State& state)
{
    const SelectionMappingInput input = window();
    for (auto _ : state) {
        SelectionMappingResult result = SelectionReplayEngine::map(input);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(regionMapping)->Unit(benchmark::kMillisecond);

void nativeMapping(benchmark::State& state)
{
    const SelectionMappingInput input = window();
    std::vector<NativeSelectionPoolWord> pool;
    for (const auto& word : input.pool)
        pool.push_back({word.sourceIndex, word.text, word.originalText, word.bounds});
    for (auto _ : state) {
        NativeSelectionMappingResult result = NativeSelectionEngine::map(input.selectionText, pool, std::nullopt,
                                                                         input.clipRect);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(nativeMapping)->Unit(benchmark::kMillisecond);

} // namespace
