// Home view model on a large history: select-all through every page of an in-memory timeline,
// and the selection reads that bindings repeat on every change with everything selected.
#include "HomeFlow/home_view_model.h"
#include "HomeFlow/testing/home_service_doubles.h"
#include "HomeFlow/testing/home_session_generator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace HomeFlow;

// The generated history in timeline order, answered page by page without any search.
class InMemoryTimeline final : public HomeTimelineServiceType
{
public:
    explicit InMemoryTimeline(const testing::GeneratedHistory& history)
    {
        for (const auto& s : history.dictation)
            entries.push_back({s.startedAt().toMSecsSinceEpoch(), &s, nullptr});
        for (const auto& s : history.listening)
            entries.push_back({s.startedAt().toMSecsSinceEpoch(), nullptr, &s});
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.msecs > b.msecs; });
    }

    QCoro::Task<HomeTimelinePage> fetchTimeline(std::int64_t limit, std::int64_t offset) override
    {
        co_return page(limit, offset);
    }
    QCoro::Task<HomeTimelinePage> fetchFilteredTimeline(QString, HomeHistoryFilter, std::int64_t limit,
                                                        std::int64_t offset) override
    {
        co_return page(limit, offset);
    }
    QCoro::Task<HomeTimelineItemIds> timelineItemIds(QDateTime, QDateTime) override { co_return HomeTimelineItemIds{}; }
    QCoro::Task<void> deleteDictationSession(QUuid) override { co_return; }
    QCoro::Task<void> deleteTTSSession(QUuid, QString) override { co_return; }
    QCoro::Task<HomeDictationSession> retryTranscript(QUuid) override
    {
        throw HomeServiceError::retryFailed(QStringLiteral("not here"));
        co_return *entries.front().dictation;
    }

private:
    struct Entry
    {
        qint64 msecs;
        const HomeDictationSession* dictation;
        const HomeTTSSession* listening;
    };

    HomeTimelinePage page(std::int64_t limit, std::int64_t offset) const
    {
        HomeTimelinePage result;
        const auto begin = std::min<std::size_t>(std::size_t(offset), entries.size());
        const auto end = std::min<std::size_t>(begin + std::size_t(limit), entries.size());
        for (std::size_t i = begin; i < end; ++i) {
            if (entries[i].dictation)
                result.dictationSessions.append(*entries[i].dictation);
            else
                result.ttsSessions.append(*entries[i].listening);
        }
        result.scannedCount = std::int64_t(end - begin);
        result.hasMore = result.scannedCount == limit;
        return result;
    }

    std::vector<Entry> entries;
};

const testing::GeneratedHistory& history()
{
    static const testing::GeneratedHistory generated = testing::generateHomeHistory();
    return generated;
}

template<typename Done>
void pumpUntil(Done&& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::unique_ptr<HomeViewModel> makeViewModel(const std::shared_ptr<InMemoryTimeline>& timeline)
{
    auto defaults = std::make_shared<testing::FakeHomeUserDefaults>();
    auto vm = std::make_unique<HomeViewModel>(timeline, defaults, ShortcutsKit::ShortcutSetting{},
                                              ShortcutsKit::ShortcutSetting{}, ShortcutsKit::ShortcutSetting{}, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, false);
    bool loaded = false;
    auto first = [](HomeViewModel* model, bool* done) -> QCoro::Task<void> {
        co_await model->loadSessions(false, false);
        *done = true;
    };
    first(vm.get(), &loaded);
    pumpUntil([&] { return loaded; });
    return vm;
}

void selectAll(HomeViewModel& vm)
{
    vm.enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    vm.toggleSelectAll();
    pumpUntil([&] { return !vm.isSelectingAll(); });
}

// From the first page shown to all 1,000 pages loaded, the list built and every row ticked.
void BM_SelectAllOverAThousandPages(benchmark::State& state)
{
    auto timeline = std::make_shared<InMemoryTimeline>(history());
    for (auto _ : state) {
        state.PauseTiming();
        auto vm = makeViewModel(timeline);
        state.ResumeTiming();
        selectAll(*vm);
        state.PauseTiming();
        if (vm->selectedItemIds().size() != 100000 || !vm->isAllSelected())
            state.SkipWithError("select-all did not select every session");
        vm.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAllOverAThousandPages)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Selected
{
    std::shared_ptr<InMemoryTimeline> timeline = std::make_shared<InMemoryTimeline>(history());
    std::unique_ptr<HomeViewModel> vm = makeViewModel(timeline);
    QString dayKey;
    QString someId;

    Selected()
    {
        selectAll(*vm);
        dayKey = vm->groupSelectableIdSets().begin().key();
        someId = *vm->selectedItemIds().begin();
    }
};

Selected& selected()
{
    static Selected s;
    return s;
}

void BM_IsAllSelected(benchmark::State& state)
{
    HomeViewModel& vm = *selected().vm;
    for (auto _ : state)
        benchmark::DoNotOptimize(vm.isAllSelected());
}
BENCHMARK(BM_IsAllSelected);

void BM_SelectedIdsInFilter(benchmark::State& state)
{
    HomeViewModel& vm = *selected().vm;
    for (auto _ : state) {
        const QSet<QString> ids = vm.selectedIdsInFilter();
        benchmark::DoNotOptimize(ids.size());
    }
}
BENCHMARK(BM_SelectedIdsInFilter);

void BM_IsGroupFullySelected(benchmark::State& state)
{
    HomeViewModel& vm = *selected().vm;
    const QString day = selected().dayKey;
    for (auto _ : state)
        benchmark::DoNotOptimize(vm.isGroupFullySelected(day));
}
BENCHMARK(BM_IsGroupFullySelected);

// One tick changes, then the page re-reads the three.
void BM_ToggleThenReadAll(benchmark::State& state)
{
    HomeViewModel& vm = *selected().vm;
    const QString id = selected().someId;
    const QString day = selected().dayKey;
    for (auto _ : state) {
        vm.toggleSelection(id);
        benchmark::DoNotOptimize(vm.isAllSelected());
        benchmark::DoNotOptimize(vm.selectedIdsInFilter().size());
        benchmark::DoNotOptimize(vm.isGroupFullySelected(day));
    }
}
BENCHMARK(BM_ToggleThenReadAll)->Unit(benchmark::kMicrosecond);

} // namespace
