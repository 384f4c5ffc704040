// Entry point of the status bar tests: a widgets application (the menus are widgets), offscreen
// unless a display is given, and private XDG folders.
#include "Foundation/testing/script_errors.h"
#include "VRLDesignKit/application_accessible.h"

#include <QApplication>
#include <QDir>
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
#ifdef VORELA_STATUS_BAR_ON_DISPLAY
    // The tray needs the X platform; test discovery runs without a display.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        // On the accessibility bus as the executable is for a screen reader.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
#endif
    VRLDesignKit::installAccessibility();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
