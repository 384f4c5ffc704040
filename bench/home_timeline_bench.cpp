// The Home history list rebuilt as the view model does after every change of its loaded
// sessions: grouping by day, the rows, and the set of selectable ids. A seeded history of
// 100,000 sessions; "next page" groups the loaded sessions plus 100 new ones whose texts were
// never derived, "select all" every session.
#include "HomeFlow/home_dictation_grouping_service.h"
#include "HomeFlow/home_list_items.h"
#include "HomeFlow/testing/home_session_generator.h"

#include <QSet>

#include <benchmark/benchmark.h>

namespace {

using namespace HomeFlow;

const testing::GeneratedHistory& history()
{
    static const testing::GeneratedHistory generated = testing::generateHomeHistory();
    return generated;
}

// The first `count` sessions of the history, newest first, as the pages load them.
testing::GeneratedHistory newest(qsizetype count)
{
    const auto& all = history();
    testing::GeneratedHistory out;
    qsizetype d = 0;
    qsizetype t = 0;
    while (d + t < count && (d < all.dictation.size() || t < all.listening.size())) {
        const bool takeDictation = t >= all.listening.size()
            || (d < all.dictation.size() && all.dictation[d].startedAt() >= all.listening[t].startedAt());
        if (takeDictation)
            out.dictation.append(all.dictation[d++]);
        else
            out.listening.append(all.listening[t++]);
    }
    return out;
}

// Copies with storage of their own: their texts are derived anew, as a fresh page's are.
testing::GeneratedHistory fresh(const testing::GeneratedHistory& sessions)
{
    testing::GeneratedHistory out;
    for (const auto& s : sessions.dictation)
        out.dictation.append(s.withTranscriptionState(s.transcriptionState()));
    for (const auto& s : sessions.listening)
        out.listening.append(HomeTTSSession(s.id(), s.startedAt(), s.text(), s.targetAppName(), s.targetAppBundleId()));
    return out;
}

struct Rebuilt
{
    QList<HomeListItem> items;
    HomeRowDisplay::Rows rows;
    QSet<QString> selectable;
};

// As the view model does it: the rows shown before are handed over, and what the new list
// replaces (the old items and ids) is freed.
Rebuilt rebuild(const HomeDictationGroupingService& grouping, const testing::GeneratedHistory& sessions,
                Rebuilt shown = {}, bool overShown = true)
{
    Rebuilt out;
    out.items = grouping.groupByDay(sessions.dictation, sessions.listening);
    bool changed = false;
    if (overShown)
        out.rows = HomeRowDisplay::makeRows(out.items, std::move(shown.rows.displays), changed);
    else
        out.rows = HomeRowDisplay::makeRows(out.items);
    benchmark::DoNotOptimize(changed);
    out.selectable.reserve(out.items.size());
    for (const auto& item : out.items) {
        if (item.kind() == HomeListItem::Kind::session || item.kind() == HomeListItem::Kind::ttsSession)
            out.selectable.insert(item.asSession() ? item.asSession()->id : item.asTTSSession()->id);
    }
    return out;
}

// A copy sharing nothing with `rebuilt`, as the view model's only copy of its list would be.
Rebuilt unshared(const Rebuilt& rebuilt)
{
    Rebuilt copy = rebuilt;
    copy.items.detach();
    copy.rows.keys.detach();
    copy.rows.displays.detach();
    copy.selectable.detach();
    return copy;
}

void runRebuilds(benchmark::State& state, qsizetype loaded, qsizetype added, bool overShown = true)
{
    const HomeDictationGroupingService grouping;
    testing::GeneratedHistory base = newest(loaded);
    const Rebuilt before = rebuild(grouping, base); // the loaded ones have been shown before
    const testing::GeneratedHistory page = newest(loaded + added);
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        testing::GeneratedHistory shown = base;
        testing::GeneratedHistory next;
        next.dictation = page.dictation.mid(base.dictation.size());
        next.listening = page.listening.mid(base.listening.size());
        next = fresh(next);
        shown.dictation.append(next.dictation);
        shown.listening.append(next.listening);
        Rebuilt previous = unshared(before);
        state.ResumeTiming();
        Rebuilt rebuilt = rebuild(grouping, shown, std::move(previous), overShown);
        state.PauseTiming();
        rows = rebuilt.rows.keys.size();
        benchmark::DoNotOptimize(rebuilt.selectable.size());
        rebuilt = {}; // the view model keeps it: freed outside the measure
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_HomeListRebuildFirstPage(benchmark::State& state)
{
    runRebuilds(state, 0, 100);
}
BENCHMARK(BM_HomeListRebuildFirstPage)->Unit(benchmark::kMillisecond);

void BM_HomeListRebuildNextPageOf10000(benchmark::State& state)
{
    runRebuilds(state, 10'000, 100);
}
BENCHMARK(BM_HomeListRebuildNextPageOf10000)->Unit(benchmark::kMillisecond);

// The same with every row made anew and the shown ones freed, for comparison.
void BM_HomeListRebuildNextPageOf10000FreshRows(benchmark::State& state)
{
    runRebuilds(state, 10'000, 100, false);
}
BENCHMARK(BM_HomeListRebuildNextPageOf10000FreshRows)->Unit(benchmark::kMillisecond);

void BM_HomeListRebuildSelectAll100000(benchmark::State& state)
{
    runRebuilds(state, 99'900, 100);
}
BENCHMARK(BM_HomeListRebuildSelectAll100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every text derived for the first time: the first rebuild after the whole history arrives.
void BM_HomeListRebuild100000Underived(benchmark::State& state)
{
    runRebuilds(state, 0, 100'000);
}
BENCHMARK(BM_HomeListRebuild100000Underived)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

namespace {

// The three steps alone, every text derived before.
void BM_HomeStepsOf10000(benchmark::State& state)
{
    const HomeDictationGroupingService grouping;
    const auto sessions = newest(10'100);
    const auto items = grouping.groupByDay(sessions.dictation, sessions.listening);
    benchmark::DoNotOptimize(HomeRowDisplay::makeRows(items));
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(grouping.groupByDay(sessions.dictation, sessions.listening));
            break;
        case 1:
            benchmark::DoNotOptimize(HomeRowDisplay::makeRows(items));
            break;
        case 3: {
            state.PauseTiming();
            auto shown = HomeRowDisplay::makeRows(items).displays;
            state.ResumeTiming();
            bool changed = false;
            auto rows = HomeRowDisplay::makeRows(items, std::move(shown), changed);
            state.PauseTiming();
            rows = {};
            state.ResumeTiming();
            break;
        }
        default: {
            QSet<QString> ids;
            ids.reserve(items.size());
            for (const auto& item : items) {
                if (const auto* s = item.asSession())
                    ids.insert(s->id);
                else if (const auto* t = item.asTTSSession())
                    ids.insert(t->id);
            }
            benchmark::DoNotOptimize(ids.size());
        }
        }
    }
}
BENCHMARK(BM_HomeStepsOf10000)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
