// Capture through the desktop's screenshot shortcut on a real X display: the binding is read from
// a KDE shortcut file, pressed with XTest, and answered by a stand-in screenshot tool named like
// the desktop's, which puts a picture on the clipboard, cancels, or is not there at all.
#include "Screenshot/screenshot_service.h"
#include "Screenshot/system_screenshot_capture.h"

#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorela::screenshot;
using Case = ScreenshotCaptureError::Case;

namespace {

class ShortcutCaptureDesktopTest : public ::testing::Test
{
protected:
    // Before the fixture's clipboard starts its thread: a variable added to the environment can
    // move it while that thread's connection reads DISPLAY from it.
    static void SetUpTestSuite() { qputenv("XDG_CURRENT_DESKTOP", "KDE"); }

    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display";
        QFile config(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("kglobalshortcutsrc")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[org.kde.spectacle.desktop]\n"
                     "RectangularRegionScreenShot=Ctrl+Shift+Print,Meta+Shift+Print,Capture Rectangular Region\n");
        config.close();
        // Named like the desktop's tool, so that its process is recognised.
        tool = directory.filePath(QStringLiteral("spectacle"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORELA_STAND_IN_TOOL), tool));
    }
    void TearDown() override
    {
        standIn.kill();
        standIn.waitForFinished();
    }

    void startTool(const QString& mode)
    {
        standIn.start(tool, {mode});
        ASSERT_TRUE(standIn.waitForReadyRead(5000));
    }

    ScreenshotCaptureError::Case failureOf(SystemScreenshotCapture& capturer)
    {
        try {
            fdn::testing::runTask(capturer.captureInteractiveImage(), {.realTime = std::chrono::seconds(15)});
        } catch (const ScreenshotCaptureError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no error";
        return Case::captureFailed;
    }

    std::shared_ptr<SystemScreenshotCapture> makeCapture()
    {
        SystemScreenshotCaptureEnvironment environment;
        environment.coordinator = &coordinator;
        environment.makeMonitor = [this] {
            return std::make_shared<PasteboardImageMonitor>(std::make_shared<ClipboardPasteboardReading>(session));
        };
        return std::make_shared<SystemScreenshotCapture>(std::move(environment));
    }

    // The clipboard the capture watches, as the application's one session clipboard is.
    const std::shared_ptr<Platform::Clipboard::Clipboard> session = Platform::Clipboard::makeSessionClipboard();
    ScreenshotCaptureCoordinator coordinator;
    QTemporaryDir directory;
    QString tool;
    QProcess standIn;
};

} // namespace

TEST_F(ShortcutCaptureDesktopTest, ThePictureTheToolPutsOnTheClipboardIsCapturedAndTheUsersClipboardGivenBack)
{
    startTool(QStringLiteral("picture"));
    auto clipboard = Platform::Clipboard::X11Clipboard::create();
    const Platform::Clipboard::ClipboardItem users{{"text/plain;charset=utf-8", "the user's own text", {}, 8},
                                                   {"UTF8_STRING", "the user's own text", {}, 8}};
    fdn::testing::runTask(clipboard->write(users));

    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    ScreenshotServiceEnvironment environment;
    environment.defaults = defaults.get();
    environment.observability = [] { return std::shared_ptr<vorela::AppObservability>(); };
    environment.recordResourceSample = {};
    ScreenshotService service([this](ScreenshotCaptureMethod) { return makeCapture(); },
                              std::make_shared<vorela::readaloud::SystemPasteboardService>(
                                  clipboard, fdn::Logger(QStringLiteral("PasteboardService"))),
                              std::make_shared<NoOpMenuBarMenuDismisser>(), environment);
    const QImage image = fdn::testing::runTask(
        service.captureScreenshot(QUuid::createUuid(), QStringLiteral("shortcut")),
        {.realTime = std::chrono::seconds(15)});
    EXPECT_EQ(image.size(), QSize(64, 48));

    const auto restored = fdn::testing::runTask(clipboard->snapshot());
    EXPECT_EQ(Platform::Clipboard::textOf(restored), QByteArray("the user's own text"));
    for (const auto& flavor : restored)
        EXPECT_NE(flavor.target, QByteArray("image/png"));
}

TEST_F(ShortcutCaptureDesktopTest, AToolThatGoesAwayWithoutAPictureIsACancellation)
{
    startTool(QStringLiteral("cancel"));
    auto capturer = makeCapture();
    EXPECT_EQ(failureOf(*capturer), Case::userCancelled);
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}

TEST_F(ShortcutCaptureDesktopTest, NoToolAnsweringIsALikelyBlockedShortcut)
{
    auto capturer = makeCapture();
    EXPECT_EQ(failureOf(*capturer), Case::shortcutLikelyBlocked);
}

TEST_F(ShortcutCaptureDesktopTest, ASwitchedOffBindingIsNeverPressed)
{
    QFile config(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("kglobalshortcutsrc")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("[org.kde.spectacle.desktop]\nRectangularRegionScreenShot=none,Meta+Shift+Print,Region\n");
    config.close();
    startTool(QStringLiteral("picture"));
    auto capturer = makeCapture();
    EXPECT_EQ(failureOf(*capturer), Case::shortcutDisabled);
}
