// Entry point of the tests that need our own windows on the X display: a GUI application on xcb
// when there is a display (test discovery runs without one, offscreen then).
#include "Foundation/testing/script_errors.h"
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
