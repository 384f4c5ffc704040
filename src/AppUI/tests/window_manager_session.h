#pragma once
// Openbox on the test display for the desktop tests that need a window manager, and the output of
// the tools they drive it with.

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace appui_testing {

// The program's standard output, trimmed.
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Skips the test without a display (a failure inside scripts/headless-desktop); else starts
// openbox in windowManager and waits until it manages the screen. For a fixture's SetUp: a skip or
// failure here stops the test.
inline void startWindowManager(fdn::testing::WindowManager& windowManager)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "needs xdotool (scripts/bootstrap installs it)";
    ASSERT_TRUE(windowManager.start());
}

} // namespace appui_testing
