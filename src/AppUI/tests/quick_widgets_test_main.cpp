// Entry point of the module's Qt Quick tests. The module links Qt Widgets (the pill's menu), which
// makes QtTest treat the application as a QApplication: it must be one.
#include "Foundation/testing/script_errors.h"
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs without the test environment: never depend on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
