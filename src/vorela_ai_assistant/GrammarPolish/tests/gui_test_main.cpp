// Entry point of the overlay tests: a GUI application (a widget one, for the language menu),
// offscreen unless a display (for the Wayland tests, a Wayland desktop) is given, DejaVu Sans;
// an engine's own appearance is light.
#include "Foundation/testing/script_errors.h"
#ifdef VORELA_OVERLAY_ON_WAYLAND
#include "Platform/PanelSurface/panel_surface.h"
#endif
#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VORELA_OVERLAY_ON_DISPLAY
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    }
#endif
#ifdef VORELA_OVERLAY_ON_WAYLAND
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        qunsetenv("QT_QUICK_BACKEND");
        Platform::PanelSurface::keepWindowPositions();
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
