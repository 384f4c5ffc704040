// The settings pages on screen, on the desktop's display when there is one (scripts/bench runs it
// on the headless desktop), offscreen otherwise, over a real settings model:
//   navigate_to_settings: navigate() from the empty home page to the settings page (the menu-bar
//     picker's four live miniatures included) -> the first frame swapped after it.
//   picker_keystroke: a key typed into the open spoken-languages picker's search -> the first
//     frame swapped with the list rebuilt for the new query.
//   language_toggle: a click on a language in the picker -> the stored per-user value read back
//     with that language added or removed.
#include "latencies.h"
#include "main_shell_bench.h"

#include "MainShell/main_content_view_model.h"
#include "MainShell/main_shell.h"
#include "SettingsPages/settings_pages.h"

#include "SettingsPages/tests/settings_view_model_fixture.h"

#include "Foundation/paths.h"
#include "bench_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using namespace vorela;
using namespace vorela::settings_pages;
using namespace vorela::settings_pages::testing;

// The model's services of its tests, with the per-user settings under a temporary root.
struct SettingsServices
{
    SettingsServices()
    {
        bench::runSync(standIns.observer->interactor->dictation()->selectedLanguageCodes->set({"de", "fr"}));
    }
    SettingsViewModel* makeModel(QObject* parent) { return new SettingsViewModel(standIns.modelServices(), parent); }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    SettingsModelStandIns standIns;
};

// The time of the next frame the window swaps, from the render thread.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow& window)
    {
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &m_context,
            [this] {
            if (m_swapped != 0)
                return;
            m_swapped = bench::steadyNowNs();
            // Wakes the main thread's wait, which nothing else might for half a second.
            QMetaObject::invokeMethod(
                &m_context, [] {}, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    void arm() { m_swapped = 0; }
    // Milliseconds from `start` to the frame, or -1 when none came.
    double since(std::int64_t start)
    {
        if (!bench::runUntil([this] { return m_swapped != 0; }, 5s))
            return -1;
        return double(m_swapped - start) / 1e6;
    }

private:
    QObject m_context;
    std::atomic<std::int64_t> m_swapped{0};
};

void BM_SettingsPages_navigate_to_settings(benchmark::State& state)
{
    SettingsServices services;
    MainShell::Dependencies dependencies;
    dependencies.analytics = services.standIns.analytics;
    dependencies.window = bench::windowWithoutStoredFrame;
    // Made once for the window's content model, as the signed-in application does.
    dependencies.slots.settings = [&services](const MainContentContext& context) -> QQuickItem* {
        auto* model = context.viewModel.findChild<SettingsViewModel*>(QString(), Qt::FindDirectChildrenOnly);
        if (!model)
            model = services.makeModel(&context.viewModel);
        return createSettingsPage(context.engine, context.parent, *model);
    };
    std::shared_ptr<MainShell> shell = MainShell::make(std::move(dependencies));
    shell->start(false);
    QQuickWindow* window = shell->windowController()->window();
    if (!window) {
        state.SkipWithError("no main window");
        return;
    }
    FrameClock frames(*window);
    bench::runUntil([] { return false; }, 300ms);
    // One visit first: the page's QML types load then, once per process.
    shell->navigation().navigate(AppRoute::settings);
    bench::runUntil([] { return false; }, 300ms);
    bench::Latencies latencies;
    for (auto _ : state) {
        state.PauseTiming();
        shell->navigation().navigate(AppRoute::home);
        bench::runUntil([] { return false; }, 50ms);
        state.ResumeTiming();
        frames.arm();
        const std::int64_t start = bench::steadyNowNs();
        shell->navigation().navigate(AppRoute::settings);
        latencies.add(frames.since(start));
    }
    if (!findItem(window->contentItem(), QStringLiteral("menuBarDisplayGrid")))
        state.SkipWithError("the settings page was not shown");
    latencies.report(state, "first_frame_");
    window->close();
    bench::runUntil([] { return false; }, 100ms);
}
BENCHMARK(BM_SettingsPages_navigate_to_settings)->Iterations(40)->Unit(benchmark::kMillisecond);

// The spoken-languages row with its picker open, in a window of its own.
struct OpenPicker
{
    OpenPicker()
    {
        model = services.makeModel(&window);
        window.resize(760, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return;
        QQmlComponent* component = createSpokenLanguagesRowComponent(engine, &window, *model);
        row = qobject_cast<QQuickItem*>(component->create());
        if (!row)
            return;
        row->setParentItem(window.contentItem());
        row->setWidth(700);
        bench::runUntil([] { return false; }, 100ms);
        QQuickItem* add = findItem(window.contentItem(), QStringLiteral("spokenLanguagesAdd"));
        if (!add)
            return;
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                          add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
        bench::runUntil(
            [this] {
            QQuickItem* search = findItem(window.contentItem(), QStringLiteral("spokenLanguagesSearch"));
            return search && search->hasActiveFocus();
            },
            2s);
        bench::runUntil([] { return false; }, 100ms);
    }
    ~OpenPicker()
    {
        delete row;
        bench::runUntil([] { return false; }, 50ms);
    }
    QQuickItem* item(const char* name) { return findItem(window.contentItem(), QString::fromLatin1(name)); }
    bool isOpen() { return row && row->property("isPickerOpen").toBool() && item("spokenLanguagesSearch"); }

    SettingsServices services;
    QQuickWindow window;
    QQmlEngine engine;
    SettingsViewModel* model = nullptr;
    QQuickItem* row = nullptr;
};

void BM_SettingsPages_picker_keystroke(benchmark::State& state)
{
    OpenPicker picker;
    if (!picker.isOpen()) {
        state.SkipWithError("the picker did not open");
        return;
    }
    FrameClock frames(picker.window);
    QQuickItem* search = picker.item("spokenLanguagesSearch");
    // Types "ish" and takes it back, so every keystroke changes the query and the list.
    const Qt::Key keys[] = {Qt::Key_I, Qt::Key_S, Qt::Key_H, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
    bench::Latencies latencies;
    std::size_t next = 0;
    for (auto _ : state) {
        const QString before = search->property("text").toString();
        frames.arm();
        const std::int64_t start = bench::steadyNowNs();
        QTest::keyClick(&picker.window, keys[next++ % std::size(keys)]);
        latencies.add(frames.since(start));
        if (search->property("text").toString() == before) {
            state.SkipWithError("the keystroke did not reach the search field");
            break;
        }
    }
    latencies.report(state, "redrawn_");
}
BENCHMARK(BM_SettingsPages_picker_keystroke)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_SettingsPages_language_toggle(benchmark::State& state)
{
    OpenPicker picker;
    QQuickItem* english = picker.isOpen() ? picker.item("spokenLanguagesRow.en") : nullptr;
    if (!english) {
        state.SkipWithError("the picker did not open");
        return;
    }
    const QPoint at = english->mapToScene(QPointF(english->width() / 2, english->height() / 2)).toPoint();
    bench::Latencies latencies;
    for (auto _ : state) {
        const bool adding = !picker.services.standIns.storedCodes().contains(QStringLiteral("en"));
        const std::int64_t start = bench::steadyNowNs();
        QTest::mouseClick(&picker.window, Qt::LeftButton, Qt::NoModifier, at);
        const bool stored = bench::runUntil(
            [&] { return picker.services.standIns.storedCodes().contains(QStringLiteral("en")) == adding; }, 5s);
        latencies.add(stored ? double(bench::steadyNowNs() - start) / 1e6 : -1);
        if (!stored) {
            state.SkipWithError("the toggle was not stored");
            break;
        }
        state.PauseTiming();
        // Clicks closer together than a double click would count as one.
        bench::runUntil([] { return false; },
                        std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20));
        state.ResumeTiming();
    }
    latencies.report(state, "stored_");
}
BENCHMARK(BM_SettingsPages_language_toggle)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
