// The real executable with the desktop's accessibility off: a signed-in, onboarded user gets the
// main window's accessibility request; the tray's guidance item puts the guide's card at the top
// of the screen without taking the focus, and a pointer click on its "Turn On" switches
// accessibility on, closes the card and the request; the read-aloud shortcut then reads the
// selection of a GTK3 window started after.

#include "e2e_support.h"
#include "onboarding_walk.h"
#include "read_aloud_desktop.h"

#include "StatusBar/tests/sni_host_probe.h"

#include "Foundation/testing/wait_until.h"
#include "Foundation/testing/window_manager.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using vorela::e2e::xdotool;

// The card's window id while it is mapped, else empty.
QString mappedCard()
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Accessibility helper$")})
        .section(QLatin1Char('\n'), 0, 0);
}

QRect geometryOf(const QString& window)
{
    QRect frame;
    for (const QString& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == u"X")
            frame.moveLeft(value);
        else if (key == u"Y")
            frame.moveTop(value);
        else if (key == u"WIDTH")
            frame.setWidth(value);
        else if (key == u"HEIGHT")
            frame.setHeight(value);
    }
    return frame;
}

TEST(PermissionAssistantEndToEnd, TheTraysGuidanceShowsTheCardWhoseTurnOnSwitchesAccessibilityOn)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    ASSERT_TRUE(vorela::e2e::setAccessibilityEnabled(false));
    vorela::e2e::Monitor monitor;
    ASSERT_TRUE(monitor.start());
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    QProcess vorela;
    vorela.setProcessEnvironment(vorela::e2e::withoutSpeechService(vorela::e2e::applicationEnvironment(user)));
    vorela.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    ASSERT_TRUE(vorela.waitForStarted(5000));
    ASSERT_TRUE(fdn::testing::waitUntil(
        [] { return vorela::e2e::logged(QStringLiteral("Accessibility request: Permission Modal Shown")); }, 40s));
    const QString activeBefore = xdotool({QStringLiteral("getactivewindow")});

    ASSERT_TRUE(host.waitForItem(30s));
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Grant Accessibility Access…")));
    QString card;
    ASSERT_TRUE(fdn::testing::waitUntil([&card] { return !(card = mappedCard()).isEmpty(); }, 10s));
    const QRect frame = geometryOf(card);
    EXPECT_EQ(frame.size(), QSize(530, 109));
    // The card never takes the focus.
    EXPECT_EQ(xdotool({QStringLiteral("getactivewindow")}), activeBefore);
    // Presenting never throws the switch.
    EXPECT_EQ(vorela::e2e::accessibilityEnabled(), false);

    // "Turn On" sits at the right end of the card's row.
    const QPoint turnOn = frame.topLeft() + QPoint(530 - 26 - 35, 36 + 24);
    QElapsedTimer clicked;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(turnOn.x()),
             QString::number(turnOn.y()), QStringLiteral("click"), QStringLiteral("1")});
    clicked.start();
    ASSERT_TRUE(fdn::testing::waitUntil([] { return vorela::e2e::accessibilityEnabled() == true; }, 5s));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [] { return vorela::e2e::logged(QStringLiteral("Accessibility request: Permission Modal Granted")); }, 10s));
    EXPECT_TRUE(fdn::testing::waitUntil([] { return mappedCard().isEmpty(); }, 5s));
    RecordProperty("card_gone_ms", int(clicked.elapsed()));
    EXPECT_EQ(xdotool({QStringLiteral("getactivewindow")}), activeBefore);

    // A GTK3 window started after the switch exposes itself: its selection is read aloud.
    const QString sentence = QStringLiteral("Accessibility is on, and this sentence is read aloud.");
    vorela::e2e::GtkTarget target;
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
    vorela::e2e::Keyboard keyboard;
    const auto pressed = keyboard.tapWithAlt(vorela::e2e::Shortcut::read);
    EXPECT_TRUE(monitor.waitForSound(pressed, 20s)) << "nothing reached the sink";

    ASSERT_TRUE(vorela::e2e::signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    EXPECT_TRUE(vorela.waitForFinished(20000));
}

} // namespace
