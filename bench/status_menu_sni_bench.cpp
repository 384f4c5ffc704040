// The status menu as a tray host opens it over the session bus: AboutToShow (the menu rebuilt
// from the model, a 40-voice submenu included) and the GetLayout that follows, with the test
// watcher in its own process. Runs inside scripts/headless-desktop.
#include "bench_run.h"

#include "StatusBar/status_bar_controller.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace vorela::statusbar;

MenuBarServices benchServices()
{
    MenuBarServices s;
    s.accessGranted = [] { return true; };
    s.isAuthenticated = [] { return true; };
    s.voiceSections = [](const QString&, std::optional<double>) {
        using Kind = vorela::readaloud::MenuBarVoiceMenuSection::Kind;
        std::vector<vorela::readaloud::MenuBarVoiceMenuSection> sections{
            {Kind::language, QStringLiteral("English"), {}}};
        for (int i = 0; i < 40; ++i)
            sections[0].items.push_back({QStringLiteral("voice-%1").arg(i), QStringLiteral("Voice %1").arg(i),
                                         QStringLiteral("United Kingdom"), false});
        return sections;
    };
    return s;
}

vorela::statusbar::testing::SniHostProbe* host = nullptr;
QString menuPath;

void BM_SniAboutToShowAndGetLayout(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(host->openMenu(menuPath));
}
BENCHMARK(BM_SniAboutToShowAndGetLayout)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    vorela::statusbar::testing::SniHostProbe probe;
    if (!probe.start(QStringLiteral(VORELA_SNI_WATCHER))) {
        std::fprintf(stderr, "the test watcher did not start: run inside scripts/headless-desktop\n");
        return 1;
    }
    StatusBarController controller(StatusBarController::Dependencies{benchServices(), {}});
    if (!probe.waitForItem(std::chrono::seconds(10))) {
        std::fprintf(stderr, "the item did not register with the watcher\n");
        return 1;
    }
    probe.busyWait = true;
    host = &probe;
    menuPath = probe.menuPath();
    return bench::runBenchmarks(argc, argv);
}
