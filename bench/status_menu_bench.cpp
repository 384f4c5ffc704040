// The status menu's opening: the whole rebuild from the model (a 40-voice submenu included), then
// the menu shown and painted, and hidden again. The first opening is timed on its own.
#include "bench_run.h"

#include "StatusBar/status_menu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace vorela::statusbar;

MenuBarServices benchServices()
{
    MenuBarServices s;
    s.accessGranted = [] { return true; };
    s.isAuthenticated = [] { return true; };
    s.audioState = [] { return MenuAudioState::playing; };
    s.currentRate = [] { return 1.05f; };
    s.currentVoiceId = [] { return QStringLiteral("voice-0"); };
    s.microphones = [] {
        return std::optional<MenuMicrophones>(
            MenuMicrophones{{{QStringLiteral("usb"), QStringLiteral("USB microphone")},
                             {QStringLiteral("int"), QStringLiteral("Internal microphone")}},
                            QStringLiteral("usb")});
    };
    s.voiceSections = [](const QString&, std::optional<double>) {
        using Kind = vorela::readaloud::MenuBarVoiceMenuSection::Kind;
        std::vector<vorela::readaloud::MenuBarVoiceMenuSection> sections{
            {Kind::selected, {}, {{QStringLiteral("voice-0"), QStringLiteral("Voice 0"), QStringLiteral("US"), true}}},
            {Kind::featured, {}, {}},
            {Kind::language, QStringLiteral("English"), {}}};
        for (int i = 1; i < 40; ++i) {
            auto& target = i < 6 ? sections[1] : sections[2];
            target.items.push_back({QStringLiteral("voice-%1").arg(i), QStringLiteral("Voice %1").arg(i),
                                    QStringLiteral("United Kingdom"), i % 2 == 0});
        }
        return sections;
    };
    return s;
}

void openAndPaint(StatusMenu& menu)
{
    menu.rebuild();
    QMenu& m = menu.menu();
    m.popup(QPoint(100, 30));
    QCoreApplication::processEvents();
    m.repaint();
    benchmark::DoNotOptimize(m.grab());
    m.hide();
}

void BM_StatusMenuOpenToPainted(benchmark::State& state)
{
    MenuBarViewModel model(benchServices());
    StatusMenu menu(model);
    for (auto _ : state)
        openAndPaint(menu);
}
BENCHMARK(BM_StatusMenuOpenToPainted)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        MenuBarViewModel model(benchServices());
        StatusMenu menu(model);
        QElapsedTimer first;
        first.start();
        openAndPaint(menu);
        std::printf("first opening: %.2f ms\n", static_cast<double>(first.nsecsElapsed()) / 1e6);
        // The spread of later openings: median and 95th percentile of 200.
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            t.start();
            openAndPaint(menu);
            times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("openings: median %.2f ms, p95 %.2f ms\n", times[100], times[190]);
    }
    return bench::runBenchmarks(argc, argv);
}
