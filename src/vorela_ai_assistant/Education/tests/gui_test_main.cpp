// Entry point of the panel tests: a GUI application on the test display (offscreen without
// one; for the Wayland tests, on the Wayland desktop) and private XDG folders.
#include "Foundation/testing/script_errors.h"
#ifdef VORELA_PANELS_ON_WAYLAND
#include "Platform/PanelSurface/panel_surface.h"
#endif
#include <QDir>
#include <QGuiApplication>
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
#ifdef VORELA_PANELS_ON_WAYLAND
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        qunsetenv("QT_QUICK_BACKEND");
        Platform::PanelSurface::keepWindowPositions();
    }
#else
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    }
#endif
    QGuiApplication app(argc, argv);
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
