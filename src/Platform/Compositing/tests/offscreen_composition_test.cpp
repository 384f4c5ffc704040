// Qt's offscreen platform on the test desktop: once it has opened an X display for its GL it
// answers as X11, yet its windows are no X windows. Nothing of ours may reach that display.
#include "Platform/Compositing/window_composition.h"

#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace Platform {
namespace {

int xErrors = 0;

int countXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

TEST(OffscreenComposition, AWindowOfTheOffscreenPlatformIsComposedAndNeverShaped)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display()) << "the offscreen platform opens a display for its GL";

    // The test desktop runs no compositing manager: an X window would be shaped.
    EXPECT_TRUE(makeX11CompositorWatch()->isCompositing());
    QWindow window;
    window.resize(100, 40);
    const XErrorHandler earlier = XSetErrorHandler(countXError);
    const std::unique_ptr<WindowShaper> shaper = makeX11WindowShaper();
    shaper->setForm(window, QRegion(0, 0, 50, 40));
    shaper->clearForm(window);
    // Xlib's default handler would end the process on the BadWindow a shape of the offscreen
    // window's id gives.
    XSync(x11->display(), False);
    XSetErrorHandler(earlier);
    EXPECT_EQ(xErrors, 0);
}

} // namespace
} // namespace Platform

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
