// Entry point of visual tests: a QGuiApplication on the X display (OpenGL through Mesa's
// llvmpipe renders the effects the software backend drops), one render loop on this thread,
// scale 1, DejaVu Sans, the Basic controls style and the stepped animation clock.
#include "Foundation/testing/script_errors.h"
#include "VRLDesignKit/testing/stepped_animation_driver.h"

#include <QCursor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray dir = (root.path() + QLatin1Char('/') + QLatin1String(var)).toLocal8Bit();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        ::setenv(var, dir.constData(), 1);
    }
    // Test discovery runs without a display: the tests then skip.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QGuiApplication app(argc, argv);
    // The software scene graph, as a display without direct rendering draws: a program built
    // for it (its references are its own), or VORELA_VISUAL_BACKEND=software to look at the
    // shots of any (against OpenGL's references).
#ifdef VORELA_VISUAL_SOFTWARE
    constexpr bool software = true;
#else
    const bool software = qgetenv("VORELA_VISUAL_BACKEND") == "software";
#endif
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The pointer is the display's, wherever an earlier test left it: over a view it would hover.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    VisualTesting::SteppedAnimationDriver::instance().install();
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
