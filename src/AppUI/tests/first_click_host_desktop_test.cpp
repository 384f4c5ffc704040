#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Under a window manager, a click on the host's content acts at once and leaves the active window
// as it was.
class FirstClickHostDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display";
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs openbox and xdotool";
        }
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted());
        ASSERT_TRUE(fdn::testing::eventually([] {
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        }));
    }
    void TearDown() override
    {
        for (QProcess* process : {&program, &windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    QProcess windowManager;
    QProcess program;
};

TEST_F(FirstClickHostDesktopTest, AClickActsWithoutActivatingTheHost)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FIRST_CLICK_HOST_PROGRAM), {});
    QString output;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        program.waitForReadyRead(10);
        output += QString::fromUtf8(program.readAllStandardOutput());
        return output.contains(QLatin1Char('\n'));
        },
        std::chrono::seconds(15)))
        << output.toStdString(); // a loaded machine starts Qt and openbox slowly
    const QStringList ready = output.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(ready.size(), 3) << output.toStdString();
    const QString ordinary = ready[1];
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == ordinary; }));

    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("350"), QStringLiteral("click"),
         QStringLiteral("1")});
    output.clear();
    EXPECT_TRUE(fdn::testing::eventually([&] {
        program.waitForReadyRead(10);
        output += QString::fromUtf8(program.readAllStandardOutput());
        return output.contains(QStringLiteral("clicked"));
    }));
    EXPECT_EQ(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}), ordinary);
}

} // namespace
