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

#include <algorithm>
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
    const QByteArray text("dictated ✓");
    const QByteArray png("\x89PNG\r\n\x1a\n-not-decoded", 21);
    struct Case
    {
        const char* name;
        ClipboardItem item;
        // The target a paste asks for over X, and the type the compositor keeps and offers.
        const char* xTarget;
        QByteArray keptType;
    };
    const std::vector<Case> cases = {
        {"a dictation's UTF-8 text",
         {{"UTF8_STRING", text, {}, 8},
          {"text/plain;charset=utf-8", text, {}, 8},
          {"x-kde-passwordManagerHint", "secret", {}, 8}},
         "UTF8_STRING",
         "text/plain;charset=utf-8"},
        {"text beside an image, which is not what it keeps",
         {{"image/png", png, {}, 8}, {"UTF8_STRING", text, {}, 8}},
         "UTF8_STRING",
         "text/plain;charset=utf-8"},
        {"plain text alone", {{"STRING", "dictated", {}, 8}}, "STRING", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the application gets there; the first connection starts Xwayland.
        auto clipboard = std::dynamic_pointer_cast<X11Clipboard>(makeSessionClipboard());
        ASSERT_NE(clipboard, nullptr) << "GNOME with Xwayland got another clipboard";
        ASSERT_TRUE(waitFor([&] { return clipboard->isConnected(); })) << "Xwayland never answered";
        const auto pasted = std::find_if(c.item.begin(), c.item.end(),
                                         [&](const ClipboardFlavor& flavor) { return flavor.target == c.xTarget; });
        ASSERT_NE(pasted, c.item.end());
        const QByteArray served = pasted->data;
        const QByteArray lastTarget = c.item.back().target;

        fdn::testing::runTask(clipboard->write(c.item));
        ASSERT_TRUE(waitFor([&] { return wlPaste({QStringLiteral("--list-types")}).split('\n').contains(lastTarget); }))
            << "the compositor never offered our item to its Wayland clients";
        // The compositor reads a new item within half a second; nobody pastes meanwhile.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(clipboard->ownTextFetches(), 0);

        EXPECT_EQ(xclipOut(c.xTarget), served);
        EXPECT_EQ(clipboard->ownTextFetches(), 1);
        EXPECT_EQ(wlPaste({QStringLiteral("--type"), QString::fromUtf8(c.keptType)}), served);
        EXPECT_EQ(clipboard->ownTextFetches(), 2);

        // The compositor did read it for itself: with us gone only its own copy remains.
        clipboard->stop();
        EXPECT_TRUE(waitFor([&] { return wlPaste({QStringLiteral("--list-types")}).trimmed() == c.keptType; }))
            << "the compositor kept no copy of our text";
        EXPECT_EQ(wlPaste({QStringLiteral("--type"), QString::fromUtf8(c.keptType)}), served);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
