// Borrows the clipboard the way a reading or a paste does, through the real clipboard:
//   restorer        reads the user's item whole, puts its own text on the clipboard, gives the
//                   user's item back (a restore), prints "restored" and then waits to be killed
//   restorer write  the same, but gives the item back with a plain write
//   restorer guard  reads the user's item whole, hands it to a guard, prints "guarded" and waits
//                   to be killed (another client then copies in the application's place)
//   restorer dismiss  the same, but ends the guard before it prints "dismissed"
//   restorer own-guard  serves the user's item itself first (as another feature of the process
//                   may), then guards it as "guard" does
// With --clipboard-keeper it is the keeper, as the application's executable is.
#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

using namespace Platform::Clipboard;

QCoro::Task<void> borrow(X11Clipboard& clipboard, bool restore)
{
    const std::optional<ClipboardItem> saved = co_await clipboard.completeSnapshot();
    if (!saved) {
        std::printf("unreadable\n");
        std::fflush(stdout);
        QCoreApplication::exit(3);
        co_return;
    }
    ClipboardItem copied;
    copied.push_back({QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("the selection we copied"), {}, 8});
    co_await clipboard.write(std::move(copied));
    if (restore)
        co_await clipboard.restore(*saved);
    else
        co_await clipboard.write(*saved);
    std::printf("restored\n");
    std::fflush(stdout);
}

QCoro::Task<void> guard(X11Clipboard& clipboard, bool keep, bool servedByUs)
{
    static std::shared_ptr<ClipboardGuard> held;
    std::optional<ClipboardItem> saved = co_await clipboard.completeSnapshot();
    if (saved && servedByUs) {
        co_await clipboard.write(*saved);
        saved = co_await clipboard.completeSnapshot();
    }
    if (saved) {
        Platform::Clipboard::GuardOutcome guarded = co_await clipboard.guard(*saved);
        held = std::move(guarded.guard);
    }
    if (!held) {
        std::printf("unguarded\n");
        std::fflush(stdout);
        QCoreApplication::exit(3);
        co_return;
    }
    if (!keep)
        held.reset();
    std::printf(keep ? "guarded\n" : "dismissed\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = runClipboardKeeperIfRequested(argc, argv))
        return *status;
    QCoreApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    X11Clipboard clipboard;
    if (mode == "guard" || mode == "dismiss" || mode == "own-guard") {
        fdn::spawn(fdn::mainExecutor(), [&clipboard, keep = mode != "dismiss", servedByUs = mode == "own-guard"] {
            return guard(clipboard, keep, servedByUs);
        });
    } else {
        fdn::spawn(fdn::mainExecutor(), [&clipboard, restore = mode != "write"] { return borrow(clipboard, restore); });
    }
    const int status = QCoreApplication::exec();
    clipboard.stop();
    return status;
}
