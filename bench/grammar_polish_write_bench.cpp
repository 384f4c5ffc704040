// Grammar polish's write-back into a 5,000-word field on the desktop's accessibility bus: from
// the accepted suggestion to the verdict (the write narrowed to one changed word, the
// accessibility write, the read-back and the caret), in a GTK3 and a Qt 6 text view. The
// controller's designed delay before a write is not part of it.
// Needs a desktop with an accessibility bus (scripts/headless-desktop); skipped without one.
//
// Every latency is a percentile of the run's own iterations (nearest rank), one sample per write,
// timed on the main thread.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"
#include "desktop_targets.h"
#include "five_thousand_words.h"
#include "latencies.h"

#include <QElapsedTimer>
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
        return desktop;
    }

    std::optional<AXElementRef> startField(const QString& program, const QStringList& arguments, std::string& why)
    {
        const std::optional<Bus::testing::AccessibleRef> field = startProgram(program, arguments, why);
        if (!field)
            return std::nullopt;
        return AXElementRef{{field->service, field->path.path()}, qint32(lastTarget().processId()), 1};
    }

    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};

private:
    explicit Desktop(QString address) : DesktopTargets(std::move(address)) {}
};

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
    const qint32 pid = field->pid;
    GrammarPolishTargetServices services;
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(desktop->access.immediate());
    services.desktop.frontmostApplication = [pid] {
        return std::optional(GrammarPolishFrontmostApplicationSnapshot{pid, std::nullopt});
    };
    services.desktop.runningApplication = [](qint32) { return std::optional(GrammarPolishRunningApplication{}); };
    services.desktop.activate = [](qint32) { return true; };
    services.desktop.ownBundleIdentifier = QStringLiteral("vorela");
    services.logger.setLogLevel(fdn::LogLevel::warning);
    services.editorIdentities = std::make_shared<GrammarPolishAmbientEditorIdentityRegistry>();
    services.hoverQueue = std::make_shared<GrammarPolishHoverResolutionExecutor>();
    // "quick" of the middle sentence, rewritten back and forth.
    const qsizetype location = bench::middleQuick(text);
    const QStringList words{QStringLiteral("quick"), QStringLiteral("quack")};
    Latencies latencies;
    int written = 0;
    for (auto _ : state) {
        const QString replacement = words[(written + 1) % 2];
        desktop->access.immediate().setAttributeValue(AXAttributeValue(AXRange{location, 5}),
                                                      AXAttribute::selectedTextRange, *field);
        std::optional<GrammarPolishTarget> target;
        bench::runUntil(
            [&] {
            target = GrammarPolishSelectionTarget::currentTarget(services, false);
            return target && target->selectedRange == GrammarPolishUTF16Range{location, 5};
            },
            5s);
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
        if (outcome.path != GrammarPolishReplacePath::accessibility
            || outcome.axSetVerdict != GrammarPolishApplyVerdict::applied) {
            state.SkipWithError("a write did not end verified through accessibility");
            break;
        }
        ++written;
        state.SetIterationTime(ms / 1000);
        latencies.add(ms);
    }
    latencies.report(state, "");
    state.counters["field_chars"] = double(text.size());
}
BENCHMARK_CAPTURE(BM_AcceptToVerdict, gtk, false)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AcceptToVerdict, qt, true)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace
