#include "AppUI/dock_reveal.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace AppUI {
namespace {

// The process's tracker against a dock window of our own on the test desktop.
TEST(DockRevealDesktopTest, TracksOurDockAndForgetsItWhenItGoes)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    QProcess dock;
    dock.start(QStringLiteral(TEST_DOCK_PROGRAM), {QStringLiteral("48")});
    ASSERT_TRUE(dock.waitForReadyRead(5000));
    const QStringList ready = QString::fromUtf8(dock.readLine()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(ready.size(), 3);
    const QRect screen(0, 0, ready[1].toInt(), ready[2].toInt());

    DockReveal reveal(std::shared_ptr<Platform::DockFrameReader>(Platform::makeX11DockFrameReader()),
                      std::make_shared<fdn::SerialQueue>(QStringLiteral("DockRevealDesktopTest")),
                      [screen] { return QList<QRect>{screen}; });
    reveal.acquire(DockRevealClient::miniPlayer);
    ASSERT_TRUE(fdn::testing::eventually([&] { return reveal.lastDockFrame().has_value(); }));
    EXPECT_EQ(*reveal.lastDockFrame(), QRectF(0, screen.height() - 48, screen.width(), 48));
    const ScreenFrames frames{QRectF(screen), QRectF(screen)};
    EXPECT_EQ(reveal.dockFrame(frames), QRectF(0, 0, screen.width(), screen.height() - 48));

    dock.closeWriteChannel();
    ASSERT_TRUE(dock.waitForFinished(5000));
    EXPECT_TRUE(fdn::testing::eventually([&] { return !reveal.lastDockFrame().has_value(); }));
    EXPECT_EQ(reveal.dockFrame(frames), QRectF(screen));
    reveal.release(DockRevealClient::miniPlayer);
}

} // namespace
} // namespace AppUI
