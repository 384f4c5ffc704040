#include "window_manager_session.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using appui_testing::run;

// Under a window manager, a click on the host's content acts at once and leaves the active window
// as it was.
class FirstClickHostDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { appui_testing::startWindowManager(windowManager); }
    void TearDown() override
    {
        fdn::testing::stopProcess(program);
        windowManager.stop();
    }

    fdn::testing::WindowManager windowManager;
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
