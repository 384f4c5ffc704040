// Word diff of the suggestion card: two long texts past the token-pair cap (the fallback), and
// a table right at the cap, with the peak of heap bytes the diff holds.
#include "GrammarPolishKit/grammar_polish_diff.h"
#include "spoken_prose.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <atomic>
#include <cstddef>
#include <malloc.h>

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void noteAllocated(void* p)
{
    if (p == nullptr)
        return;
    const long long now = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed)
        + static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void noteFreed(void* p)
{
    if (p != nullptr)
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

// Every heap block of the program passes here: operator new and Qt's containers both call malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    void* p = __libc_malloc(size);
    noteAllocated(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* p = __libc_calloc(count, size);
    noteAllocated(p);
    return p;
}

void* realloc(void* p, std::size_t size)
{
    noteFreed(p);
    void* moved = __libc_realloc(p, size);
    noteAllocated(moved != nullptr ? moved : (size == 0 ? nullptr : p));
    return moved;
}

void free(void* p)
{
    noteFreed(p);
    __libc_free(p);
}
}

namespace {

// `words` words of prose, and a copy with every seventh word changed as a rewrite would. With
// `lettersOnly`, each word keeps only its letters and the text ends in a full stop: exactly
// 2 x `words` tokens.
std::pair<QString, QString> texts(int words, bool lettersOnly)
{
    QStringList prose;
    for (const QString& word : bench::spokenProse().split(' ')) {
        QString kept = word;
        if (lettersOnly)
            kept.removeIf([](QChar c) { return !c.isLetter(); });
        if (!kept.isEmpty())
            prose.append(kept);
    }
    QStringList source;
    QStringList rewrite;
    for (int k = 0; k < words; ++k) {
        const QString& word = prose[k % prose.size()];
        source.append(word);
        rewrite.append(k % 7 == 3 ? word.toUpper() + QStringLiteral("s") : word);
    }
    const QString end = lettersOnly ? QStringLiteral(".") : QString();
    return {source.join(' ') + end, rewrite.join(' ') + end};
}

void run(benchmark::State& state, const QString& source, const QString& suggestion)
{
    long long peak = 0;
    qsizetype segmentCount = 0;
    for (auto _ : state) {
        const long long before = liveBytes.load();
        peakBytes.store(before);
        auto segments = GrammarPolishKit::GrammarPolishDiff::segments(source, suggestion);
        benchmark::DoNotOptimize(segments);
        segmentCount = segments.size();
        peak = std::max(peak, peakBytes.load() - before);
    }
    state.counters["chars"] = double(source.size());
    state.counters["segments"] = double(segmentCount);
    state.counters["peak_heap_MB"] = double(peak) / (1024.0 * 1024.0);
}

// Two 5,000-word texts (about 10,300 tokens each): far past the cap, shown unmarked.
void BM_WordDiffPastCap(benchmark::State& state)
{
    const auto [source, suggestion] = texts(5000, false);
    run(state, source, suggestion);
}
BENCHMARK(BM_WordDiffPastCap)->Unit(benchmark::kMillisecond);

// 1,000 tokens on each side: the largest table that is still filled.
void BM_WordDiffAtCap(benchmark::State& state)
{
    const auto [source, suggestion] = texts(500, true);
    run(state, source, suggestion);
}
BENCHMARK(BM_WordDiffAtCap)->Unit(benchmark::kMillisecond);

} // namespace
