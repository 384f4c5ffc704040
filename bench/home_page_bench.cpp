// The Home page's history on screen: a flick from the top to the end of 2,000 loaded rows, one
// scroll step of 48 px a frame, on the desktop's display when there is one (scripts/bench runs it
// on the headless desktop), offscreen otherwise.
//   flick_2000_rows: each step's write of the scroll position -> the next swapped frame (rows
//   made, bound and drawn on the way, and the wait for the render loop to start that frame); p95
//   and median over the whole flick. frame_cost: the frame's own work, from the window starting
//   it (after animating) to its swap: what has to fit in one refresh for the flick not to drop
//   frames.
#include "latencies.h"

#include "HomeFlow/home_root_view.h"
#include "HomeFlow/home_view_model.h"
#include "HomeFlow/testing/fake_home_desktop_services.h"
#include "HomeFlow/testing/home_service_doubles.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include "on_the_display.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace {

using namespace HomeFlow;
using namespace HomeFlow::testing;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

std::shared_ptr<FakeHomeTimelineService> history(int count)
{
    auto timeline = std::make_shared<FakeHomeTimelineService>();
    const QDateTime newest(QDate(2025, 3, 20), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        const QDateTime at = newest.addSecs(-1800LL * i);
        if (i % 4 == 3) {
            timeline->ttsSessions.append(
                HomeTTSSession(QUuid::createUuid(), at, QStringLiteral("Listened text number %1.").arg(i)));
            continue;
        }
        HomeDictationSessionFields fields;
        fields.id = QUuid::createUuid();
        fields.startedAt = at;
        fields.transcriptionText = QStringLiteral("Dictation %1: ").arg(i)
            + QStringLiteral("a few words said aloud, ").repeated(1 + i % 9);
        fields.transcriptionState = HomeTranscriptionState::available;
        fields.insertionAppName = QStringLiteral("Editor");
        timeline->dictationSessions.append(HomeDictationSession(std::move(fields)));
    }
    return timeline;
}

void BM_HomeFlick2000Rows(benchmark::State& state)
{
    constexpr int rows = 2000;
    auto timeline = history(rows);
    HomeDesktop desktop;
    desktop.pasteboard = std::make_shared<FakePasteboard>();
    HomeViewModel viewModel(timeline, std::make_shared<FakeHomeUserDefaults>(), {}, {}, {}, nullptr, nullptr, nullptr,
                            nullptr, nullptr, false, desktop);
    // Every page loaded, as a user scrolling to the end would have them.
    bool loaded = false;
    fdn::spawn(fdn::mainExecutor(), [&]() -> QCoro::Task<void> {
        co_await viewModel.loadSessions(false, false);
        while (viewModel.hasMore())
            co_await viewModel.loadNextPage();
        loaded = true;
    });
    bench::runUntil([&] { return loaded; }, std::chrono::seconds(60));

    QQuickWindow window;
    window.resize(760, 900);
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> page(createHomeRootView(engine, viewModel, nullptr));
    if (!page) {
        state.SkipWithError("the page was not built");
        return;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();
    std::atomic<int> swaps{0};
    std::atomic<std::int64_t> frameStarted{0};
    std::atomic<std::int64_t> lastCostNs{0};
    QObject::connect(
        &window, &QQuickWindow::afterAnimating, &window, [&] { frameStarted = bench::steadyNowNs(); },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        lastCostNs = bench::steadyNowNs() - frameStarted.load();
        ++swaps;
        },
        Qt::DirectConnection);
    bench::runUntil([&] { return window.isExposed() && swaps.load() > 2; }, std::chrono::seconds(10));
    // The list is found in the item tree (it is no QObject child of the page).
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QLatin1String("historyList"))
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child))
                return found;
        }
        return nullptr;
    };
    QQuickItem* list = find(page.get());
    if (!list) {
        state.SkipWithError("no history list");
        return;
    }

    bench::Latencies frames;
    bench::Latencies costs;
    for (auto _ : state) {
        list->setProperty("contentY", list->property("originY").toDouble());
        bench::runUntil([] { return false; }, std::chrono::milliseconds(50));
        for (;;) {
            const double y = list->property("contentY").toDouble();
            const double end = list->property("contentHeight").toDouble() + list->property("originY").toDouble()
                - list->height();
            if (y >= end - 1)
                break;
            const int before = swaps.load();
            const std::int64_t start = bench::steadyNowNs();
            list->setProperty("contentY", std::min(end, y + 48));
            window.requestUpdate();
            bench::runUntil([&] { return swaps.load() > before; }, std::chrono::seconds(2));
            frames.add(double(bench::steadyNowNs() - start) / 1e6);
            costs.add(double(lastCostNs.load()) / 1e6);
        }
    }
    state.counters["rows"] = double(viewModel.rowKeys().size());
    state.counters["frames"] = double(frames.size());
    state.counters["frame_p50_ms"] = frames.percentile(0.50);
    state.counters["frame_p95_ms"] = frames.percentile(0.95);
    state.counters["frame_cost_p50_ms"] = costs.percentile(0.50);
    state.counters["frame_cost_p95_ms"] = costs.percentile(0.95);
}
BENCHMARK(BM_HomeFlick2000Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
