// Our copies through Qt's clipboard in a headless Wayland session, pasted by another client
// (wl-paste): what Qt serves it of our text is counted, nothing else is. On GNOME the process
// sees no Xwayland, so the session's clipboard is this one, and the compositor reads every new
// item once for itself.
#include "Platform/Clipboard/own_copies_clipboard.h"
#include "Platform/Clipboard/session_clipboard.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Input/tests/mutter_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Platform::Clipboard;
using namespace std::chrono_literals;

namespace {

bool onGnome()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME");
}

// The focus our writes need; its key presses move the serial a new selection must carry.
class FocusWindow final : public QRasterWindow
{
public:
    int keyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keyPresses;
        QRasterWindow::keyPressEvent(event);
    }
};

class OwnCopiesClipboardWaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "needs a Wayland session: run under scripts/headless-desktop --wayland";
        // GNOME's headless seat has no keyboard until a remote desktop session brings one, and
        // a selection is taken only from the client with the keyboard focus.
        if (onGnome()) {
            ASSERT_TRUE(keys.start()) << "mutter's remote desktop gave the seat no keyboard";
            // What the application gets there.
            clipboard = std::dynamic_pointer_cast<OwnCopiesClipboard>(makeSessionClipboard());
            ASSERT_NE(clipboard, nullptr) << "GNOME without Xwayland got another clipboard";
        } else {
            clipboard = std::make_shared<OwnCopiesClipboard>();
        }
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        ASSERT_TRUE(waitFor([&] { return window.isActive(); })) << "our window never got the focus";
    }

    // GNOME refuses a selection whose serial is not newer than the last one's: a key typed into
    // our window gives the next write a newer one. Elsewhere nothing is needed.
    void typeIntoOurWindow()
    {
        if (!onGnome())
            return;
        ASSERT_TRUE(waitFor([&] { return window.isActive(); })) << "the focus did not come back to us";
        const int before = window.keyPresses;
        keys.type({keys.evLeftShift}, {keys.evLeftShift});
        ASSERT_TRUE(waitFor([&] { return window.keyPresses > before; }));
    }

    // The keyboard away from every window of ours: the compositor takes no selection from us then.
    void leaveTheKeyboard()
    {
        window.hide();
        ASSERT_TRUE(waitFor([&] { return !window.isActive(); })) << "our hidden window kept the focus";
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

    Platform::Input::testing::MutterKeys keys;
    FocusWindow window;
    std::shared_ptr<OwnCopiesClipboard> clipboard;
};

TEST_F(OwnCopiesClipboardWaylandTest, AnotherClientsPasteOfOurTextIsCountedSinceOurLastWrite)
{
    const ClipboardItem ours{{"text/plain;charset=utf-8", QByteArray("dictated ✓"), {}, 8},
                             {"x-kde-passwordManagerHint", QByteArray("secret"), {}, 8}};
    fdn::testing::runTask(clipboard->write(ours));
    ASSERT_TRUE(waitFor([] { return wlPaste({QStringLiteral("--list-types")}).contains("x-kde-passwordManagerHint"); }))
        << "the compositor never made our item the clipboard's";
    EXPECT_EQ(clipboard->ownTextFetches(), 0);
    EXPECT_EQ(pasteType("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(clipboard->ownTextFetches(), 0);
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), QByteArray("dictated ✓"));
    EXPECT_EQ(clipboard->ownTextFetches(), 1);
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), QByteArray("dictated ✓"));
    EXPECT_EQ(clipboard->ownTextFetches(), 2);

    // Plain text alone: Qt reads it as it takes the item, to offer it as UTF-8 too.
    const ClipboardItem plain{{"text/plain", QByteArray("plain only"), {}, 8}};
    typeIntoOurWindow();
    fdn::testing::runTask(clipboard->write(plain));
    // Exactly these: a refused write would leave GNOME's kept copy, UTF-8 alone.
    ASSERT_TRUE(waitFor([] {
        QList<QByteArray> types = wlPaste({QStringLiteral("--list-types")}).trimmed().split('\n');
        std::sort(types.begin(), types.end());
        return types == QList<QByteArray>{"text/plain", "text/plain;charset=utf-8"};
    })) << "the compositor never made our second item the clipboard's";
    EXPECT_EQ(clipboard->ownTextFetches(), 0);
    EXPECT_EQ(pasteType("text/plain"), QByteArray("plain only"));
    EXPECT_EQ(clipboard->ownTextFetches(), 1);

    // Text beside an image: GNOME's compositor keeps the text, and that read is still no paste.
    const ClipboardItem withImage{{"image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), {}, 8},
                                  {"text/plain;charset=utf-8", QByteArray("beside"), {}, 8}};
    typeIntoOurWindow();
    fdn::testing::runTask(clipboard->write(withImage));
    ASSERT_TRUE(waitFor([] { return wlPaste({QStringLiteral("--list-types")}).contains("image/png"); }))
        << "the compositor never made our third item the clipboard's";
    // The compositor reads a new item within half a second; nobody pastes meanwhile.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(clipboard->ownTextFetches(), 0);
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), QByteArray("beside"));
    EXPECT_EQ(clipboard->ownTextFetches(), 1);
}

// GNOME takes a selection only from the client with the keyboard and a newer serial than the
// last one's; Qt sends its last input's. Our next write with no input between takes all the same
// while our window has the keyboard (as after a click in the shell): text, and a picture alone.
TEST_F(OwnCopiesClipboardWaylandTest, OnGnomeOurNextWriteWithoutNewInputTakesWhileWeHaveTheKeyboard)
{
    if (!onGnome())
        GTEST_SKIP() << "only GNOME's compositor asks for a newer serial";
    const struct
    {
        const char* type;
        QByteArray first;
        QByteArray next;
    } cases[] = {
        {"text/plain;charset=utf-8", QByteArray("the dictated words"), QByteArray("the user's words")},
        {"image/png", QByteArray("\x89PNG\r\n\x1a\nwords", 13), QByteArray("\x89PNG\r\n\x1a\npicture", 15)},
    };
    typeIntoOurWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const ClipboardItem first{{c.type, c.first, {}, 8}};
        const ClipboardItem next{{c.type, c.next, {}, 8}};
        fdn::testing::runTask(clipboard->write(first));
        EXPECT_TRUE(fdn::testing::runTask(clipboard->holdsItem(first)));
        fdn::testing::runTask(clipboard->write(next));
        EXPECT_TRUE(fdn::testing::runTask(clipboard->holdsItem(next)));
        EXPECT_EQ(pasteType(c.type), c.next);
        EXPECT_TRUE(window.isActive()) << "the keyboard left our window";
    }
}

// A write from a client without the keyboard GNOME refuses, and says nothing of it: our copy
// counts as held only once the compositor read it.
TEST_F(OwnCopiesClipboardWaylandTest, OnGnomeAWriteTheCompositorRefusedIsNotHeld)
{
    if (!onGnome())
        GTEST_SKIP() << "only GNOME's compositor reads each new item for itself";
    typeIntoOurWindow();
    const QByteArray taken("taken by the compositor");
    fdn::testing::runTask(clipboard->write({{"text/plain;charset=utf-8", taken, {}, 8}}));
    EXPECT_TRUE(fdn::testing::runTask(clipboard->holdsText(taken)));

    // The compositor keeps the item before.
    ASSERT_NO_FATAL_FAILURE(leaveTheKeyboard());
    const QByteArray refused("refused by the compositor");
    fdn::testing::runTask(clipboard->write({{"text/plain;charset=utf-8", refused, {}, 8}}));
    EXPECT_FALSE(fdn::testing::runTask(clipboard->holdsText(refused)));
    EXPECT_EQ(pasteType("text/plain;charset=utf-8"), taken);
}

// The same for an item with no text (a picture given back): the compositor's own read of it
// tells it took it, and a refused one is never read.
TEST_F(OwnCopiesClipboardWaylandTest, OnGnomeAPictureTheCompositorRefusedIsNotHeld)
{
    if (!onGnome())
        GTEST_SKIP() << "only GNOME's compositor reads each new item for itself";
    const ClipboardItem taken{{"image/png", QByteArray("\x89PNG\r\n\x1a\ntaken", 13), {}, 8}};
    const ClipboardItem refused{{"image/png", QByteArray("\x89PNG\r\n\x1a\nrefused", 15), {}, 8}};
    typeIntoOurWindow();
    fdn::testing::runTask(clipboard->write(taken));
    EXPECT_TRUE(fdn::testing::runTask(clipboard->holdsItem(taken)));
    ASSERT_NO_FATAL_FAILURE(leaveTheKeyboard());
    fdn::testing::runTask(clipboard->write(refused));
    EXPECT_FALSE(fdn::testing::runTask(clipboard->holdsItem(refused)));
    EXPECT_EQ(pasteType("image/png"), taken.front().data);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Qt's own Wayland clipboard is the one under test, never a fallback; elsewhere (listing the
    // tests) nothing needs a display. GNOME's Xwayland stays out of sight, as where it is off.
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
