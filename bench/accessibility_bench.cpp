// The accessibility core against real applications on the desktop's accessibility bus: the
// focused field's facts in a GTK3 and a Qt 6 application, reads beside an application that has
// stopped answering, the main thread's immediate access to that application, and a Tab key
// press followed until the observation center's focus has moved.
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
//
// Every figure is a percentile of the run's own iterations (nearest rank), reported as
// counters: one sample per call, timed on the main thread from the call to its result.
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_in_process_bus.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "desktop_targets.h"
#include "latencies.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Status, KeyPress, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace AccessibilityKit;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using bench::desktopBusAddress;
using bench::desktopCallTimeout;
using bench::enableDesktopAccessibility;
using bench::Latencies;
using bench::millisecondsOf;
using bench::runUntil;
using bench::startFocusedTarget;
using bench::Toolkit;
using Bus::testing::AccessibleRef;
using Bus::testing::AtspiTestClient;
using Bus::testing::TextTarget;

constexpr int warmUpReads = 20;

QList<AXAttributeRequest> focusedElementFacts()
{
    return {{QStringLiteral("AXRole"), AXAttributeKind::string},
            {QStringLiteral("AXSubrole"), AXAttributeKind::string},
            {QStringLiteral("AXIsEditable"), AXAttributeKind::boolean},
            {QStringLiteral("AXIdentifier"), AXAttributeKind::string},
            {QStringLiteral("AXPlaceholderValue"), AXAttributeKind::string}};
}

// The accessibility bus with the element core over it, and the target applications a run
// starts; everything is torn down with the run.
class Desktop : public bench::DesktopTargets
{
public:
    // Nothing, with the reason in `why`, when there is no desktop with an accessibility bus.
    static std::unique_ptr<Desktop> open(std::string& why)
    {
        const std::optional<QString> address = desktopBusAddress(why);
        if (!address)
            return nullptr;
        auto desktop = std::unique_ptr<Desktop>(new Desktop(*address));
        if (!enableDesktopAccessibility(desktop->bus, why))
            return nullptr;
        return desktop;
    }

    // Starts a target, gives its window the focus and answers its focused field as the bus sees
    // it; nothing, with the reason in `why`, when a step fails.
    std::optional<AXElementRef> startFocusedField(Toolkit toolkit, const QStringList& arguments, std::string& why)
    {
        const std::optional<AccessibleRef> field = startTarget(toolkit, arguments, why);
        if (!field)
            return std::nullopt;
        return AXElementRef{
            {field->service, field->path.path()}, qint32(lastTarget().processId()), core.nextGeneration()};
    }

    // Reads the facts once; the failure's text when the read fails or is not a text field's.
    std::string readFactsChecked(const AXElementRef& field)
    {
        const AXResult<AXAttributeValues> facts = QCoro::waitFor(core.values(focusedElementFacts(), field));
        if (const AXFailure* failure = failureOf(facts))
            return "the facts read failed: " + std::to_string(int(failure->kind()));
        const AXAttributeValues& values = std::get<AXAttributeValues>(facts);
        if (values.string(QStringLiteral("AXRole")) != QStringLiteral("AXTextField")
            || values.boolean(QStringLiteral("AXIsEditable")) != true)
            return "the focused element's facts are not an editable text field's";
        return {};
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};

private:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
};

// The GTK target starts with some text in its field; the Qt one takes no text.
QStringList argumentsFor(Toolkit toolkit)
{
    if (toolkit == Toolkit::gtk)
        return {QStringLiteral("--text"), QStringLiteral("alpha")};
    return {};
}

// Reads the facts `count` times, timing each; false when a read fails.
bool readFacts(Desktop& desktop, const AXElementRef& field, int count, Latencies* into)
{
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const AXResult<AXAttributeValues> result = QCoro::waitFor(desktop.core.values(focusedElementFacts(), field));
        if (into)
            into->add(millisecondsOf(timer));
        if (failureOf(result))
            return false;
    }
    return true;
}

// Goal 1: the focused field's five facts in one multiple-attribute read through the element
// core, on the application's lane, with the core's default budget.
void BM_FocusedElementFacts(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop ? desktop->startFocusedField(toolkit, argumentsFor(toolkit), why)
                                                      : std::nullopt;
    if (field)
        why = desktop->readFactsChecked(*field);
    if (!field || !why.empty() || !readFacts(*desktop, *field, warmUpReads, nullptr)) {
        state.SkipWithError(why.empty() ? "the warm-up reads failed" : why.c_str());
        return;
    }
    Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const AXResult<AXAttributeValues> result = QCoro::waitFor(desktop->core.values(focusedElementFacts(), *field));
        const double ms = millisecondsOf(timer);
        if (failureOf(result)) {
            state.SkipWithError("a facts read failed");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
}
BENCHMARK_CAPTURE(BM_FocusedElementFacts, gtk, Toolkit::gtk)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FocusedElementFacts, qt, Toolkit::qt)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);

// The whole focus read of an application the way the observation center asks for it: the
// application element, its focused element (searched: nobody follows its events here), the
// five facts and the settability probe when editability is open.
void BM_FocusReaderRead(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop ? desktop->startFocusedField(toolkit, argumentsFor(toolkit), why)
                                                      : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    AXWakeOutcomeLedger wakeOutcomes;
    AXInProcessBus ownProcess;
    const SystemAXFocusReader reader(desktop->bus, desktop->lanes, ownProcess, wakeOutcomes,
                                     SystemAXFocusReader::defaultElementTimeout, SystemAXFocusReader::defaultBudget,
                                     fdn::SystemClock::instance());
    const AXFocusReadRequest request{field->pid, std::nullopt};
    for (int i = 0; i < warmUpReads; ++i)
        QCoro::waitFor(reader.read(request));
    Latencies latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const AXFocusReadOutcome outcome = QCoro::waitFor(reader.read(request));
        const double ms = millisecondsOf(timer);
        const AXFocusSnapshot* snapshot = outcome.snapshot();
        if (!snapshot || !snapshot->element || !snapshot->element->isSameElement(*field)) {
            state.SkipWithError("the focus read did not find the focused field");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
}
BENCHMARK_CAPTURE(BM_FocusReaderRead, gtk, Toolkit::gtk)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FocusReaderRead, qt, Toolkit::qt)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// Element core reads of a hung application, kept `inFlight` at a time, each with its own
// time-out; how long each took from its call to its result on the main thread.
class HungReads
{
public:
    HungReads(AXElementCore& core, AXElementRef field, fdn::Duration timeout, int inFlight)
        : m_core(core)
        , m_field(std::move(field))
        , m_timeout(timeout)
        , m_inFlight(inFlight)
    {
    }

    // Starts reads until `inFlight` are running.
    void topUp()
    {
        while (m_running < m_inFlight) {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            auto read = [core = &m_core, field = m_field, timeout = m_timeout]() {
                return core->values(focusedElementFacts(), field, timeout);
            };
            auto handle = fdn::spawn(fdn::mainExecutor(), std::move(read));
            ++m_running;
            handle.onFinished([this, timer] {
                m_took.add(millisecondsOf(*timer));
                --m_running;
            });
            m_handles.push_back(std::move(handle));
        }
    }

    // Waits for every read started; how many did not end timedOut.
    int finish()
    {
        while (m_running > 0)
            QCoro::waitFor(fdn::sleep(5ms));
        int wrong = 0;
        for (const auto& handle : m_handles) {
            const AXResult<AXAttributeValues> result = QCoro::waitFor(handle.value());
            const AXFailure* failure = failureOf(result);
            if (!failure || failure->kind() != AXFailure::Kind::timedOut)
                ++wrong;
        }
        return wrong;
    }

    const Latencies& took() const { return m_took; }

private:
    AXElementCore& m_core;
    AXElementRef m_field;
    fdn::Duration m_timeout;
    int m_inFlight;
    int m_running = 0;
    Latencies m_took;
    std::vector<fdn::TaskHandle<AXResult<AXAttributeValues>>> m_handles;
};

constexpr auto hungReadTimeout = 100ms;
constexpr int calmReads = 1000;
// A longer warm-up before the calm figure, so it is not the colder of the two.
constexpr int calmWarmUpReads = 200;
// Four pending reads at 100 ms each: about 40 hung calls a second end during the run.
constexpr int hungReadsInFlight = 4;

// Goal 2, other applications' side: the facts of a `toolkit` field read while a hung GTK
// application's reads are pending all the time. The same run first reads the field with the
// other application still answering (counters "calm_"), then hangs it.
void BM_FocusedElementFactsBesideHungApplication(benchmark::State& state, Toolkit toolkit)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> hungField = desktop
        ? desktop->startFocusedField(Toolkit::gtk, {QStringLiteral("--text"), QStringLiteral("beta")}, why)
        : std::nullopt;
    TextTarget* hung = hungField ? &desktop->lastTarget() : nullptr;
    const std::optional<AXElementRef> field = hungField
        ? desktop->startFocusedField(toolkit, argumentsFor(toolkit), why)
        : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    Latencies calm;
    if (!readFacts(*desktop, *field, calmWarmUpReads, nullptr) || !readFacts(*desktop, *hungField, warmUpReads, nullptr)
        || !readFacts(*desktop, *field, calmReads, &calm) || !hung->hang()) {
        state.SkipWithError("the reads before the hang failed, or the target did not hang");
        return;
    }

    HungReads hungReads(desktop->core, *hungField, hungReadTimeout, hungReadsInFlight);
    Latencies beside;
    for (auto _ : state) {
        hungReads.topUp();
        QElapsedTimer timer;
        timer.start();
        const AXResult<AXAttributeValues> result = QCoro::waitFor(desktop->core.values(focusedElementFacts(), *field));
        const double ms = millisecondsOf(timer);
        if (failureOf(result)) {
            state.SkipWithError("a facts read beside the hung application failed");
            break;
        }
        state.SetIterationTime(ms / 1000);
        beside.add(ms);
    }
    const int notTimedOut = hungReads.finish();
    if (notTimedOut > 0)
        state.SkipWithError("a read of the hung application did not end timedOut");
    beside.report(state, "");
    calm.report(state, "calm_");
    state.counters["p95_vs_calm"] = calm.percentile(0.95) > 0 ? beside.percentile(0.95) / calm.percentile(0.95) : 0;
    const double timeoutMs = double(std::chrono::duration_cast<std::chrono::microseconds>(hungReadTimeout).count())
        / 1000;
    state.counters["hung_calls"] = double(hungReads.took().size());
    state.counters["hung_end_p50_ms"] = hungReads.took().percentile(0.50);
    state.counters["hung_end_p95_ms"] = hungReads.took().percentile(0.95);
    state.counters["hung_end_max_ms"] = hungReads.took().max();
    state.counters["hung_over_timeout_max_ms"] = hungReads.took().max() - timeoutMs;
}
BENCHMARK_CAPTURE(BM_FocusedElementFactsBesideHungApplication, gtk, Toolkit::gtk)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FocusedElementFactsBesideHungApplication, qt, Toolkit::qt)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMillisecond);

// Goal 2, the main thread's side: the five facts through immediate access, which blocks the
// main thread on a one-shot for at most its budget (100 ms) while the read runs on the
// application's lane. Against a hung application (`hung` true) every wait runs out the budget;
// against an answering one it is the facts read's own latency.
void BM_ImmediateFocusedElementFacts(benchmark::State& state, bool hung)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> field = desktop
        ? desktop->startFocusedField(Toolkit::gtk, argumentsFor(Toolkit::gtk), why)
        : std::nullopt;
    if (!field || !readFacts(*desktop, *field, warmUpReads, nullptr) || (hung && !desktop->lastTarget().hang())) {
        state.SkipWithError(why.empty() ? "the warm-up reads failed, or the target did not hang" : why.c_str());
        return;
    }
    const AXImmediateElementAccess immediate(AXCallSite{&desktop->bus, AXTimeouts::messaging}, desktop->core,
                                             desktop->lanes);
    const AXElementRef element = *field;
    using R = AXResult<AXFocusedElementFacts>;
    Latencies waits;
    for (auto _ : state) {
        std::function<QCoro::Task<R>(AXCallSite)> work = [element](AXCallSite site) {
            return SystemAXFocusReader::readFocusedElementFacts(site, element.element);
        };
        QElapsedTimer timer;
        timer.start();
        const std::optional<R> read = immediate.runImmediately<R>(element.callTarget(), std::move(work));
        const double ms = millisecondsOf(timer);
        if (hung == bool(read)) {
            state.SkipWithError(hung ? "the hung application answered" : "no answer within the budget");
            break;
        }
        state.SetIterationTime(ms / 1000);
        waits.add(ms);
    }
    waits.report(state, "");
    state.counters["budget_ms"] =
        double(
            std::chrono::duration_cast<std::chrono::microseconds>(AXImmediateElementAccess::defaultCallBudget).count())
        / 1000;
}
BENCHMARK_CAPTURE(BM_ImmediateFocusedElementFacts, answering, false)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImmediateFocusedElementFacts, hung, true)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// Presses and releases Tab through the X server's test extension, as a keyboard would: the
// server hands the key to the window with the input focus.
class TabKey
{
public:
    TabKey() : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display && XTestQueryExtension(m_display, &event, &error, &major, &minor))
            m_keycode = XKeysymToKeycode(m_display, XK_Tab);
    }
    ~TabKey()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    TabKey(const TabKey&) = delete;
    TabKey& operator=(const TabKey&) = delete;

    bool isUsable() const { return m_keycode != 0; }

    // Returns once the server has taken both events.
    void press()
    {
        XTestFakeKeyEvent(m_display, m_keycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_keycode, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    unsigned int m_keycode = 0;
};

// Hands no events of its own: the benchmark says which application is in front (the headless
// desktop has no window manager to announce it).
class QuietLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler) override {}
    void stop() override {}
};

constexpr auto settleAfterMove = 50ms;

// Stops the center and lets the reads it still has on the lanes end (within the observation
// budget) before the lanes and the bus they run on go away with the run.
void stopAndDrain(std::unique_ptr<AXObservationCenter>& center)
{
    center->stop();
    runUntil([] { return false; },
             std::chrono::duration_cast<std::chrono::milliseconds>(AXTimeouts::observation) + 250ms);
    center.reset();
}

// Goal 3: Tab in the focused Qt window until the observation center's current focus names the
// other field. The center runs as in the program over the bus and its events (focus
// notification intake, focus refresh through the focus reader); only the frontmost application
// is told by the benchmark. Tab moves between the window's two fields, so the focus alternates.
void BM_TabToObservationCenterFocus(benchmark::State& state)
{
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const std::optional<AXElementRef> first = desktop ? desktop->startFocusedField(Toolkit::qt, {}, why) : std::nullopt;
    if (!first) {
        state.SkipWithError(why.c_str());
        return;
    }
    TabKey tab;
    if (!tab.isUsable()) {
        state.SkipWithError("the X server has no test extension");
        return;
    }
    const qint32 pid = first->pid;
    auto frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    frontmost->setFrontmostApplication(AXFrontmostApplication{pid, std::nullopt});
    QuietLifecycleSource source;
    auto center = std::make_unique<AXObservationCenter>(
        systemObservationDependencies(desktop->bus, desktop->bus.events(), desktop->lanes, frontmost, nullptr,
                                      std::make_shared<AXWakeOutcomeLedger>()),
        &source);
    center->start();
    auto focusedElement = [&center, pid]() -> std::optional<Bus::ElementHandle> {
        const AXFocusSnapshot focus = center->currentFocus();
        if (focus.pid != pid || !focus.element)
            return std::nullopt;
        return focus.element->element;
    };
    if (!runUntil([&] { return focusedElement() == first->element; }, 10s)) {
        state.SkipWithError("the center did not find the Qt window's focused field");
        stopAndDrain(center);
        return;
    }

    // One untimed move finds the other field; then every press must land on the expected one.
    std::optional<Bus::ElementHandle> second;
    tab.press();
    if (runUntil([&] { return focusedElement() && focusedElement() != first->element; }, 5s))
        second = focusedElement();
    if (!second) {
        state.SkipWithError("Tab did not move the center's focus");
        stopAndDrain(center);
        return;
    }
    Bus::ElementHandle expected = first->element;
    Latencies latencies;
    for (auto _ : state) {
        runUntil([] { return false; }, settleAfterMove);
        QElapsedTimer timer;
        timer.start();
        tab.press();
        const bool moved = runUntil([&] { return focusedElement() == expected; }, 2s);
        const double ms = millisecondsOf(timer);
        if (!moved) {
            state.SkipWithError("the center's focus did not follow a Tab within 2 s");
            break;
        }
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
        expected = expected == first->element ? *second : first->element;
    }
    latencies.report(state, "");
    stopAndDrain(center);
}
BENCHMARK(BM_TabToObservationCenterFocus)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
