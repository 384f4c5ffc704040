// Entry point of the panel tests: a GUI application (offscreen unless a display is given, as in
// the desktop tests), private XDG folders, DejaVu Sans, and animation time stepped by the tests.
#include "Foundation/testing/script_errors.h"
#include "stepped_animations.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#ifdef VORELA_PANELS_WIDGETS
#include <QApplication>
#endif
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
#ifdef VORELA_PANELS_ON_DISPLAY
    // Desktop tests run on the X display; test discovery runs without one.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
#ifdef VORELA_PANELS_WIDGETS
    // Platform menus are widgets.
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    vorela::readaloud::testing::SteppedAnimations::instance();
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
