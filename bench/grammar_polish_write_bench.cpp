// Grammar polish's write-back into a 5,000-word field on the desktop's accessibility bus: from
// the accepted suggestion to the verdict (the write narrowed to one changed word, the
// accessibility write, the read-back and the caret), in a GTK3 and a Qt 6 text view, and the
// paste (the clipboard's round trip, Ctrl+V and the read-back) in a Chromium textarea. The
// controller's designed delay before a write is not part of it.
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
//
// Every latency is a percentile of the run's own iterations (nearest rank), one sample per write,
// timed on the main thread.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_tree_session.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_granted_composition.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "chromium_textarea.h"
#include "desktop_targets.h"
#include "Foundation/testing/window_manager.h"
#include "five_thousand_words.h"
#include "latencies.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <benchmark/benchmark.h>

namespace {

using namespace AccessibilityKit;
using namespace vorela::grammar_polish;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using bench::Latencies;
using bench::millisecondsOf;

class Desktop : public bench::DesktopTargets
{
public:
    static std::unique_ptr<Desktop> open(std::string& why)
    {
        const std::optional<QString> address = bench::desktopBusAddress(why);
        if (!address)
            return nullptr;
        auto desktop = std::unique_ptr<Desktop>(new Desktop(*address));
        if (!bench::enableDesktopAccessibility(*desktop->bus, why))
            return nullptr;
        desktop->address = *address;
        return desktop;
    }

    std::optional<AXElementRef> startField(const QString& program, const QStringList& arguments, std::string& why)
    {
        const std::optional<Bus::testing::AccessibleRef> field = startProgram(program, arguments, why);
        if (!field)
            return std::nullopt;
        return AXElementRef{{field->service, field->path.path()}, qint32(lastTarget().processId()), 1};
    }

    QString address;
    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};

private:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
};

// The services of a write into the field of `pid`, in front.
GrammarPolishTargetServices targetServices(Desktop& desktop, qint32 pid, std::optional<QString> bundle)
{
    GrammarPolishTargetServices services;
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(desktop.access.immediate());
    services.desktop.frontmostApplication = [pid, bundle] {
        return std::optional(GrammarPolishFrontmostApplicationSnapshot{pid, bundle});
    };
    services.desktop.runningApplication = [bundle](qint32) {
        return std::optional(GrammarPolishRunningApplication{bundle});
    };
    services.desktop.activate = [](qint32) { return true; };
    services.desktop.ownBundleIdentifier = QStringLiteral("vorela");
    services.logger.setLogLevel(fdn::LogLevel::warning);
    services.editorIdentities = std::make_shared<GrammarPolishAmbientEditorIdentityRegistry>();
    services.hoverQueue = std::make_shared<GrammarPolishHoverResolutionExecutor>();
    return services;
}

// "quick" at `location` selected and resolved as the target (not timed); nothing after 5 s.
std::optional<GrammarPolishTarget> selectedTarget(Desktop& desktop, GrammarPolishTargetServices& services,
                                                  const AXElementRef& field, qsizetype location)
{
    std::optional<GrammarPolishTarget> target;
    bench::runUntil(
        [&] {
        desktop.access.immediate().setAttributeValue(AXAttributeValue(AXRange{location, 5}),
                                                     AXAttribute::selectedTextRange, field);
        target = GrammarPolishSelectionTarget::currentTarget(services, false);
        return target && target->selectedRange == GrammarPolishUTF16Range{location, 5};
        },
        5s);
    if (target && target->selectedRange != GrammarPolishUTF16Range{location, 5})
        target.reset();
    return target;
}

// "quick" of the middle sentence of `text` rewritten back and forth, each write timed from the
// accepted suggestion to its verdict; a write that `landed` refuses ends the run with `miss`.
void timeWrites(benchmark::State& state, Desktop& desktop, GrammarPolishTargetServices& services,
                const AXElementRef& field, const QString& text,
                const std::function<bool(const GrammarPolishReplaceOutcome&)>& landed, const char* miss)
{
    const qsizetype location = bench::middleQuick(text);
    const QStringList words{QStringLiteral("quick"), QStringLiteral("quack")};
    Latencies latencies;
    int written = 0;
    for (auto _ : state) {
        const QString replacement = words[(written + 1) % 2];
        const std::optional<GrammarPolishTarget> target = selectedTarget(desktop, services, field, location);
        if (!target) {
            state.SkipWithError("the selection was not resolved as a target");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        const GrammarPolishReplaceOutcome outcome = QCoro::waitFor(
            GrammarPolishWriteBack::replace(services, *target, replacement, GrammarPolishReplacementSource::selection,
                                            {}, {}, GrammarPolishWriteBack::livePreflightClient(services)));
        const double ms = millisecondsOf(timer);
        if (!landed(outcome)) {
            state.SkipWithError(miss);
            break;
        }
        ++written;
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
    state.counters["field_chars"] = double(text.size());
}

void BM_AcceptToVerdict(benchmark::State& state, bool qt)
{
    const QString text = bench::fiveThousandWords();
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    const QString program = qt ? QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET) : QStringLiteral(VORELA_GTK_TEXT_TARGET);
    const QStringList arguments = qt
        ? QStringList{QStringLiteral("--text"), text}
        : QStringList{QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text};
    const std::optional<AXElementRef> field = desktop ? desktop->startField(program, arguments, why) : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    GrammarPolishTargetServices services = targetServices(*desktop, field->pid, std::nullopt);
    timeWrites(
        state, *desktop, services, *field, text,
        [](const GrammarPolishReplaceOutcome& outcome) {
        return outcome.path == GrammarPolishReplacePath::accessibility
            && outcome.axSetVerdict == GrammarPolishApplyVerdict::applied;
        },
        "a write did not end verified through accessibility");
}

void BM_PasteAcceptToVerdict(benchmark::State& state)
{
    const QString text = bench::fiveThousandWords();
    std::string why;
    const std::unique_ptr<Desktop> desktop = Desktop::open(why);
    // The paste's keystrokes go to the focused window: openbox gives it.
    QProcess windowManager;
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    const bool managed = windowManager.waitForStarted(5000);
    if (!managed)
        why = "openbox did not start (scripts/bootstrap installs it)";
    const auto stopWindowManager = qScopeGuard([&] { fdn::testing::stopProcess(windowManager); });
    bench::ChromiumTextarea browser;
    const std::optional<AXElementRef> field = desktop && managed ? browser.start(desktop->address, text, 20, 80, why)
                                                                 : std::nullopt;
    if (!field) {
        state.SkipWithError(why.c_str());
        return;
    }
    const qint32 pid = field->pid;
    const QString bundle = QStringLiteral("chromium");
    auto frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    frontmost->setFrontmostApplication(AXFrontmostApplication{pid, bundle});
    const std::shared_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
    const std::unique_ptr<AccessibilityKitComposition> composition = AccessibilityKit::testing::grantedComposition(
        desktop->access, frontmost,
        desktopTextWriterFactory(
            desktop->access.bus(), desktop->access.immediate(),
            [frontmost] { return frontmost->frontmostApplication(); },
            std::make_shared<Platform::Clipboard::X11Clipboard>(), keyboard),
        [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
            return std::make_shared<PendingAppTreeSession>(std::move(session));
        });
    composition->start();
    const auto keystrokes = std::make_shared<AXKeystrokeWriter>(std::make_shared<SystemKeyEventSink>(keyboard),
                                                                std::make_shared<SystemHeldModifierProbe>(keyboard),
                                                                [] { return AXSecureInputAssessment::undetermined(); });
    GrammarPolishTargetServices services = targetServices(*desktop, pid, bundle);
    services.desktop.insertThroughWriter = [&composition](QString written) {
        return composition->dictationServices().insert(std::move(written), AXWriteFallback::abortAndReport, true);
    };
    services.desktop.typeText = [keystrokes](QString typed) { return keystrokes->typeText(std::move(typed)); };
    services.desktop.pressKey = [keystrokes](quint16 key) { return keystrokes->pressKey(key); };
    // Chromium selects some time after it is asked: the target is resolved once it shows the
    // selection.
    timeWrites(
        state, *desktop, services, *field, text,
        [](const GrammarPolishReplaceOutcome& outcome) { return outcome.path == GrammarPolishReplacePath::paste; },
        "a write did not end pasted");
    composition->stop();
}

BENCHMARK_CAPTURE(BM_AcceptToVerdict, gtk, false)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AcceptToVerdict, qt, true)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteAcceptToVerdict)
    ->Name("BM_AcceptToVerdict/chromium_paste")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace
