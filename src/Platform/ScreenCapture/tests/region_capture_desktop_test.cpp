// The capture overlay in this process on a real X display: its give-up time, Escape, a drag, a
// destination that is a symbolic link, and the keyboard grab released on every ending.
#include "Platform/ScreenCapture/screen_capture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace Platform::ScreenCapture;

namespace {

// Whether another client can take the keyboard now (our overlay let it go).
bool keyboardIsFree()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto* reply = xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 0, screen->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    xcb_disconnect(connection);
    return free;
}

// xdotool steps once the overlay is up, on a thread of its own.
std::thread drive(const char* steps)
{
    return std::thread([steps] {
        const QByteArray script =
            QByteArray("timeout 10 xdotool search --sync --name 'Vorela screen capture' >/dev/null && sleep 0.3 && ")
            + steps;
        [[maybe_unused]] const int status = std::system(script.constData());
    });
}

QString existingFile(const QTemporaryDir& directory, const char* name)
{
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

class RegionCaptureDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }
    QTemporaryDir directory;
};

} // namespace

TEST_F(RegionCaptureDesktopTest, NoSelectionBeforeTheGiveUpTimeIsACancellation)
{
    const QString path = existingFile(directory, "capture.png");
    EXPECT_EQ(runRegionCapture(path, {.giveUpAfter = std::chrono::milliseconds(800)}), cancelled);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(keyboardIsFree());
}

TEST_F(RegionCaptureDesktopTest, EscapeCancels)
{
    const QString path = existingFile(directory, "capture.png");
    auto driver = drive("xdotool key Escape");
    EXPECT_EQ(runRegionCapture(path, {.giveUpAfter = std::chrono::seconds(10)}), cancelled);
    driver.join();
    EXPECT_TRUE(keyboardIsFree());
}

TEST_F(RegionCaptureDesktopTest, TheOverlaySaysOnScreenHowToCancel)
{
    const QString path = existingFile(directory, "capture.png");
    QString hint;
    bool hintShown = false;
    QString described;
    // Read while the overlay is up, from the capture's own event loop.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowTitle() != QStringLiteral("Vorela screen capture") || !window->isVisible())
                continue;
            if (auto* label = window->findChild<QLabel*>(QStringLiteral("captureHint"))) {
                hint = label->text();
                hintShown = label->isVisible() && window->rect().contains(label->geometry());
                described = window->accessibleDescription();
                look.stop();
            }
        }
    });
    look.start();
    auto driver = drive("xdotool key Escape");
    EXPECT_EQ(runRegionCapture(path, {.giveUpAfter = std::chrono::seconds(10)}), cancelled);
    driver.join();
    EXPECT_TRUE(hintShown);
    EXPECT_TRUE(hint.contains(QStringLiteral("Esc"))) << hint.toStdString();
    EXPECT_EQ(described, hint);
}

TEST_F(RegionCaptureDesktopTest, ADragWritesTheRegion)
{
    const QString path = existingFile(directory, "capture.png");
    auto driver = drive("xdotool mousemove 10 20 mousedown 1 mousemove 100 100 mousemove 210 120 mouseup 1");
    EXPECT_EQ(runRegionCapture(path, {.giveUpAfter = std::chrono::seconds(10)}), captured);
    driver.join();
    EXPECT_EQ(QImage(path).size(), QSize(200, 100));
    EXPECT_TRUE(keyboardIsFree());
}

// Whether a window of the overlay is mapped on the display, as another client sees it.
bool overlayOnScreen()
{
    return std::system("xdotool search --onlyvisible --name '^Vorela screen capture$' >/dev/null 2>&1") == 0;
}

// Made ready first: nothing on screen and the keyboard free while it waits; then shown and
// taken as ever, or ended unseen.
TEST_F(RegionCaptureDesktopTest, APreparedOverlayIsUnseenUntilShownAndEndsUnseenWhenNotShown)
{
    for (const bool show : {true, false}) {
        SCOPED_TRACE(show);
        const QString path = existingFile(directory, show ? "shown.png" : "dropped.png");
        bool seenWhileWaiting = true;
        bool freeWhileWaiting = false;
        bool framesDrawn = false;
        std::thread driver;
        RegionCaptureOptions options{.giveUpAfter = std::chrono::seconds(10)};
        options.waitUntilShown = [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                framesDrawn = framesDrawn || window->windowTitle() == QStringLiteral("Vorela screen capture");
            seenWhileWaiting = overlayOnScreen();
            freeWhileWaiting = keyboardIsFree();
            if (show)
                driver = drive("xdotool mousemove 10 20 mousedown 1 mousemove 60 60 mousemove 110 70 mouseup 1");
            return show;
        };
        EXPECT_EQ(runRegionCapture(path, options), show ? captured : cancelled);
        if (driver.joinable())
            driver.join();
        EXPECT_TRUE(framesDrawn);
        EXPECT_FALSE(seenWhileWaiting);
        EXPECT_TRUE(freeWhileWaiting);
        if (show)
            EXPECT_EQ(QImage(path).size(), QSize(100, 50));
        else
            EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_FALSE(overlayOnScreen());
        EXPECT_TRUE(keyboardIsFree());
    }
}

TEST_F(RegionCaptureDesktopTest, ADestinationThatIsASymbolicLinkIsNotWrittenThrough)
{
    const QString target = existingFile(directory, "elsewhere.txt");
    const QString link = directory.filePath(QStringLiteral("capture.png"));
    ASSERT_TRUE(QFile::link(target, link));
    auto driver = drive("xdotool mousemove 10 20 mousedown 1 mousemove 100 100 mouseup 1");
    EXPECT_EQ(runRegionCapture(link, {.giveUpAfter = std::chrono::seconds(10)}), writeFailed);
    driver.join();
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Discovery runs without a display: only a real one is used for the tests themselves.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
