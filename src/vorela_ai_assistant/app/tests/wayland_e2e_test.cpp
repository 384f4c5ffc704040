// The real executable in a headless KDE Wayland desktop (no X display): it starts on Qt's Wayland
// platform, its tray item registers on the session bus, its main window shows and is read over the
// accessibility bus, it is drawn without the desktop's software OpenGL, and SIGTERM ends it in
// order. A run forced onto X11 there is refused, and says so in a notice as well.

#include "accessible_vorela.h"
#include "notice_collector.h"

#include "StatusBar/tests/sni_host_probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

bool inWaylandDesktop()
{
    return qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The logs of the executable started on Qt's Wayland platform as desktop `desktop`
// (XDG_CURRENT_DESKTOP), once they hold `awaited`; it is ended after.
QByteArray startLogsOn(const QString& desktop, const QByteArray& awaited)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    vorela::e2e::ProgramRun run(QStringLiteral(VORELA_EXECUTABLE), environment);
    run.waitFor([&] { return vorela::e2e::logFiles(dataHome).contains(awaited); });
    return vorela::e2e::logFiles(dataHome);
}

} // namespace

TEST(WaylandEndToEnd, StartsOnWaylandWithItsTrayItemAndWindowAndEndsInOrderOnTerminate)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    ASSERT_FALSE(qEnvironmentVariableIsSet("DISPLAY")) << "the desktop must have no X display";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());

    vorela::e2e::RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    EXPECT_EQ(host.toolTipTitle(), QStringLiteral("Vorela"));

    const std::optional<vorela::e2e::a11y::AccessibleNode> window = vorela.node(QStringLiteral("frame"),
                                                                                QStringLiteral("Vorela"));
    ASSERT_TRUE(window) << vorela::e2e::a11y::describe(
        vorela.waitFor({{QStringLiteral("frame"), QStringLiteral("Vorela")}}));
    const std::optional<QRect> frame = vorela.frame(*window);
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width(), 0);
    EXPECT_GT(frame->height(), 0);
    // The desktop has no GPU: its OpenGL is Mesa's software rasteriser, which the window is not
    // drawn with (Qt Quick's software backend draws it), nor is the driver loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(vorela.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libLLVM") || mapped.contains("_dri.so"));
    // Docks are read from X11 only: the dictation pill resting on screen starts no thread to
    // follow one.
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return vorela.logs().contains("applyVisibility: show"); }, 20s));
    // The position's first checks after the show.
    fdn::testing::waitUntil([] { return false; }, 1s);
    // No window of ours asks the desktop for an opacity it cannot set: a fade is drawn instead.
    EXPECT_FALSE(vorela.errorOutput().contains("does not support setting window opacity"))
        << vorela.errorOutput().toStdString();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(vorela.processId()));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
        EXPECT_FALSE(name.open(QIODevice::ReadOnly) && name.readAll().startsWith("com.vorela.Dock"));
    }

    ASSERT_TRUE(vorela::e2e::signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    EXPECT_TRUE(vorela.ended(30s));
    EXPECT_TRUE(vorela.logs().contains("Termination completed"));
}

// Without a tray host (no StatusNotifierItem watcher on the bus) a Wayland start has no tray item
// to show, and Qt's own warnings of its X11 fallback stay off standard error.
TEST(WaylandEndToEnd, AStartWithoutATrayHostShowsNoTrayItemAndPrintsNoTrayWarning)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    ASSERT_TRUE(vorela.waitForStarted(5000));
    // The sign-in advice comes a few seconds after the tray item was made.
    EXPECT_TRUE(
        fdn::testing::waitUntil([&] { return vorela::e2e::logFiles(dataHome).contains("no one is signed in"); }, 40s));
    ASSERT_TRUE(vorela::e2e::signalProgram(vorela.processId(), SIGTERM));
    EXPECT_TRUE(vorela.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(vorela.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("no one is signed in"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("systemTrayWindowChanged"))) << errors.toStdString();
}

TEST(WaylandEndToEnd, ARunForcedOntoX11IsRefusedOnStandardErrorAndInANotice)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    vorela::e2e::NoticeCollector collector;
    ASSERT_TRUE(collector.publish());

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess forced;
    forced.setProcessEnvironment(environment);
    forced.start(QStringLiteral(VORELA_EXECUTABLE), {});
    ASSERT_TRUE(forced.waitForStarted(5000));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return forced.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(forced.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(forced.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(forced.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Vorela does not run on X11 in a Wayland session")))
        << errors.toStdString();
    ASSERT_EQ(collector.notices.size(), 1u);
    EXPECT_TRUE(collector.notices[0].contains(QStringLiteral("QT_QPA_PLATFORM=xcb")))
        << collector.notices[0].toStdString();
    EXPECT_FALSE(vorela::e2e::logFiles(qEnvironmentVariable("XDG_DATA_HOME")).contains("app.launch"));
}

// A desktop whose portal offers no global shortcuts (GNOME 43) gets, once, the commands to bind in
// its keyboard settings. The portal here starts with no backend at all.
TEST(WaylandEndToEnd, ADesktopWithoutGlobalShortcutsIsToldTheCommandsToBindOnce)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    QTemporaryDir noBackends;
    ASSERT_TRUE(noBackends.isValid());
    // Before anything starts the portal: it reads its backends once.
    ASSERT_EQ(QProcess::execute(QStringLiteral("dbus-update-activation-environment"),
                                {QStringLiteral("XDG_DESKTOP_PORTAL_DIR=") + noBackends.path()}),
              0);

    const QByteArray advice = "This Wayland desktop gives applications no global shortcuts";
    // The sign-in advice comes a few seconds later: no key of its own works here either.
    const QByteArray logs = startLogsOn(QStringLiteral("GNOME"), "no one is signed in");
    EXPECT_EQ(logs.count(advice), 1);
    EXPECT_TRUE(logs.contains("Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts"));
    EXPECT_TRUE(logs.contains("vorela --action dictate-toggle"));
    EXPECT_TRUE(logs.contains("no one is signed in, so the dictation command (vorela --action dictate-toggle) and "
                              "the read-aloud command (vorela --action read) do nothing"));
    EXPECT_FALSE(logs.contains("Right Ctrl"));
}

// Where the desktop's portal gives global shortcuts (KDE here), a start says nothing of binding
// commands: not on standard error, in the log or in a notice. The advice of the missing sign-in,
// given a few seconds after start, shows the start's checks were made.
TEST(WaylandEndToEnd, OnKdeWhereThePortalGivesGlobalShortcutsNoStartWarningSaysOtherwise)
{
    ASSERT_TRUE(inWaylandDesktop()) << "needs scripts/headless-desktop --wayland";
    vorela::e2e::NoticeCollector collector;
    ASSERT_TRUE(collector.publish());

    const QByteArray signInAdvice = "no one is signed in";
    const QByteArray logs = startLogsOn(QStringLiteral("KDE"), signInAdvice);
    ASSERT_TRUE(logs.contains(signInAdvice));
    // It names the keys the desktop runs, not X11's.
    EXPECT_TRUE(logs.contains("the dictation key (hold Ctrl+Alt+Space) and the read-aloud shortcut (Ctrl+Alt+A)"));
    EXPECT_FALSE(logs.contains("Right Ctrl"));
    EXPECT_FALSE(logs.contains("This Wayland desktop gives applications no global shortcuts"));
    EXPECT_FALSE(logs.contains("vorela --action"));
    EXPECT_TRUE(collector.notices.empty()) << collector.notices.front().toStdString();
}
