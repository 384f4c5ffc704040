// Timed on scripts/headless-desktop --own-network, as a newcomer of `scripts/run` meets it: the
// local stand-ins on the build configuration's ports, the real executable on folders of this
// row's own, onboarding walked to its end as a screen reader walks it (newcomer_walk.h: sign-up,
// both uses, the voice and speed the screens offer), then the main window closed and a GTK
// window's selected sentence in front. The read shortcut to the first sound heard on the null
// sink, with nothing holding the sink's latency low:
//   first_ms: the first press after onboarding handed over to the signed-in program;
//   after_start_ms / after_start_max_ms: the first press after each later start on the folders;
//   median_ms, p95_ms, max_ms: warm presses, each once the reading before ran out.
// Each press comes 2.5 s after the last sound: longer than the 2 s an idle null sink renders
// ahead, so where the sink is in that block at the press is chance, as for a user.
//
// How the sound is timed. The other reading rows' recorder asks the sink for 10 ms, which keeps
// it rendering in 10 ms blocks: that hides a stream waiting behind what the sink rendered ahead.
// This recorder asks for 2 s, the sink's own latency, so the sink renders as with no one
// listening. Its deliveries cannot place the samples then: a monitor hands on the first piece of
// each block as the block is rendered, before it plays. So the recorder starts while the walk's
// 10 ms reader still holds the blocks short (each delivery then ends within a block of what was
// heard), keeps the timing line those deliveries set, and only then the 10 ms reader goes. The
// null sink plays on the system's clock and the recording has no gap, so each sample stays on
// that line while the sink renders 2 s ahead again. At the end a 10 ms reader holds the blocks
// short once more and the deliveries from then on set a line of their own: timing_line_error_ms
// is how far the kept line lies from it (a few ms at most, or the figures above are not right).
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/newcomer_walk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

// Last: Xlib's macros would break the Qt headers.
#include "x11_windows.h"

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// The newcomer's walk as a row's set-up; what it finds wrong is printed as in the tests.
class OnboardedNewcomer final : public NewcomerWalk
{
public:
    OnboardedNewcomer() : NewcomerWalk("reading after onboarding") {}
    ~OnboardedNewcomer() override { TearDown(); }

    // Nothing when the walk reached the signed-in program's main window, else what failed.
    const char* walk()
    {
        SetUp();
        if (HasFatalFailure())
            return "the desktop, the stand-ins or the monitor did not start";
        signUpAndWalkOnboarding();
        if (HasFatalFailure())
            return "the onboarding walk did not reach the signed-in program";
        return nullptr;
    }

    // The main window closed, the sentence selected in front, and the sink let go to its own
    // latency once `heard` has its timing line.
    const char* readyTheReading(GtkTarget& target, Monitor& heard)
    {
        if (!bench::closeMainWindow())
            return "no main window to close";
        if (!target.start(sentence, 0, int(sentence.size())))
            return "the target did not start";
        if (!heard.start(2s))
            return "the recorder did not start";
        // The line is the least delayed delivery's: a few seconds of them find one on a loaded machine.
        settle(3s);
        heard.keepTimingLine();
        monitor.stop();
        return nullptr;
    }

    // The program quit and started again on the same folders, its main window shown and closed.
    const char* restart()
    {
        if (!signalProgram(vorela.processId(), SIGTERM) || !vorela.waitForFinished(20000))
            return "the program did not quit";
        launchWith();
        if (HasFatalFailure())
            return "the program did not start again";
        const bool shown = fdn::testing::eventually(
            [&] {
            const QByteArray logs = ownLogs();
            return shortcutsListen(logs) && logs.contains("Main window: first frame shown");
            },
            40s);
        if (!shown)
            return "the started program did not listen or show its window";
        return bench::closeMainWindow() ? nullptr : "no main window to close";
    }

    QByteArray logs() const { return ownLogs(); }

private:
    void TestBody() override {}
};

// 2.5 s after `window` got the focus, the read shortcut to the first sound heard, in seconds,
// the reading then let run out; none when nothing was heard.
std::optional<double> readOnce(Keyboard& keyboard, Monitor& heard, const QString& window)
{
    focusWindow(window);
    settle(2500ms);
    const auto pressed = keyboard.tapWithAlt(Shortcut::read);
    const std::optional<Monitor::Clock::time_point> sounded = heard.waitForSound(pressed, 15s);
    if (!sounded)
        return std::nullopt;
    while (!heard.silentFor(700ms)) {
    }
    return std::chrono::duration<double>(*sounded - pressed).count();
}

void BM_FirstReadingHeardAfterOnboarding(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) {
        state.SkipWithError("needs scripts/headless-desktop --own-network (scripts/bench runs it there)");
        return;
    }
    UserFolders folders;
    // This process's settings were read from the previous folders: read the new, empty ones.
    fdn::UserDefaults::resetForTesting();
    OnboardedNewcomer newcomer;
    GtkTarget target;
    Monitor heard;
    Keyboard keyboard;
    const auto skip = [&](const char* why) {
        std::fprintf(stderr, "%s\n", newcomer.logs().right(4000).constData());
        state.SkipWithError(why);
    };
    if (const char* failed = newcomer.walk()) {
        skip(failed);
        return;
    }
    if (const char* failed = newcomer.readyTheReading(target, heard)) {
        skip(failed);
        return;
    }
    std::optional<double> first;
    for (auto _ : state) {
        first = readOnce(keyboard, heard, target.window());
        if (!first) {
            skip("the first reading after onboarding was not heard");
            break;
        }
        state.SetIterationTime(*first);
    }
    if (!first)
        return;
    state.counters["first_ms"] = *first * 1000;
    std::vector<double> warm;
    for (int press = 0; press < 8; ++press) {
        const std::optional<double> seconds = readOnce(keyboard, heard, target.window());
        if (!seconds) {
            skip("a warm reading was not heard");
            return;
        }
        warm.push_back(*seconds * 1000);
    }
    std::vector<double> afterStart;
    for (int start = 0; start < 3; ++start) {
        if (const char* failed = newcomer.restart()) {
            skip(failed);
            return;
        }
        const std::optional<double> seconds = readOnce(keyboard, heard, target.window());
        if (!seconds) {
            skip("the first reading after a start was not heard");
            return;
        }
        afterStart.push_back(*seconds * 1000);
    }
    // The line checked: a 10 ms reader holds the blocks short again, and the deliveries from then
    // on set a line of their own.
    Monitor low;
    if (!low.start()) {
        state.SkipWithError("the 10 ms reader did not start");
        return;
    }
    heard.startCheckLine();
    settle(5s);
    const std::optional<Monitor::Clock::duration> lineError = heard.checkLineOffset();
    if (!lineError) {
        state.SkipWithError("nothing was recorded beside the 10 ms reader");
        return;
    }
    state.counters["timing_line_error_ms"] = std::chrono::duration<double, std::milli>(*lineError).count();
    bench::report(state, warm);
    state.counters["after_start_ms"] = bench::percentile(afterStart, 0.5);
    state.counters["after_start_max_ms"] = *std::max_element(afterStart.begin(), afterStart.end());
}
BENCHMARK(BM_FirstReadingHeardAfterOnboarding)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
