// The grammar polish overlay on screen, in its floating panels. On the desktop's display when
// there is one (scripts/bench runs it on the headless desktop), offscreen otherwise.
//   card_first_creation: a new card panel made, loaded and shown -> its first swapped frame.
//   card_beside_its_chevron: as the controller opens it: the overlay's chevron on screen first
//     (a new overlay factory each round, so a new shared engine), then the card made, loaded and
//     shown -> its first swapped frame. Run alone for the first round's figure.
//   card_write_to_frame: the hidden card opened (presentation and suggestion written, shown)
//     -> the first frame synchronised after the write.
//   inline_diff_8000: the runs of an 8,000-unit rewrite into a document and its layout at 516 px;
//     memo_hit: the same call again. The engine's word diff gives up past a million token pairs
//     (an 8,000-unit text has ~2,300 tokens), so the rewrite shows as one unmarked run;
//   inline_runs_into_document: 2,360 alternating runs of 8,000 units into a document and its
//     layout at 516 px, the worst a marked rewrite can ask of the document.
//   chevron_morph_frame: the chevron's progress written at 60 Hz; beforeSynchronizing ->
//     frameSwapped of every frame.
#include "AppUI/testing/panel_forms.h"
#include "latencies.h"

#include "GrammarPolish/grammar_polish_inline_diff.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "on_the_display.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTextDocument>
#include <QTimer>

#include <QQmlEngine>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using namespace vorela::grammarpolish;
using namespace std::chrono_literals;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

// Frame events as the render thread reports them, read on the main thread.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow& window)
    {
        m_connections =
            {
                QObject::connect(
                    &window, &QQuickWindow::beforeSynchronizing, &window,
                    [this] {
            const std::lock_guard lock(m_mutex);
            m_syncStart = bench::steadyNowNs();
            ++m_syncs;
                    },
                    Qt::DirectConnection),
                QObject::connect(
                    &window, &QQuickWindow::frameSwapped, &window,
                    [this] {
            const std::lock_guard lock(m_mutex);
            const std::int64_t now = bench::steadyNowNs();
            ++m_swaps;
            if (m_syncs > m_syncsAtMark && m_firstSwapAfterMark == 0)
                m_firstSwapAfterMark = now;
            if (m_recordFrames && m_syncStart != 0)
                m_frames.push_back(double(now - m_syncStart) / 1e6);
                    },
                    Qt::DirectConnection),
        };
    }
    ~FrameClock()
    {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }
    void mark()
    {
        const std::lock_guard lock(m_mutex);
        m_syncsAtMark = m_syncs;
        m_firstSwapAfterMark = 0;
    }
    std::int64_t firstSwapAfterMark() const
    {
        const std::lock_guard lock(m_mutex);
        return m_firstSwapAfterMark;
    }
    long swaps() const
    {
        const std::lock_guard lock(m_mutex);
        return m_swaps;
    }
    void recordFrames(bool on)
    {
        const std::lock_guard lock(m_mutex);
        m_recordFrames = on;
        m_syncStart = 0;
    }
    std::vector<double> takeFrames()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_frames, {});
    }

private:
    mutable std::mutex m_mutex;
    std::int64_t m_syncStart = 0;
    long m_syncs = 0;
    long m_syncsAtMark = 0;
    long m_swaps = 0;
    std::int64_t m_firstSwapAfterMark = 0;
    bool m_recordFrames = false;
    std::vector<double> m_frames;
    std::vector<QMetaObject::Connection> m_connections;
};

bool settle(const FrameClock& frames, std::chrono::milliseconds quiet)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    long seen = frames.swaps();
    auto lastChange = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        bench::runUntil([] { return false; }, 10ms);
        if (frames.swaps() != seen) {
            seen = frames.swaps();
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange >= quiet) {
            return true;
        }
    }
    return false;
}

std::string platformLabel()
{
    return QGuiApplication::platformName().toStdString();
}

QString sentenceText(int units)
{
    const QString sentence = QStringLiteral("Teh quick brown fox jumpd over the lazy dog, and then it ran away. ");
    QString text;
    while (text.size() < units)
        text += sentence;
    return text.left(units);
}

QString rewritten(QString text)
{
    return text.replace(QStringLiteral("Teh"), QStringLiteral("The"))
        .replace(QStringLiteral("jumpd"), QStringLiteral("jumped"))
        .replace(QStringLiteral("then it ran"), QStringLiteral("it ran"));
}

void writeSuggestion(GrammarPolishOverlayViewModel& model)
{
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setSourceText(QStringLiteral("Teh meeting moved to thursday."));
    model.setSuggestionText(QStringLiteral("The meeting moved to Thursday."));
    model.setIsLoading(false);
}

// A card made by `make`, loaded and shown at (100, 100): ms to its first swapped frame; none
// when no frame came.
template<typename Make>
std::optional<double> cardToFirstFrame(GrammarPolishOverlayViewModel& model, Make make)
{
    const std::int64_t start = bench::steadyNowNs();
    std::unique_ptr<GrammarPolishPanel> panel = make();
    FrameClock frames(*panel);
    frames.mark();
    panel->resize(model.preferredCardSize().toSize());
    panel->setPosition(100, 100);
    panel->show();
    if (!bench::runUntil([&] { return frames.firstSwapAfterMark() != 0; }, 3s))
        return std::nullopt;
    return double(frames.firstSwapAfterMark() - start) / 1e6;
}

void BM_CardFirstCreation(benchmark::State& state)
{
    bench::Latencies latencies;
    for (auto _ : state) {
        GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
        writeSuggestion(model);
        const std::optional<double> ms = cardToFirstFrame(model, [&] {
            return std::make_unique<GrammarPolishPanel>(GrammarPolishSurface::card, model,
                                                        AppUI::testing::sharedPanelEngine());
        });
        if (!ms) {
            state.SkipWithError("no first frame");
            return;
        }
        latencies.add(*ms);
        state.SetIterationTime(*ms / 1e3);
    }
    latencies.report(state, "");
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_CardFirstCreation)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

void BM_CardBesideItsChevron(benchmark::State& state)
{
    bench::Latencies latencies;
    double first = -1;
    for (auto _ : state) {
        // An engine of its own each time: the first panel's build is timed cold.
        QQmlEngine engine;
        GrammarPolishOverlayFactory factory(AppUI::PanelForm::Services{nullptr, nullptr, nullptr, &engine});
        GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
        writeSuggestion(model);
        auto chevron = factory.makePanel(GrammarPolishSurface::chevron, model);
        FrameClock chevronFrames(*chevron);
        chevronFrames.mark();
        chevron->resize(24, 24);
        chevron->setPosition(60, 60);
        chevron->show();
        if (!bench::runUntil([&] { return chevronFrames.firstSwapAfterMark() != 0; }, 3s)) {
            state.SkipWithError("no chevron frame");
            return;
        }
        settle(chevronFrames, 100ms);
        const std::optional<double> ms = cardToFirstFrame(
            model, [&] { return factory.makePanel(GrammarPolishSurface::card, model); });
        if (!ms) {
            state.SkipWithError("no first frame");
            return;
        }
        if (first < 0)
            first = *ms;
        latencies.add(*ms);
        state.SetIterationTime(*ms / 1e3);
    }
    latencies.report(state, "");
    state.counters["first_ms"] = first;
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_CardBesideItsChevron)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

void BM_CardWriteToFrame(benchmark::State& state)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    GrammarPolishPanel panel(GrammarPolishSurface::card, model, AppUI::testing::sharedPanelEngine());
    panel.resize(model.preferredCardSize().toSize());
    panel.setPosition(100, 100);
    FrameClock frames(panel);
    panel.show();
    settle(frames, 300ms);
    bench::Latencies latencies;
    int round = 0;
    for (auto _ : state) {
        panel.hide();
        model.setPresentation(GrammarPolishPresentation::chevron);
        model.setSuggestionText(QString());
        settle(frames, 100ms);
        frames.mark();
        const std::int64_t start = bench::steadyNowNs();
        writeSuggestion(model);
        model.setHeader(QStringLiteral("Round %1").arg(++round));
        panel.resize(model.preferredCardSize().toSize());
        panel.show();
        if (!bench::runUntil([&] { return frames.firstSwapAfterMark() != 0; }, 2s)) {
            state.SkipWithError("no frame after the write");
            return;
        }
        const double ms = double(frames.firstSwapAfterMark() - start) / 1e6;
        latencies.add(ms);
        state.SetIterationTime(ms / 1e3);
    }
    latencies.report(state, "");
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_CardWriteToFrame)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

void BM_InlineDiff8000(benchmark::State& state)
{
    const QString source = sentenceText(8000);
    const QString revised = rewritten(source);
    const GrammarPolishInlineDiff::RunStyle style{QGuiApplication::font(), Qt::black, Qt::gray, Qt::darkGreen};
    bench::Latencies build;
    bench::Latencies hit;
    qsizetype runCount = 0;
    bool flip = false;
    for (auto _ : state) {
        // Another call in between, so each iteration misses the memo.
        flip = !flip;
        GrammarPolishInlineDiff::runs(source, revised, !flip);
        QElapsedTimer timer;
        timer.start();
        const QList<GrammarPolishInlineDiff::StyledRun> runs = GrammarPolishInlineDiff::runs(source, revised, flip);
        QTextDocument document;
        GrammarPolishInlineDiff::fill(document, runs, style);
        document.setTextWidth(516);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        const double ms = bench::millisecondsOf(timer);
        build.add(ms);
        state.SetIterationTime(ms / 1e3);
        runCount = runs.size();
        QElapsedTimer again;
        again.start();
        benchmark::DoNotOptimize(GrammarPolishInlineDiff::runs(source, revised, flip));
        hit.add(bench::millisecondsOf(again));
    }
    build.report(state, "");
    hit.report(state, "memo_hit_");
    state.counters["runs"] = double(runCount);
}
BENCHMARK(BM_InlineDiff8000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_InlineRunsIntoDocument(benchmark::State& state)
{
    using Kind = GrammarPolishDiffSegmentKind;
    const QString text = sentenceText(8000);
    QList<GrammarPolishInlineDiff::StyledRun> runs;
    const Kind kinds[] = {Kind::unchanged, Kind::deleted, Kind::unchanged, Kind::inserted};
    const qsizetype count = 2360;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype from = text.size() * i / count;
        const qsizetype to = text.size() * (i + 1) / count;
        runs.append({kinds[i % 4], text.mid(from, to - from)});
    }
    const GrammarPolishInlineDiff::RunStyle style{QGuiApplication::font(), Qt::black, Qt::gray, Qt::darkGreen};
    bench::Latencies build;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTextDocument document;
        GrammarPolishInlineDiff::fill(document, runs, style);
        document.setTextWidth(516);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
        const double ms = bench::millisecondsOf(timer);
        build.add(ms);
        state.SetIterationTime(ms / 1e3);
    }
    build.report(state, "");
    state.counters["runs"] = double(runs.size());
}
BENCHMARK(BM_InlineRunsIntoDocument)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_ChevronMorphFrame(benchmark::State& state)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setRailHeight(40);
    GrammarPolishPanel panel(GrammarPolishSurface::chevron, model, AppUI::testing::sharedPanelEngine());
    panel.resize(20, 40);
    panel.setPosition(60, 100);
    FrameClock frames(panel);
    panel.show();
    settle(frames, 300ms);
    QTimer writes;
    writes.setTimerType(Qt::PreciseTimer);
    writes.setSingleShot(true);
    int tick = 0;
    std::chrono::steady_clock::time_point started;
    QObject::connect(&writes, &QTimer::timeout, [&] {
        ++tick;
        model.setChevronMorphProgress(0.5 + 0.5 * std::sin(tick * 0.1));
        const auto due = started + std::chrono::microseconds(16667) * (tick + 1);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        writes.start(std::max(wait, 0ms));
    });
    bench::Latencies all;
    for (auto _ : state) {
        frames.recordFrames(true);
        tick = 0;
        started = std::chrono::steady_clock::now();
        writes.start(16ms);
        bench::runUntil([] { return false; }, 2s);
        writes.stop();
        frames.recordFrames(false);
        bench::Latencies run;
        for (const double ms : frames.takeFrames()) {
            run.add(ms);
            all.add(ms);
        }
        state.SetIterationTime(run.percentile(0.5) / 1e3);
    }
    all.report(state, "frame_");
    state.counters["frames"] = double(all.size());
    state.SetLabel(platformLabel());
}
BENCHMARK(BM_ChevronMorphFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace
