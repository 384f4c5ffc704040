// The permission guide's "Turn On" on the headless desktop's accessibility bus, with the
// application's own trust monitor, guide and gate wired as the program wires them: the desktop's
// accessibility switched off, the gate's request asks for the guide, and a pointer click on the
// card's "Turn On". Times from the click reaching the guide:
//   switch_ms: the bus announces IsEnabled on (a watcher of its own).
//   granted_ms: the gate's `granted`.
//   card_gone_ms: the card's window unmapped.
#include "latencies.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "PermissionAssistant/permission_assistant.h"

#include "Foundation/executor.h"
#include "Foundation/notification_center.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/child_process_launcher.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"

#include "on_the_display.h"

#include <QProcess>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using namespace vorela;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Where the server has the window (Qt's own geometry of an override-redirect window may lag).
QPoint serverOrigin(const QWindow& window)
{
    QPoint origin;
    const QString shell = xdotool(
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window.winId())});
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(u"X="))
            origin.setX(line.mid(2).toInt());
        else if (line.startsWith(u"Y="))
            origin.setY(line.mid(2).toInt());
    }
    return origin;
}

struct Wiring
{
    std::shared_ptr<Platform::Accessibility::DBusAccessibilityStatusWatcher> switchWatch =
        std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>();
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> monitor;
    fdn::NotificationCenter center;
    std::shared_ptr<PermissionAssistant> assistant;
    std::shared_ptr<AccessibilityPermissionGate> gate;
    fdn::NotificationToken closeWatch;
    fdn::NotificationToken switchObservation;
    fdn::TaskHandle<void> updates;

    std::int64_t turnOnAt = 0;
    std::int64_t switchedAt = 0;
    std::int64_t grantedAt = 0;

    Wiring()
    {
        monitor = AccessibilityKit::makeSystemAccessibilityTrustMonitor(
            std::make_shared<Platform::Accessibility::AtspiAccessibilityBus>(),
            std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>(),
            std::make_shared<Platform::Accessibility::QtChildProcessLauncher>(),
            std::make_shared<AccessibilityKit::AccessibilityTrustState>());
        assistant = std::make_shared<PermissionAssistant>(PermissionAssistant::systemDependencies(center));
        auto trust = monitor;
        assistant->grantedProvider = [trust](PermissionType) { return trust->recheckedAccessGranted(); };
        assistant->grantRequester = [trust](PermissionType) { trust->requestTrust(); };
        assistant->analyticsHandler = [this](const QString& name, const std::map<QString, QString>&) {
            if (name == QLatin1String(PermissionAssistant::dragCompletedEvent))
                turnOnAt = bench::steadyNowNs();
        };
        const std::weak_ptr<PermissionAssistant> weak = assistant;
        closeWatch = center.addObserver(QString::fromLatin1(PermissionAssistant::stateDidChangeNotification), nullptr,
                                        [weak, trust](const fdn::Notification&) {
            if (const auto alive = weak.lock())
                trust->setExpeditedRegrantWatch(alive->isPresenting());
        });
        auto presenter = assistant;
        gate = std::make_shared<AccessibilityPermissionGate>(
            [trust] { return trust->accessGranted(); }, [trust] { trust->recheck(); },
            [presenter] { presenter->present(PermissionType::accessibility, QStringLiteral("home_modal")); },
            [this](AccessibilityPermissionEvent event) {
            if (event == AccessibilityPermissionEvent::granted && grantedAt == 0)
                grantedAt = bench::steadyNowNs();
            });
        auto body = [trust, held = gate,
                     stream = monitor->trustUpdates()](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto granted = co_await stream.next(token))
                held->handleEvent(*granted);
        };
        updates = fdn::spawn(fdn::mainExecutor(), std::move(body));
        switchObservation = switchWatch->observeChanges(fdn::mainExecutor(), [this] {
            if (switchWatch->isEnabled() && turnOnAt != 0 && switchedAt == 0)
                switchedAt = bench::steadyNowNs();
        });
    }
    ~Wiring()
    {
        updates.cancel();
        assistant->handleTerminate();
    }
};

void BM_PermissionTurnOnToGranted(benchmark::State& state)
{
    Wiring wiring;
    bench::Latencies switched;
    bench::Latencies granted;
    bench::Latencies gone;
    for (auto _ : state) {
        // The switch thrown from outside, as a desktop's settings would.
        if (!Platform::Accessibility::testing::setAccessibilityEnabled(false)
            || !bench::runUntil([&] { return !wiring.monitor->recheckedAccessGranted(); }, 15s)) {
            state.SkipWithError("accessibility could not be switched off");
            return;
        }
        wiring.gate->reevaluate();
        wiring.gate->requestGrant();
        QWindow* card = wiring.assistant->controller() ? wiring.assistant->controller()->window() : nullptr;
        if (!card || !bench::runUntil([card] { return card->isExposed(); }, 5s)) {
            state.SkipWithError("the card did not show");
            return;
        }
        // Its fly-in over.
        bench::runUntil([] { return false; }, 1200ms);
        wiring.turnOnAt = wiring.switchedAt = wiring.grantedAt = 0;
        std::atomic<std::int64_t> unmappedAt = 0;
        const auto hidden = QObject::connect(card, &QWindow::visibleChanged, card, [&unmappedAt](bool visible) {
            if (!visible)
                unmappedAt = bench::steadyNowNs();
        });
        const QPoint turnOn = serverOrigin(*card) + QPoint(530 - 26 - 35, 36 + 24);
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    // No --sync: it waits for ever when the pointer is already there.
                    {QStringLiteral("mousemove"), QString::number(turnOn.x()), QString::number(turnOn.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
        const bool done = bench::runUntil([&] { return unmappedAt != 0 && wiring.grantedAt != 0; }, 5s);
        click.waitForFinished(5000);
        QObject::disconnect(hidden);
        if (!done || wiring.turnOnAt == 0) {
            const std::string seen = std::string(wiring.turnOnAt ? " clicked" : " no click")
                + (wiring.grantedAt ? " granted" : " not granted") + (unmappedAt ? " gone" : " shown");
            state.SkipWithError(("Turn On did not grant and close the card:" + seen).c_str());
            return;
        }
        const auto since = [&](std::int64_t at) { return double(at - wiring.turnOnAt) / 1e6; };
        if (wiring.switchedAt != 0)
            switched.add(since(wiring.switchedAt));
        granted.add(since(wiring.grantedAt));
        gone.add(since(unmappedAt));
        state.SetIterationTime(since(wiring.grantedAt) / 1e3);
        wiring.gate->dismiss();
        // The faded card released before the next round.
        bench::runUntil([] { return false; }, 600ms);
    }
    switched.report(state, "switch_");
    granted.report(state, "granted_");
    gone.report(state, "card_gone_");
}
BENCHMARK(BM_PermissionTurnOnToGranted)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

} // namespace
