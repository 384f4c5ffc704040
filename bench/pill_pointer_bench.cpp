// One pointer move anywhere on the desktop as the shown pill panel sees it: the hit test of the
// pill's interactive area and the click-through decision. It runs for every move, so it must stay
// well under a microsecond and allocate nothing. Offscreen; moves alternate between the body, the
// tooltip band and the desktop beside the panel.
#include "DictationFlow/dictation_pill_panel.h"
#include "AppUI/testing/panel_forms.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

namespace {

std::atomic<long> allocations{0};

} // namespace

// Every allocation of the program passes here: operator new and Qt's containers both call malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

namespace {

using namespace DictationFlow;

void BM_PillPointerMove(benchmark::State& state)
{
    Platform::Pointer::FakePointerMonitor pointer;
    DictationPillPanel panel(pointer, AppUI::testing::x11PanelForms());
    panel.setScreenSource([] { return PillScreens{}; });
    panel.setFrameOrigin({400, 600});
    panel.setCurrentTooltip(DictationTooltip::noSpeech());
    panel.show();
    const QPointF moves[] = {{600, 689}, {420, 640}, {300, 300}, {640, 680}};
    std::size_t next = 0;
    // The counter must see an allocation of Qt's own containers, or its zero below means nothing.
    const long probe = allocations.load();
    benchmark::DoNotOptimize(QString(64, QLatin1Char('x')));
    if (allocations.load() == probe) {
        state.SkipWithError("allocations are not counted");
        return;
    }
    const long before = allocations.load();
    for (auto _ : state) {
        const PillPassthrough decision = panel.passthroughDecision(moves[next]);
        benchmark::DoNotOptimize(decision);
        next = (next + 1) % std::size(moves);
    }
    const long made = allocations.load() - before;
    state.counters["allocations"] = double(made);
    if (made != 0)
        state.SkipWithError("the pointer path allocated");
}
BENCHMARK(BM_PillPointerMove)->Unit(benchmark::kNanosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
