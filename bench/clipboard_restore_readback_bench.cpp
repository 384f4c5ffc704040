// What giving the user's picture back costs the pill's Restore clipboard on X11: X11Clipboard::
// restore of a picture item (image/png and image/bmp of the row's size, and a file list), with the
// application's executable as the keeper program, followed by the read-back that tells whether
// it took (holdsItem). Each iteration is one restore and one read-back, each timed from its call
// to its return; the wait between them for a new owner is left out. Who holds the item when it
// is read back:
//   at once     nobody waits: whoever holds it then (our window, or the keeper already)
//   keeper      the restore's keeper took it over from our window
//   manager     a clipboard manager read it and took it over
// The counters: `given_back` 1 when every read-back found the item; `restore_ms` and
// `read_back_ms` the two parts of an iteration, on average. Needs a display
// (scripts/headless-desktop).
#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::SelectionOwner;
using Platform::Clipboard::SelectionText;
using Platform::Clipboard::X11Clipboard;
using Clock = std::chrono::steady_clock;

enum class HeldBy { atOnce, keeper, manager };

QByteArray pictureBytes(qsizetype bytes, quint32 seed)
{
    QByteArray data(bytes, Qt::Uninitialized);
    quint32 value = seed;
    for (qsizetype i = 0; i < data.size(); ++i) {
        value = value * 1664525u + 1013904223u;
        data[i] = char(value >> 24);
    }
    return data;
}

ClipboardItem pictureOf(qsizetype bytes)
{
    return {{"image/png", pictureBytes(bytes, 1), "image/png", 8},
            {"image/bmp", pictureBytes(bytes, 2), "image/bmp", 8},
            {"text/uri-list", "file:///home/user/Pictures/panorama.png\r\n", "text/uri-list", 8}};
}

// The selection's owner window now, as a third client sees it (0: none).
quint32 ownerOf(X11Clipboard& observer)
{
    const std::optional<SelectionText> read = QCoro::waitFor(
        observer.readText([](const SelectionOwner&) { return false; }));
    return read ? read->owner.window : 0;
}

// Waits until the selection's owner is not `previous` (nor nobody); 0 when it did not change.
quint32 ownerAfter(X11Clipboard& observer, quint32 previous)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const quint32 owner = ownerOf(observer);
        if (owner != 0 && owner != previous)
            return owner;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

void BM_RestorePictureAndReadItBack(benchmark::State& state)
{
    Platform::Clipboard::setClipboardKeeperProgram(QByteArrayLiteral(VORELA_EXECUTABLE));
    const auto heldBy = HeldBy(state.range(1));
    X11Clipboard application;
    X11Clipboard observer;
    X11Clipboard manager;
    const ClipboardItem dictated{{"UTF8_STRING", "dictated words", "UTF8_STRING", 8}};
    QCoro::waitFor(application.write(dictated));
    if (!application.isConnected()) {
        state.SkipWithError("needs a display: run inside scripts/headless-desktop");
        return;
    }
    const quint32 ours = ownerOf(observer);
    const ClipboardItem picture = pictureOf(state.range(0));
    bool allGivenBack = true;
    double restoring = 0, readingBack = 0;
    for (auto _ : state) {
        // The dictation's paste payload is ours again before each restore.
        QCoro::waitFor(application.write(dictated));
        ClipboardItem restored = picture;

        auto start = Clock::now();
        QCoro::waitFor(application.restore(std::move(restored)));
        const auto restoreTook = Clock::now() - start;

        if (heldBy != HeldBy::atOnce) {
            const quint32 keeper = ownerAfter(observer, ours);
            if (keeper == 0) {
                state.SkipWithError("the keeper did not take the restored item over");
                break;
            }
            if (heldBy == HeldBy::manager) {
                const std::optional<ClipboardItem> read = QCoro::waitFor(manager.completeSnapshot());
                if (read)
                    QCoro::waitFor(manager.write(*read));
                if (!read || read->size() != picture.size() || ownerAfter(observer, keeper) == 0) {
                    state.SkipWithError("the clipboard manager did not take the item over");
                    break;
                }
            }
        }

        start = Clock::now();
        const bool givenBack = QCoro::waitFor(application.holdsItem(picture));
        const auto readBackTook = Clock::now() - start;
        allGivenBack = allGivenBack && givenBack;
        restoring += std::chrono::duration<double, std::milli>(restoreTook).count();
        readingBack += std::chrono::duration<double, std::milli>(readBackTook).count();
        state.SetIterationTime(std::chrono::duration<double>(restoreTook + readBackTook).count());
    }
    state.counters["given_back"] = allGivenBack ? 1 : 0;
    state.counters["restore_ms"] = benchmark::Counter(restoring, benchmark::Counter::kAvgIterations);
    state.counters["read_back_ms"] = benchmark::Counter(readingBack, benchmark::Counter::kAvgIterations);
    manager.stop();
    observer.stop();
    application.stop();
}

void pictureRows(benchmark::internal::Benchmark* rows)
{
    for (const int megabytes : {1, 30, 100}) {
        for (const HeldBy heldBy : {HeldBy::atOnce, HeldBy::keeper, HeldBy::manager})
            rows->Args({megabytes * 1000 * 1000, int(heldBy)});
    }
}

BENCHMARK(BM_RestorePictureAndReadItBack)
    ->Apply(pictureRows)
    ->ArgNames({"bytes", "held_by"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
