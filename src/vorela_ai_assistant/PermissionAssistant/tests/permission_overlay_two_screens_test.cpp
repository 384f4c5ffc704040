// The card with two screens: on a private Xvfb split into two RandR monitors, the right one the
// primary, the card sits at the top of the primary screen's free area and wholly on it. The check
// runs in a child of this binary on that display; this process's Qt stays on the shared one.
#include "PermissionAssistant/permission_overlay.h"

#include "Foundation/testing/desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::eventually;

namespace {

constexpr char childVariable[] = "VORELA_CARD_TWO_SCREENS_CHILD";

bool run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void checkTheCardOnTwoScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_EQ(primary->geometry(), QRect(640, 0, 640, 800));
    OverlayWindowController controller(
        PermissionType::accessibility, HostApp{QStringLiteral("Vorela"), QStringLiteral("com.vorela.ai-assistant")},
        [] {}, [] {});
    QWindow* window = controller.window();
    controller.show(std::nullopt);
    ASSERT_TRUE(eventually([window] { return window->isExposed(); }));
    const QRect frame = window->geometry();
    EXPECT_EQ(frame.size(), QSize(530, 109));
    EXPECT_TRUE(primary->geometry().contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_EQ(frame.top(), primary->availableGeometry().top() + 14);
    EXPECT_EQ(window->screen(), primary);
}

TEST(CardOnTwoScreens, ItSitsAtTheTopOfThePrimaryScreen)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        checkTheCardOnTwoScreens();
        return;
    }
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "needs the X display: run under scripts/headless-desktop";
    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xrandr = QStandardPaths::findExecutable(QStringLiteral("xrandr"));
    ASSERT_FALSE(xvfbProgram.isEmpty() || xrandr.isEmpty()) << "needs Xvfb and xrandr (scripts/bootstrap)";

    // A free display: Xvfb writes the number it took to its standard output. Without -noreset the
    // server resets, monitors and all, when xrandr leaves.
    QProcess xvfb;
    xvfb.start(xvfbProgram,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray number;
    ASSERT_TRUE(eventually(
        [&] {
        number += xvfb.readAllStandardOutput();
        return number.contains('\n');
        },
        std::chrono::seconds(10)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    EXPECT_TRUE(run(xrandr,
                    {QStringLiteral("--setmonitor"), QStringLiteral("left"), QStringLiteral("640/169x800/211+0+0"),
                     QStringLiteral("screen")},
                    environment));
    EXPECT_TRUE(run(xrandr,
                    {QStringLiteral("--setmonitor"), QStringLiteral("*right"), QStringLiteral("640/169x800/211+640+0"),
                     QStringLiteral("none")},
                    environment));

    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CardOnTwoScreens.*")});
    const bool finished = child.waitForFinished(30000);
    const QByteArray output = child.readAll();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
