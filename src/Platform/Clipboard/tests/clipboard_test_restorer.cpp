// Borrows the clipboard the way a reading or a paste does, through the real clipboard:
//   restorer        reads the user's item whole, puts its own text on the clipboard, gives the
//                   user's item back (a restore), prints "restored" and then waits to be killed
//   restorer write  the same, but gives the item back with a plain write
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

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = runClipboardKeeperIfRequested(argc, argv))
        return *status;
    QCoreApplication application(argc, argv);
    const bool restore = !(argc > 1 && std::strcmp(argv[1], "write") == 0);
    X11Clipboard clipboard;
    fdn::spawn(fdn::mainExecutor(), [&clipboard, restore] { return borrow(clipboard, restore); });
    const int status = QCoreApplication::exec();
    clipboard.stop();
    return status;
}
