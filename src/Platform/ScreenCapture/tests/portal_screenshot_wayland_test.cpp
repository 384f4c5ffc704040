// The desktop's own Screenshot portal in a Wayland session: a window of a known colour is shown,
// and the whole-desktop grab (the portal's picture here) holds it.
#include "Platform/Portal/testing/portal_screenshot.h"
#include "Platform/ScreenCapture/screen_capture.h"
#include "Platform/ScreenCapture/tests/off_the_main_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QFile>
#include <QFileInfo>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Platform::ScreenCapture;
using Platform::Portal::testing::SwayPictureFile;
using Platform::ScreenCapture::testing::offTheMainThread;

namespace {

const QColor known(18, 201, 77);

class Swatch final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), known); }
};

TEST(PortalScreenshotWayland, TheDesktopsPictureHoldsAWindowOfAKnownColour)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        << "needs a Wayland session: run under scripts/headless-desktop --wayland";
    ASSERT_TRUE(isScreenCapturePermitted());
    Swatch swatch;
    swatch.resize(300, 200);
    swatch.show();
    QElapsedTimer shown;
    shown.start();
    while (!swatch.isExposed() && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(swatch.isExposed());
    // The compositor draws the first frame after the exposure.
    while (shown.elapsed() < 700)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // As the accessibility bridge grabs; the window's events keep running.
    const SwayPictureFile pictureFile;
    ASSERT_TRUE(pictureFile.held) << "other runs held sway's picture file for 45 s";
    const std::optional<QImage> grabbed = offTheMainThread(std::function<std::optional<QImage>()>(&grabVirtualDesktop));
    ASSERT_TRUE(grabbed.has_value());
    EXPECT_EQ(grabbed->format(), QImage::Format_RGB32);
    qint64 matching = 0;
    for (int y = 0; y < grabbed->height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(grabbed->constScanLine(y));
        for (int x = 0; x < grabbed->width(); ++x)
            matching += (line[x] & 0xffffff) == (known.rgb() & 0xffffff) ? 1 : 0;
    }
    // The window's inside at least (its frame and shadow are the desktop's).
    EXPECT_GE(matching, 280 * 180) << "of " << grabbed->width() << "x" << grabbed->height();
}

TEST(PortalScreenshotWayland, TheRegionOverlayStandsOverThePortalsPictureUntilItGivesUp)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        << "needs a Wayland session: run under scripts/headless-desktop --wayland";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("capture.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    bool overlayShown = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // A layer surface above every window, or a full-screen window: its whole screen either way.
            if (window->windowTitle() == QStringLiteral("Vorela screen capture") && window->isVisible()
                && window->screen() && window->geometry() == window->screen()->geometry())
                overlayShown = true;
        }
    });
    look.start();
    const SwayPictureFile pictureFile;
    ASSERT_TRUE(pictureFile.held) << "other runs held sway's picture file for 45 s";
    EXPECT_EQ(runRegionCapture(path, {.giveUpAfter = std::chrono::milliseconds(1500)}), cancelled);
    EXPECT_TRUE(overlayShown);
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The listing of the tests runs outside the session too.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
