// Our copies through Qt's clipboard in a headless Wayland session without Xwayland, pasted by
// another client (wl-paste): what Qt serves it of our text is counted, nothing else is.
#include "Platform/Clipboard/own_copies_clipboard.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>

#include <gtest/gtest.h>

using namespace Platform::Clipboard;
using namespace std::chrono_literals;

namespace {

class OwnCopiesClipboardWaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "needs a Wayland session: run under scripts/headless-desktop --wayland";
        // The compositor takes a selection only from the client with the keyboard focus.
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        ASSERT_TRUE(waitFor([&] { return window.isActive(); })) << "our window never got the focus";
    }

    static QByteArray wlPaste(const QStringList& arguments)
    {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"), arguments);
        EXPECT_TRUE(paste.waitForStarted());
        // Our item is served on this thread: it must go on turning while the peer reads.
        EXPECT_TRUE(waitFor([&] { return paste.state() == QProcess::NotRunning; }))
            << "wl-paste " << arguments.join(u' ').toStdString() << " did not end";
        EXPECT_EQ(paste.exitCode(), 0) << paste.readAllStandardError().toStdString();
        return paste.readAllStandardOutput();
    }

    static QByteArray pasteType(const char* type)
    {
        return wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"), QString::fromUtf8(type)});
    }

    static bool waitFor(const std::function<bool()>& done) { return fdn::testing::waitUntil(done, 5s); }

    QRasterWindow window;
    OwnCopiesClipboard clipboard;
};

TEST_F(OwnCopiesClipboardWaylandTest, AnotherClientsPasteOfOurTextIsCountedSinceOurLastWrite)
{
    const ClipboardItem ours{{"text/plain;charset=utf-8", QByteArray("dictated ✓"), {}, 8},
                             {"x-kde-passwordManagerHint", QByteArray("secret"), {}, 8}};
    fdn::testing::runTask(clipboard.write(ours));
    ASSERT_TRUE(waitFor([] { return wlPaste({QStringLiteral("--list-types")}).contains("x-kde-passwordManagerHint"); }))
        << "the compositor never made our item the clipboard's";
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(pasteType("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), QByteArray("dictated ✓"));
    EXPECT_EQ(clipboard.ownTextFetches(), 1);
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), QByteArray("dictated ✓"));
    EXPECT_EQ(clipboard.ownTextFetches(), 2);

    // Plain text alone: Qt reads it as it takes the item, to offer it as UTF-8 too.
    const ClipboardItem plain{{"text/plain", QByteArray("plain only"), {}, 8}};
    fdn::testing::runTask(clipboard.write(plain));
    ASSERT_TRUE(waitFor([] {
        const QByteArray types = wlPaste({QStringLiteral("--list-types")});
        return types.contains("text/plain;charset=utf-8") && !types.contains("x-kde-passwordManagerHint");
    }));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(pasteType("text/plain"), QByteArray("plain only"));
    EXPECT_EQ(clipboard.ownTextFetches(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Qt's own Wayland clipboard is the one under test, never a fallback; elsewhere (listing the
    // tests) nothing needs a display.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
