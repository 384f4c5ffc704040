// The session's clipboard on GNOME with Xwayland: our item goes out as an X client's, which GNOME's
// compositor reads once for itself to keep it past us. That read is no paste; a paste by an X
// client (xclip) or by a Wayland client through the compositor (wl-paste) is.
#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Input/tests/mutter_keys.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

using namespace Platform::Clipboard;
using namespace std::chrono_literals;

namespace {

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    // Our item is served on the clipboard's own thread: waiting here blocks nothing it needs.
    EXPECT_TRUE(process.waitForFinished(5000)) << program.toStdString() << " did not end";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray wlPaste(const QStringList& arguments)
{
    return run(QStringLiteral("wl-paste"), QStringList{QStringLiteral("--no-newline")} + arguments);
}

QByteArray xclipOut(const char* target)
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                QString::fromLatin1(target), QStringLiteral("-o")});
}

bool waitFor(const std::function<bool()>& done)
{
    return fdn::testing::waitUntil(done, 5s);
}

TEST(X11ClipboardGnomeTest, TheCompositorsReadThatKeepsOurItemIsNoPasteAndRealPastesAre)
{
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(QStringLiteral("GNOME"))
        || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs GNOME on Wayland with Xwayland: run under scripts/headless-desktop --gnome";
    // wl-paste reads only with the keyboard focus, which the headless seat has no keyboard for.
    Platform::Input::testing::MutterKeys keys;
    ASSERT_TRUE(keys.start()) << "mutter's remote desktop gave the seat no keyboard";
    // What the application gets there; its first connection starts Xwayland.
    auto clipboard = std::dynamic_pointer_cast<X11Clipboard>(makeSessionClipboard());
    ASSERT_NE(clipboard, nullptr) << "GNOME with Xwayland got another clipboard";
    ASSERT_TRUE(waitFor([&] { return clipboard->isConnected(); })) << "Xwayland never answered";

    const QByteArray text("dictated ✓");
    const ClipboardItem ours{{"UTF8_STRING", text, {}, 8},
                             {"text/plain;charset=utf-8", text, {}, 8},
                             {"x-kde-passwordManagerHint", "secret", {}, 8}};
    fdn::testing::runTask(clipboard->write(ours));
    ASSERT_TRUE(waitFor([] { return wlPaste({QStringLiteral("--list-types")}).contains("x-kde-passwordManagerHint"); }))
        << "the compositor never offered our item to its Wayland clients";
    // The compositor reads a new item within half a second; nobody pastes meanwhile.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clipboard->ownTextFetches(), 0);

    EXPECT_EQ(xclipOut("UTF8_STRING"), text);
    EXPECT_EQ(clipboard->ownTextFetches(), 1);
    EXPECT_EQ(wlPaste({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}), text);
    EXPECT_EQ(clipboard->ownTextFetches(), 2);

    // The compositor did read it for itself: with us gone its own copy, UTF-8 text alone, remains.
    clipboard->stop();
    EXPECT_TRUE(waitFor([] {
        return wlPaste({QStringLiteral("--list-types")}).trimmed() == "text/plain;charset=utf-8";
    })) << "the compositor kept no copy of our item";
    EXPECT_EQ(wlPaste({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}), text);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
