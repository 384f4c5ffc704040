// Entry point of the tests that send key events to our own windows: a QGuiApplication of their
// own (offscreen).
#include "Foundation/testing/script_errors.h"
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs without the test environment: never depend on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
