#pragma once
// Openbox on the test display, for the desktop tests that need a window manager.

#include "Foundation/testing/desktop.h"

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

// Skips the test without a display, openbox or xdotool; else starts openbox in windowManager and
// waits until it manages the screen. For a fixture's SetUp: a skip or failure here stops the test.
inline void startWindowManager(QProcess& windowManager)
{
    if (!fdn::testing::hasXDisplay())
        GTEST_SKIP() << "needs an X display";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "needs openbox and xdotool";
    }
    // An earlier test's window manager leaves its marks on the root window: the wait below must
    // see this one's, or the test starts while openbox is still taking over the screen.
    for (const char* mark : {"_NET_SUPPORTING_WM_CHECK", "_OB_THEME"})
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"), QString::fromLatin1(mark)});
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.waitForStarted());
    ASSERT_TRUE(fdn::testing::eventually(
        [] {
        const QString marks = run(
            QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK"), QStringLiteral("_OB_THEME")});
        return marks.contains(QStringLiteral("window id"))
            && marks.contains(QStringLiteral("_OB_THEME(UTF8_STRING) ="));
        },
        std::chrono::seconds(15)));
}

} // namespace appui_testing
