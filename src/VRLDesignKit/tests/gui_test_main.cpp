// Entry point of the tests that need fonts and palettes: a QGuiApplication of their own
// (offscreen unless told otherwise), with DejaVu Sans as the application font.
#include "Foundation/testing/script_errors.h"
#include <QFont>
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    fdn::testing::failTestsOnScriptErrors();
    return RUN_ALL_TESTS();
}
