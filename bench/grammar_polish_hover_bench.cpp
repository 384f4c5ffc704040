// Over 1,000 lines, kept one file: every row runs on the desktop, views and controller set up
// below, and a split would only move that set-up into a header for this one program.
// Grammar polish following the pointer over another application's text view on the desktop: the
// controller with its panels, the desktop's pointer monitor and the accessibility bus, in a GTK3
// and a Qt 6 text view and a Chromium textarea (scripts/headless-desktop; skipped without a
// desktop).
//   rest_to_rail: the pointer moved off the field (the rail gone), then onto a paragraph, where it
//     rests -> the rail panel's first swapped frame. Includes the designed 60 ms throttle. Also
//     over a web page's editable block whose paragraphs hold a link and an emphasis
//     (chromium_editor: the paragraph mapped through its static-text leaves).
//   leaf_walk_400: the leaves of a web editor of 400 static-text leaves collected and the one
//     under the pointer found, with and without the element under the pointer; value_as_written_ms:
//     its value read once, each paragraph's text in place of its U+FFFC.
//   motion_1000hz: the pointer moved 1,000 times a second for 10 s over the field's two
//     paragraphs, the rail shown once before; this process's processor time (the pointer monitor's thread, the
//     controller's hover requests and their resolutions, the panels) per wall second, the thread that moves the pointer
//     left out.
//   mouse_up_to_chevron: a drag over 26 characters with the primary button (XTest), the
//     field's selection collapsed by a click before each -> from the button's release to the
//     chevron panel's first swapped frame. Includes the designed 0.2 s refresh delay.
//   chevron_to_card: a click on the chevron of a dragged selection -> the card's first swapped
//     frame with the stand-in service's suggestion; the first iteration asks the service, the
//     later ones are served from the suggestion cache (first_ms, and the percentiles of the rest);
//     the process's resident memory just before the first click and once the first card is drawn.
//     The card's panel is left for the controller to make: the first click pays what it pays in
//     the program. first_chevron_ms: the first drag's release -> the chevron's first swapped frame.
//   first_card_by_cache: chevron_to_card's first chevron and first card in a fresh process of this
//     program, once with an empty cache folder (a user's first start) and once more with the folder
//     that process left when it quit (every later start: the renderer's compiled shaders kept);
//     then a third time, with a new folder in which the real program first drew its onboarding on a
//     fresh home (a newcomer's first session: the chevron needs an onboarded user, so the first
//     card of a machine always comes after at least that screen was drawn).
//   safety_poll_5000_words: one safety poll (`resolveAndApply(0, true)`) of a 20-character
//     selection in a GTK3 field and a Qt rich view of 5,000 words, timed on the main thread, which
//     it runs on whole; the polls after the first start from the field the last one found.
//
// Every latency is a percentile of the run's own iterations (nearest rank).
#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "GrammarPolish/Controller/testing/open_gates.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_leaf_target.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "OnlineServiceStandIns/transform_service_fake.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AppUI/testing/panel_forms.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "GrammarPolishKit/grammar_polish_transform_client.h"
#include "Platform/Accessibility/tests/gedit_editor.h"
#include "Platform/Pointer/testing/pointer_driver.h"
#include "Platform/Pointer/x11_pointer_monitor.h"
#include "chromium_textarea.h"
#include "desktop_targets.h"
#include "five_thousand_words.h"
#include "latencies.h"
#include "on_the_display.h"
#include "launch_run.h"
#include "process_status.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

namespace {

using namespace AccessibilityKit;
using namespace vorela::grammarpolish;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using bench::Latencies;
using vorela::TelemetryAttributes;
using vorela::TelemetrySeverity;
namespace grammar_polish = vorela::grammar_polish;
using vorela::grammarpolish::testing::once;
using vorela::grammarpolish::testing::SignedInGate;
using vorela::grammarpolish::testing::StaticRemoteGate;

// The panels on the desktop's display: the pointer and the accessibility bus see them there.
[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

enum class View { gtk3, qt, chromium, chromiumEditor, gedit };

const QString firstParagraph = QStringLiteral("The first paragraph is here and it is long enough.");
const QString secondParagraph = QStringLiteral("Their is a mistak in the second paragraph below it.");

class NoAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent&) override {}
    void setUserProperty(const QString&, bool) override {}
};

class NoObservability final : public GrammarPolishObservability
{
public:
    std::optional<QUuid> activeSessionId() const override { return std::nullopt; }
    void setActiveSessionId(std::optional<QUuid>) override {}
    void record(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
    void log(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
};

// Set in a child run of this program: the view ("gtk3", "qt") whose first card it shows.
constexpr const char* firstCardChildVariable = "VORELA_BENCH_FIRST_CARD_CHILD";

// Without a window manager the target's window sits in the screen's corner, where the rail has
// no room beside it. One for the whole run.
bool windowManagerRuns(std::string& why)
{
    // A child run of this program uses its parent's: a second one would refuse the display.
    if (qEnvironmentVariableIsSet(firstCardChildVariable))
        return true;
    static QProcess* openbox = [] {
        auto* process = new QProcess;
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        process->waitForStarted(5000);
        bench::runUntil([] { return false; }, 1500ms);
        return process;
    }();
    if (openbox->state() != QProcess::Running) {
        why = "openbox did not start (scripts/bootstrap installs it)";
        return false;
    }
    return true;
}

class Desktop : public bench::DesktopTargets
{
public:
    static std::unique_ptr<Desktop> open(std::string& why)
    {
        const std::optional<QString> address = bench::desktopBusAddress(why);
        if (!address || !windowManagerRuns(why))
            return nullptr;
        auto desktop = std::unique_ptr<Desktop>(new Desktop(*address));
        if (!bench::enableDesktopAccessibility(*desktop->bus, why))
            return nullptr;
        return desktop;
    }

    std::optional<AXElementRef> startField(View view, std::string& why, std::optional<QString> shown = std::nullopt)
    {
        const QString text = shown.value_or(firstParagraph + QStringLiteral("\n") + secondParagraph);
        if (view == View::chromium)
            return startChromium(text, why);
        if (view == View::chromiumEditor)
            return startPage(richEditorPage(), why);
        if (view == View::gedit)
            return startGedit(text, why);
        // Qt: a QTextEdit, whose layout answers the offset at a point.
        const std::optional<Bus::testing::AccessibleRef> field = view == View::gtk3
            ? startProgram(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                           {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text}, why)
            : startProgram(QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET),
                           {QStringLiteral("--text"), text, QStringLiteral("--view"), QStringLiteral("rich")}, why);
        if (!field)
            return std::nullopt;
        return AXElementRef{{field->service, field->path.path()}, qint32(lastTarget().processId()), 1};
    }

    std::optional<AXElementRef> startPage(const QByteArray& html, std::string& why)
    {
        std::optional<AXElementRef> field = m_browser.startPage(m_address, html, QStringLiteral("Draft"), why);
        if (field)
            bundleIdentifier = QStringLiteral("chromium");
        return field;
    }

    std::optional<QString> bundleIdentifier;

    // A web page's editable block of `paragraphs` paragraphs of five static-text leaves each (a
    // link and an emphasis inside); the first two open with the two paragraphs of the text views.
    static QByteArray richEditorPage(int paragraphs = 2)
    {
        QString body;
        for (int i = 0; i < paragraphs; ++i) {
            const QString opening = i == 0 ? firstParagraph.chopped(1)
                : i == 1                   ? secondParagraph.chopped(1)
                                           : QStringLiteral("Paragraph %1").arg(i);
            body += QStringLiteral("<p>%1 with a <a href=\"https://example.com/\">link</a> and <em>some</em>.</p>")
                        .arg(opening.toHtmlEscaped());
        }
        return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                              "<body style=\"margin:20px;font:16px sans-serif\"><div contenteditable=\"true\" "
                              "aria-label=\"Draft\" style=\"width:600px\">%1</div></body></html>")
            .arg(body)
            .toUtf8();
    }

    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};

private:
    explicit Desktop(QString address) : DesktopTargets(address), m_address(std::move(address)) {}

    // The desktop's text editor, its document in a notebook's page.
    std::optional<AXElementRef> startGedit(const QString& text, std::string& why)
    {
        const QString window = Bus::testing::startGeditEditor(m_gedit, m_folder, text);
        if (window.isEmpty() || !Bus::testing::focusWindow(window)) {
            why = "gedit did not show or take the focus (scripts/bootstrap installs it)";
            return std::nullopt;
        }
        Bus::testing::AtspiTestClient atspi(m_address, bench::desktopCallTimeout);
        const std::optional<Bus::testing::AccessibleRef> application = QCoro::waitFor(
            atspi.waitForApplication(m_gedit.processId(), Bus::testing::startTimeout));
        const std::optional<Bus::testing::AccessibleRef> view = application
            ? QCoro::waitFor(atspi.waitForFocused(*application, Bus::testing::startTimeout))
            : std::nullopt;
        if (!view) {
            why = "no focused document of gedit on the bus";
            return std::nullopt;
        }
        bundleIdentifier = QStringLiteral("org.gnome.gedit");
        return AXElementRef{{view->service, view->path.path()}, qint32(m_gedit.processId()), 1};
    }

    std::optional<AXElementRef> startChromium(const QString& text, std::string& why)
    {
        std::optional<AXElementRef> field = m_browser.start(m_address, text, 6, 60, why);
        if (field)
            bundleIdentifier = QStringLiteral("chromium");
        return field;
    }

    QString m_address;
    bench::ChromiumTextarea m_browser;
    QTemporaryDir m_folder;
    QProcess m_gedit;
};

// The controller over the desktop, following the pointer over the field of `pid`.
struct Polish
{
    Polish(Desktop& desktop, qint32 pid, bool ambientRail)
    {
        const std::optional<QString> bundle = desktop.bundleIdentifier;
        grammar_polish::GrammarPolishTargetServices targets;
        targets.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(desktop.access.immediate());
        auto front = [pid, bundle] { return std::optional(GrammarPolishFrontmostApplicationSnapshot{pid, bundle}); };
        targets.desktop.frontmostApplication = front;
        // The family follows from the id: Chromium's fields are read and written as a browser's.
        targets.desktop.runningApplication = [bundle](qint32) {
            return std::optional(grammar_polish::GrammarPolishRunningApplication{bundle});
        };
        targets.desktop.activate = [](qint32) { return true; };
        targets.desktop.ownBundleIdentifier = QStringLiteral("vorela");
        targets.logger.setLogLevel(fdn::LogLevel::warning);

        GrammarPolishKit::GrammarPolishTransformClient::Options options;
        options.baseURL = service.baseUrl();
        options.tokenProvider = []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); };

        GrammarPolishControllerServices s;
        s.overlay = std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms());
        s.provider = std::make_shared<GrammarPolishKit::GrammarPolishTransformClient>(options);
        s.observability = std::make_shared<NoObservability>();
        s.analytics = std::make_shared<NoAnalytics>();
        s.targetResolver = std::make_shared<DefaultGrammarPolishTargetResolver>(std::move(targets));
        s.accessGranted = [] { return true; };
        s.frontmostApplication = front;
        s.screens = [] {
            QScreen* screen = QGuiApplication::primaryScreen();
            return QList<GrammarPolishScreen>{{screen->geometry(), screen->availableGeometry()}};
        };
        s.pointer = pointer.get();
        s.polishEnabledValues = [] { return once(true); };
        s.polishPausedUntilValues = [] { return once(GrammarPolishKit::GrammarPolishSnooze::notPausedDate()); };
        s.showOnHoverValues = [] { return once(true); };
        s.makeRemoteGate = [ambientRail] { return std::make_shared<StaticRemoteGate>(ambientRail); };
        s.makeAuthGate = [] { return std::make_shared<SignedInGate>(QStringLiteral("bench-user")); };
        if (pointer)
            controller = std::make_unique<GrammarPolishController>(std::move(s));
    }
    ~Polish()
    {
        if (controller)
            controller->stop();
    }

    bool railShown()
    {
        return controller->chevronPanel().isVisible() && controller->currentTarget()
            && controller->currentTargetSource() == GrammarPolishController::TargetSource::ambientParagraph;
    }

    Platform::ServiceFakes::TransformServiceFake service;
    std::unique_ptr<Platform::Pointer::PointerMonitor> pointer = Platform::Pointer::X11PointerMonitor::open();
    std::unique_ptr<GrammarPolishController> controller;
};

// The centre of the character at `offset` on screen.
std::optional<QPoint> characterCentre(Desktop& desktop, const AXElementRef& field, qsizetype offset)
{
    grammar_polish::LiveGrammarPolishElementAccess reads(desktop.access.immediate());
    std::optional<QRectF> character;
    bench::runUntil(
        [&] {
        character = reads.parameterizedBounds(AXAttribute::boundsForRange, AXParameterValue(AXRange{offset, 1}), field);
        return character && !character->isEmpty();
        },
        10s);
    if (!character || character->isEmpty())
        return std::nullopt;
    return character->center().toPoint();
}

// The centre of the character at `offset` of the editor's `leafIndex`-th static-text leaf.
std::optional<QPoint> leafCharacterCentre(Desktop& desktop, const AXElementRef& editor, qsizetype leafIndex,
                                          qsizetype offset)
{
    grammar_polish::GrammarPolishTargetServices services;
    services.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(desktop.access.immediate());
    std::optional<QRectF> character;
    bench::runUntil(
        [&] {
        QList<grammar_polish::GrammarPolishTextMarkers::StaticTextLeaf> leaves;
        grammar_polish::GrammarPolishTextMarkers::collectStaticTextLeaves(services, editor, 0, leaves,
                                                                          services.now() + 2s);
        if (leaves.size() <= leafIndex)
            return false;
        character = services.access->parameterizedBounds(
            AXAttribute::boundsForRange, AXParameterValue(AXRange{offset, 1}), leaves[leafIndex].element);
        return character && !character->isEmpty();
        },
        10s);
    if (!character || character->isEmpty())
        return std::nullopt;
    return character->center().toPoint();
}

// Where the pointer rests on the first and on the second paragraph.
std::pair<std::optional<QPoint>, std::optional<QPoint>> restingPoints(Desktop& desktop, const AXElementRef& field,
                                                                      View view, qsizetype offset)
{
    if (view == View::chromiumEditor)
        return {leafCharacterCentre(desktop, field, 0, offset), leafCharacterCentre(desktop, field, 5, offset)};
    return {characterCentre(desktop, field, offset), characterCentre(desktop, field, firstParagraph.size() + offset)};
}

struct Started
{
    std::unique_ptr<Desktop> desktop;
    std::optional<AXElementRef> field;
    std::unique_ptr<Polish> polish;
};

// The rail's cases follow the pointer; the selection's have the rail off.
Started start(benchmark::State& state, View view, bool ambientRail = true, std::optional<QString> text = std::nullopt)
{
    Started started;
    std::string why;
    started.desktop = Desktop::open(why);
    if (started.desktop)
        started.field = started.desktop->startField(view, why, std::move(text));
    if (!started.field) {
        state.SkipWithError(why.c_str());
        return started;
    }
    started.polish = std::make_unique<Polish>(*started.desktop, started.field->pid, ambientRail);
    if (!started.polish->controller) {
        state.SkipWithError("the desktop's pointer cannot be watched (XInput 2.2)");
        return started;
    }
    GrammarPolishController& controller = *started.polish->controller;
    controller.start();
    if (!bench::runUntil(
            [&] { return ambientRail ? controller.hasPointerMoveMonitor() : controller.isDetectionArmed(); }, 5s))
        state.SkipWithError(ambientRail ? "the controller does not follow the pointer"
                                        : "the controller does not follow the selection");
    return started;
}

void BM_RestToRail(benchmark::State& state, View view)
{
    Started started = start(state, view);
    if (!started.polish || !started.polish->controller || state.error_occurred())
        return;
    Polish& polish = *started.polish;
    const auto [first, second] = restingPoints(*started.desktop, *started.field, view, 10);
    if (!first || !second) {
        state.SkipWithError("the view lays out no characters");
        return;
    }
    // Off every window of the target: the bottom right of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint away(screen.right() - 4, screen.bottom() - 4);
    GrammarPolishPanel& rail = polish.controller->chevronPanel();
    std::atomic<std::int64_t> mark{0};
    std::atomic<std::int64_t> firstSwap{0};
    QObject::connect(
        &rail, &QQuickWindow::frameSwapped, &rail,
        [&] {
        if (mark.load() != 0 && firstSwap.load() == 0)
            firstSwap.store(bench::steadyNowNs());
        },
        Qt::DirectConnection);
    Latencies latencies;
    int iteration = 0;
    for (auto _ : state) {
        Platform::Pointer::testing::moveDevicePointer(away);
        if (!bench::runUntil([&] { return !rail.isVisible() && !polish.controller->currentTarget(); }, 5s)) {
            state.SkipWithError("the rail stayed with the pointer off the field");
            break;
        }
        bench::runUntil([] { return false; }, 150ms);
        const QPoint rest = (iteration++ % 2 == 0) ? *first : *second;
        firstSwap.store(0);
        const std::int64_t moved = bench::steadyNowNs();
        mark.store(moved);
        Platform::Pointer::testing::moveDevicePointer(rest);
        if (!bench::runUntil([&] { return polish.railShown() && firstSwap.load() != 0; }, 5s)) {
            const std::string why = std::string("no rail for the paragraph under the resting pointer (")
                + (polish.railShown() ? "rail shown, no frame" : "no rail") + ", iteration " + std::to_string(iteration)
                + ")";
            state.SkipWithError(why.c_str());
            break;
        }
        mark.store(0);
        const double ms = double(firstSwap.load() - moved) / 1e6;
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Motion1000Hz(benchmark::State& state, View view)
{
    Started started = start(state, view);
    if (!started.polish || !started.polish->controller || state.error_occurred())
        return;
    const std::optional<QPoint> first = characterCentre(*started.desktop, *started.field, 4);
    const std::optional<QPoint> second = characterCentre(*started.desktop, *started.field, firstParagraph.size() + 4);
    if (!first || !second) {
        state.SkipWithError("the view lays out no characters");
        return;
    }
    // The rail's first showing in the process (its panel made, its scene's first frames) is a
    // start-up cost, not the motion's: it happens once before the timed moves.
    Platform::Pointer::testing::moveDevicePointer(*first + QPoint(120, 0));
    if (!bench::runUntil([&] { return started.polish->railShown(); }, 5s)) {
        state.SkipWithError("no rail for the paragraph under the pointer");
        return;
    }
    bench::runUntil([] { return false; }, 500ms);
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> moves{0};
        double moverCpu = 0;
        const double cpuBefore = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        // Back and forth over both paragraphs, one device move a millisecond.
        std::thread mover([&] {
            const double own = threadCpuSeconds();
            auto next = std::chrono::steady_clock::now();
            for (int step = 0; !done.load(); ++step) {
                const double phase = double(step % 2000) / 2000.0 * 2 * M_PI;
                const int dx = int(std::lround(120 * std::sin(phase)));
                const QPoint at = (step / 2000) % 2 == 0 ? *first : *second;
                Platform::Pointer::testing::moveDevicePointer(at + QPoint(120 + dx, 0));
                moves.fetch_add(1);
                next += 1ms;
                std::this_thread::sleep_until(next);
            }
            moverCpu = threadCpuSeconds() - own;
        });
        bench::runUntil([] { return false; }, 10s);
        done.store(true);
        mover.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = processCpuSeconds() - cpuBefore - moverCpu;
        state.SetIterationTime(wall);
        state.counters["core_percent"] = 100 * cpu / wall;
        state.counters["moves_per_s"] = double(moves.load()) / wall;
        state.counters["mover_core_percent"] = 100 * moverCpu / wall;
        state.counters["hover_requests"] = double(started.polish->controller->ambientTraceAttempt());
    }
}

// The first swapped frame of `panel` after `arm()` was called; 0 until then.
class FirstFrame
{
public:
    explicit FirstFrame(QQuickWindow& panel)
    {
        QObject::connect(
            &panel, &QQuickWindow::frameSwapped, &panel,
            [this] {
            if (m_armed.load() && m_swap.load() == 0)
                m_swap.store(bench::steadyNowNs());
            },
            Qt::DirectConnection);
    }
    void arm()
    {
        m_swap.store(0);
        m_armed.store(true);
    }
    void disarm() { m_armed.store(false); }
    std::int64_t swap() const { return m_swap.load(); }

private:
    std::atomic<bool> m_armed{false};
    std::atomic<std::int64_t> m_swap{0};
};

// Presses at `from`, moves in steps to `to` and leaves the button down there.
void dragTo(QPoint from, QPoint to)
{
    namespace Driver = Platform::Pointer::testing;
    Driver::moveDevicePointer(from);
    bench::runUntil([] { return false; }, 30ms);
    Driver::pressDevicePrimaryButton(true);
    for (int step = 1; step <= 8; ++step) {
        Driver::moveDevicePointer(from + (to - from) * step / 8);
        bench::runUntil([] { return false; }, 10ms);
    }
}

// A click at `at` that leaves no selection, and the chevron gone.
bool collapseSelection(Polish& polish, QPoint at)
{
    namespace Driver = Platform::Pointer::testing;
    Driver::moveDevicePointer(at);
    Driver::pressDevicePrimaryButton(true);
    Driver::pressDevicePrimaryButton(false);
    const auto gone = [&] {
        return !polish.controller->chevronPanel().isVisible() && !polish.controller->currentTarget();
    };
    if (!bench::runUntil(gone, 5s))
        return false;
    // The click's own refresh runs out first: it would find the next drag half done.
    bench::runUntil([] { return false; }, 400ms);
    return gone();
}

struct DragPoints
{
    QPoint collapse;
    QPoint from;
    QPoint to;
};

std::optional<DragPoints> dragPoints(Started& started)
{
    const std::optional<QPoint> collapse = characterCentre(*started.desktop, *started.field, 1);
    const std::optional<QPoint> from = characterCentre(*started.desktop, *started.field, 4);
    const std::optional<QPoint> to = characterCentre(*started.desktop, *started.field, 30);
    if (!collapse || !from || !to)
        return std::nullopt;
    return DragPoints{*collapse, *from, *to};
}

// The selection cases' start: the rail off, and the drag's points laid out.
std::optional<DragPoints> startSelecting(benchmark::State& state, View view, Started& started)
{
    started = start(state, view, false);
    if (!started.polish || !started.polish->controller || state.error_occurred())
        return std::nullopt;
    const std::optional<DragPoints> points = dragPoints(started);
    if (!points)
        state.SkipWithError("the view lays out no characters");
    return points;
}

void BM_MouseUpToChevron(benchmark::State& state, View view)
{
    Started started;
    const std::optional<DragPoints> points = startSelecting(state, view, started);
    if (!points)
        return;
    Polish& polish = *started.polish;
    GrammarPolishPanel& chevron = polish.controller->chevronPanel();
    FirstFrame frame(chevron);
    Latencies latencies;
    for (auto _ : state) {
        if (!collapseSelection(polish, points->collapse)) {
            state.SkipWithError("the chevron stayed after the selection was collapsed");
            break;
        }
        // A safety poll (every 1.5 s) may find the selection while the drag is still on: that
        // drag is done again.
        std::int64_t released = 0;
        bool clean = false;
        for (int attempt = 0; attempt < 5 && !clean; ++attempt) {
            if (attempt > 0 && !collapseSelection(polish, points->collapse))
                break;
            frame.arm();
            dragTo(points->from, points->to);
            clean = !chevron.isVisible() && frame.swap() == 0;
            released = bench::steadyNowNs();
            Platform::Pointer::testing::pressDevicePrimaryButton(false);
        }
        if (!clean) {
            state.SkipWithError("every drag was overtaken by a safety poll");
            break;
        }
        if (!bench::runUntil([&] { return chevron.isVisible() && frame.swap() != 0; }, 5s)) {
            const std::optional<AXRange> selected = started.desktop->access.immediate().rangeAttribute(
                AXAttribute::selectedTextRange, *started.field);
            const std::string why = "no chevron for the dragged selection (selected "
                + (selected ? std::to_string(selected->location) + ":" + std::to_string(selected->length)
                            : std::string("none"))
                + ", target " + (polish.controller->currentTarget() ? "yes" : "no") + ", visible "
                + (chevron.isVisible() ? "yes" : "no") + ", swapped " + std::to_string(frame.swap()) + ")";
            state.SkipWithError(why.c_str());
            break;
        }
        frame.disarm();
        const double ms = double(frame.swap() - released) / 1e6;
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
}

void BM_ChevronToCard(benchmark::State& state, View view)
{
    Started started;
    const std::optional<DragPoints> points = startSelecting(state, view, started);
    if (!points)
        return;
    Polish& polish = *started.polish;
    const QString suggestion = QStringLiteral("The first paragraph is here, and long enough.");
    for (int i = 0; i < 30; ++i)
        polish.service.enqueue(Platform::ServiceFakes::TransformServiceFake::rewrite(suggestion));
    GrammarPolishController& controller = *polish.controller;
    // Followed from the first suggestion on: by then the controller has made the card's panel.
    std::optional<FirstFrame> frame;
    FirstFrame chevronFrame(controller.chevronPanel());
    Latencies later;
    double firstMs = 0;
    double firstChevronMs = 0;
    double residentBeforeFirst = 0;
    double residentAfterFirst = 0;
    int iteration = 0;
    for (auto _ : state) {
        if (!collapseSelection(polish, points->collapse)) {
            state.SkipWithError("the chevron stayed after the selection was collapsed");
            break;
        }
        dragTo(points->from, points->to);
        if (iteration == 0)
            chevronFrame.arm();
        const std::int64_t dragEnded = bench::steadyNowNs();
        Platform::Pointer::testing::pressDevicePrimaryButton(false);
        GrammarPolishPanel& chevron = controller.chevronPanel();
        if (!bench::runUntil([&] { return chevron.isVisible() && (iteration != 0 || chevronFrame.swap() != 0); }, 5s)) {
            state.SkipWithError("no chevron for the dragged selection");
            break;
        }
        if (iteration == 0) {
            chevronFrame.disarm();
            firstChevronMs = double(chevronFrame.swap() - dragEnded) / 1e6;
        }
        bench::runUntil([] { return false; }, 100ms);
        const QPoint centre = chevron.geometry().center();
        Platform::Pointer::testing::moveDevicePointer(centre);
        bench::runUntil([] { return false; }, 30ms);
        // The frame that counts is the one drawn once the suggestion is in the card (with the
        // selection's outer white space, which a drag may take in).
        std::int64_t filled = 0;
        if (iteration == 0)
            residentBeforeFirst = processStatusMegabytes(QCoreApplication::applicationPid());
        Platform::Pointer::testing::pressDevicePrimaryButton(true);
        const std::int64_t released = bench::steadyNowNs();
        Platform::Pointer::testing::pressDevicePrimaryButton(false);
        if (!bench::runUntil(
                [&] {
            if (filled == 0 && controller.isPopoverOpen()
                && controller.viewModel().suggestionText().trimmed() == suggestion) {
                filled = bench::steadyNowNs();
                if (!frame)
                    frame.emplace(controller.panel());
                frame->arm();
            }
            return filled != 0 && controller.panel().isVisible() && frame->swap() != 0;
                },
                5s)) {
            const std::string why = std::string("the card did not show the suggestion (open ")
                + (controller.isPopoverOpen() ? "yes" : "no") + ", suggestion \""
                + controller.viewModel().suggestionText().toStdString() + "\", requests "
                + std::to_string(polish.service.requests().size()) + ")";
            state.SkipWithError(why.c_str());
            break;
        }
        frame->disarm();
        const double ms = double(frame->swap() - released) / 1e6;
        state.SetIterationTime(ms / 1000);
        if (iteration++ == 0) {
            firstMs = ms;
            residentAfterFirst = processStatusMegabytes(QCoreApplication::applicationPid());
        } else
            later.add(ms);
        controller.dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["first_chevron_ms"] = firstChevronMs;
    state.counters["rss_before_first_click_mb"] = residentBeforeFirst;
    state.counters["rss_after_first_card_mb"] = residentAfterFirst;
    state.counters["service_requests"] = double(polish.service.requests().size());
    later.report(state, "");
}

// The first chevron and the first card of one child run of this program (a fresh process) whose
// cache folder is `cacheHome`; nothing, with the reason in `why`, when the child fails.
struct FirstCard
{
    double chevronMs = 0;
    double cardMs = 0;
};

std::optional<FirstCard> firstCardOfAFreshProcess(View view, const QString& cacheHome, std::string& why)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(firstCardChildVariable),
                       view == View::gtk3 ? QStringLiteral("gtk3") : QStringLiteral("qt"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--benchmark_filter=^BM_FirstCardChild/"), QStringLiteral("--benchmark_format=json")});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        why = "the child run failed";
        return std::nullopt;
    }
    const QJsonObject run = QJsonDocument::fromJson(child.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("benchmarks"))
                                .toArray()
                                .at(0)
                                .toObject();
    if (run.isEmpty() || run.value(QStringLiteral("error_occurred")).toBool()) {
        why = "the child run showed no card: " + run.value(QStringLiteral("error_message")).toString().toStdString();
        return std::nullopt;
    }
    return FirstCard{run.value(QStringLiteral("first_chevron_ms")).toDouble(),
                     run.value(QStringLiteral("first_ms")).toDouble()};
}

// The real program on a fresh home whose cache folder is `cacheHome`: its onboarding's first
// screen shown for `shown` after the first frame, then the program quit. A newcomer spends minutes
// there and on the screens after it: this is the least a first session draws before any card.
bool drawOnboardingInto(const QString& cacheHome, std::chrono::milliseconds shown, std::string& why)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QString::fromLatin1(firstCardChildVariable));
    QProcess vorela;
    vorela.setProcessEnvironment(bench::withInfoOnStandardError(environment));
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    bool drawn = false;
    while (!drawn && timer.elapsed() < 30000 && vorela.state() != QProcess::NotRunning) {
        vorela.waitForReadyRead(20);
        output += vorela.readAll();
        drawn = output.contains("Onboarding: first frame shown");
    }
    if (drawn)
        bench::runUntil([] { return false; }, shown);
    vorela.terminate();
    if (!vorela.waitForFinished(20000)) {
        vorela.kill();
        vorela.waitForFinished();
    }
    if (!drawn)
        why = "the program showed no onboarding frame";
    return drawn;
}

// Bytes below `folder`, and all it holds.
double folderMegabytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return double(bytes) / 1e6;
}

// The first chevron and card of a user's first start (an empty cache folder, as the headless
// desktop gives each run) and of every later start (the folder the first one left when it quit:
// Mesa's compiled shaders, Qt's program binaries and QML cache). Each in a process of its own.
void BM_FirstCardByCache(benchmark::State& state, View view)
{
    std::string why;
    if (!bench::desktopBusAddress(why) || !windowManagerRuns(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        QTemporaryDir cacheHome;
        const std::optional<FirstCard> empty = firstCardOfAFreshProcess(view, cacheHome.path(), why);
        const double keptMegabytes = folderMegabytes(cacheHome.path());
        const double mesaMegabytes = folderMegabytes(cacheHome.filePath(QStringLiteral("mesa_shader_cache")));
        const std::optional<FirstCard> kept = empty ? firstCardOfAFreshProcess(view, cacheHome.path(), why)
                                                    : std::nullopt;
        if (!kept) {
            state.SkipWithError(why.c_str());
            break;
        }
        QTemporaryDir newcomerCacheHome;
        const std::optional<FirstCard> afterOnboarding = drawOnboardingInto(newcomerCacheHome.path(), 5s, why)
            ? firstCardOfAFreshProcess(view, newcomerCacheHome.path(), why)
            : std::nullopt;
        if (!afterOnboarding) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(kept->cardMs / 1000);
        state.counters["empty_cache_first_chevron_ms"] = empty->chevronMs;
        state.counters["empty_cache_first_card_ms"] = empty->cardMs;
        state.counters["kept_cache_first_chevron_ms"] = kept->chevronMs;
        state.counters["kept_cache_first_card_ms"] = kept->cardMs;
        state.counters["after_onboarding_first_chevron_ms"] = afterOnboarding->chevronMs;
        state.counters["after_onboarding_first_card_ms"] = afterOnboarding->cardMs;
        state.counters["kept_cache_mb"] = keptMegabytes;
        state.counters["kept_mesa_shader_cache_mb"] = mesaMegabytes;
    }
}

// Registered only in a child run: the first card of the process, nothing before it.
const bool firstCardChildRegistered = [] {
    const QByteArray view = qgetenv(firstCardChildVariable);
    if (!view.isEmpty())
        benchmark::RegisterBenchmark("BM_FirstCardChild", BM_ChevronToCard, view == "qt" ? View::qt : View::gtk3)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

void BM_SafetyPoll5000Words(benchmark::State& state, View view)
{
    const QString text = bench::fiveThousandWords();
    Started started = start(state, view, false, text);
    if (!started.polish || !started.polish->controller || state.error_occurred())
        return;
    GrammarPolishController& controller = *started.polish->controller;
    const qsizetype location = bench::middleQuick(text);
    started.desktop->access.immediate().setAttributeValue(AXAttributeValue(AXRange{location, 20}),
                                                          AXAttribute::selectedTextRange, *started.field);
    if (!bench::runUntil([&] { return controller.currentTarget().has_value(); }, 10s)) {
        state.SkipWithError("the selection was not resolved as a target");
        return;
    }
    Latencies latencies;
    for (auto _ : state) {
        // Between polls, as the timer's 1.5 s would leave the main thread.
        bench::runUntil([] { return false; }, 20ms);
        QElapsedTimer timer;
        timer.start();
        controller.resolveAndApply(0, true);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
        if (!controller.currentTarget()) {
            state.SkipWithError("a poll lost the selection");
            break;
        }
    }
    latencies.report(state, "");
}

// The leaf walk of a hover over a web editor of 400 static-text leaves (80 paragraphs): the
// leaves collected in document order and the one under the pointer found, the pointer resting on
// the last paragraph. hit_test: the element under the pointer is a leaf (the usual case), no other
// frame is read; tree_walk: without it, the leaves come with their frames in the one tree read.
void BM_LeafWalk400(benchmark::State& state, bool withHitElement)
{
    std::string why;
    std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> editor = desktop ? desktop->startPage(Desktop::richEditorPage(80), why)
                                                       : std::nullopt;
    if (!editor) {
        state.SkipWithError(why.c_str());
        return;
    }
    grammar_polish::GrammarPolishTargetServices services;
    services.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(desktop->access.immediate());
    QList<grammar_polish::GrammarPolishTextMarkers::StaticTextLeaf> leaves;
    bench::runUntil(
        [&] {
        leaves.clear();
        grammar_polish::GrammarPolishTextMarkers::collectStaticTextLeaves(services, *editor, 0, leaves,
                                                                          services.now() + 10s);
        return leaves.size() == grammar_polish::GrammarPolishTextMarkers::leafCollectionMaximumCount;
        },
        20s);
    const std::optional<QPoint> point = leafCharacterCentre(*desktop, *editor, leaves.size() - 5, 2);
    if (leaves.size() != 400 || !point) {
        state.SkipWithError("the editor's 400 leaves are not on the bus");
        return;
    }
    const std::optional<AXElementRef> hit = withHitElement ? std::optional(leaves[leaves.size() - 5].element)
                                                           : std::nullopt;
    // The editor's value as written (each paragraph's text in place of its U+FFFC), read once.
    QElapsedTimer valueTimer;
    valueTimer.start();
    const std::optional<QString> value = services.access->stringValue(AXAttribute::value, *editor);
    state.counters["value_as_written_ms"] = double(valueTimer.nsecsElapsed()) / 1e6;
    if (!value || value->contains(QChar(0xFFFC))) {
        state.SkipWithError("the editor's value is not rebuilt");
        return;
    }
    Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto found = grammar_polish::GrammarPolishLeafTarget::staticTextLeafHit(services, *editor, hit, *point,
                                                                                      services.now() + 10s);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!found || found->documentIndex != leaves.size() - 5) {
            state.SkipWithError("the walk did not find the leaf under the pointer");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
}

BENCHMARK_CAPTURE(BM_LeafWalk400, hit_test, true)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LeafWalk400, tree_walk, false)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MouseUpToChevron, gtk, View::gtk3)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MouseUpToChevron, qt, View::qt)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChevronToCard, gtk, View::gtk3)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChevronToCard, qt, View::qt)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstCardByCache, gtk, View::gtk3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstCardByCache, qt, View::qt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MouseUpToChevron, chromium, View::chromium)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChevronToCard, chromium, View::chromium)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SafetyPoll5000Words, gtk, View::gtk3)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SafetyPoll5000Words, qt, View::qt)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestToRail, gtk, View::gtk3)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestToRail, qt, View::qt)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestToRail, chromium_editor, View::chromiumEditor)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestToRail, gedit, View::gedit)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestToRail, chromium, View::chromium)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion1000Hz, gtk, View::gtk3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion1000Hz, qt, View::qt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
