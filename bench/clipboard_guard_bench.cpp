// What handing the user's clipboard item to a guard costs the read key's road before the copy
// keystroke: X11Clipboard::guard on the desktop's clipboard, owned by another client, with the
// application's executable as the keeper program (the guard is started, not waited for). Each
// iteration is one guard handed over, timed from the call to its return; the guard is dismissed
// after the timing. Needs a display (scripts/headless-desktop).
#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Platform::Clipboard::ClipboardGuard;
using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::X11Clipboard;

ClipboardItem itemOf(qsizetype bytes)
{
    QByteArray text(bytes, 'a');
    for (qsizetype i = 0; i < text.size(); i += 7)
        text[i] = ' ';
    return {{"UTF8_STRING", text, "UTF8_STRING", 8},
            {"text/plain;charset=utf-8", text, "text/plain;charset=utf-8", 8},
            {"STRING", text, "STRING", 8}};
}

void BM_GuardHandOverBeforeTheCopyChord(benchmark::State& state)
{
    Platform::Clipboard::setClipboardKeeperProgram(QByteArrayLiteral(VORELA_EXECUTABLE));
    X11Clipboard user;
    X11Clipboard application;
    const ClipboardItem item = itemOf(state.range(0));
    QCoro::waitFor(user.write(item));
    if (!user.isConnected()) {
        state.SkipWithError("needs a display: run inside scripts/headless-desktop");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<ClipboardGuard> guard = QCoro::waitFor(application.guard(item)).guard;
        const auto took = std::chrono::steady_clock::now() - start;
        if (!guard) {
            state.SkipWithError("no guard was started");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        guard.reset();
    }
    application.stop();
    user.stop();
}
BENCHMARK(BM_GuardHandOverBeforeTheCopyChord)
    ->Arg(1024)
    ->Arg(1024 * 1024)
    ->Iterations(50)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
