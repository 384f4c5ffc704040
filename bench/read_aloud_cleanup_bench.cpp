// Clean-up of a selection read over the accessibility bus: markup, reference marks, entities and
// runs of white space in a mebibyte of text (512 Ki UTF-16 units).
#include "ReadAloud/accessibility_text_extractor.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CleanUpAMebibyte(benchmark::State& state)
{
    QString text;
    const QString line = QStringLiteral("Some <b>bold</b> words [3] and it&#39;s   spaced \t out.\r\n");
    while (text.size() < 512 * 1024)
        text += line;
    for (auto _ : state) {
        auto content = vorela::readaloud::AccessibilityTextExtractor::contentFrom(text);
        benchmark::DoNotOptimize(content);
    }
    state.counters["KiB"] = double(text.size()) * 2 / 1024;
}
BENCHMARK(BM_CleanUpAMebibyte)->Unit(benchmark::kMillisecond);

} // namespace
