// The application in front on a Wayland desktop, as the accessibility bus tells it: known from
// the start when it was in front before the reader, and when it came to the front unheard, kept
// while a panel of ours shows (GNOME gives the panel the keyboard as it maps; the other desktops
// give it a surface that takes none), and kept when our own window's activation and its end reach
// the bus after the other's.
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/Workspace/atspi_active_frame.h"
#include "Platform/Workspace/atspi_workspace_system_reader.h"
#include "Platform/PanelSurface/tests/focus_peer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <signal.h>

namespace {

using Platform::PanelSurface::testing::waitUntil;

void settle(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

std::optional<qint32> activePid(Platform::AtspiWorkspaceSystemReader& reader)
{
    const auto window = reader.activeWindow();
    return window ? window->processId : std::nullopt;
}

class ActiveApplicationOnWayland : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("VORELA_DESKTOP_RUN"))
            << "needs a Wayland test desktop: run under scripts/headless-desktop --wayland, --sway or --gnome";
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"));
        ASSERT_TRUE(m_peer.start(QString::fromUtf8(PEER_PROGRAM)));
        ASSERT_TRUE(waitUntil([this] { return m_peer.active; }, 10000)) << "the peer window never became active";
        // Its frame's activation reaches the bus a moment later.
        ASSERT_TRUE(waitUntil(
            [] { return Platform::PanelSurface::testing::frameActive(QStringLiteral("Focus peer")).value_or(false); },
            5000))
            << "the peer window's frame is not ACTIVE over AT-SPI";
    }

    qint32 peerPid() const { return qint32(m_peer.processId()); }

    Platform::PanelSurface::testing::FocusPeer m_peer;
};

// The process whose frame the accessibility bus calls ACTIVE, once it is `pid`'s, asked by blocking
// calls only: none of this thread's events (the reader's) runs meanwhile.
bool inFrontOnTheBusWithoutEvents(qint64 pid, std::chrono::seconds limit)
{
    QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(getAddress, QDBus::Block, 2000);
    if (!address.isValid())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("reader-test-probe"));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool inFront = false;
    while (!inFront && std::chrono::steady_clock::now() < deadline) {
        const std::optional<QString> service = Platform::applicationWithActiveFrame(bus, 0, 2000);
        inFront = service && bus.interface()->servicePid(*service).value() == pid;
        if (!inFront)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QDBusConnection::disconnectFromBus(bus.name());
    return inFront;
}

// An application whose window is activated before its accessibility bridge has heard of any
// listener (one started under load) never announces it: the reader, watching from before it
// started, hears nothing, and still names it in front.
TEST(ActiveApplicationOnWaylandUnheard, anApplicationThatCameToTheFrontUnheardIsKnownWhenAsked)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VORELA_DESKTOP_RUN")) << "needs a Wayland test desktop";
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"));
    Platform::AtspiWorkspaceSystemReader reader;
    ASSERT_TRUE(reader.watchActiveWindow([] {}));
    Platform::PanelSurface::testing::FocusPeer peer;
    ASSERT_TRUE(peer.start(QString::fromUtf8(PEER_PROGRAM)));
    ASSERT_TRUE(inFrontOnTheBusWithoutEvents(peer.processId(), std::chrono::seconds(15)))
        << "the peer's frame never became ACTIVE over AT-SPI";
    EXPECT_EQ(activePid(reader), std::optional<qint32>(qint32(peer.processId())));
    // Its announcement, where one comes after all, changes nothing.
    settle(500);
    EXPECT_EQ(activePid(reader), std::optional<qint32>(qint32(peer.processId())));
}

TEST_F(ActiveApplicationOnWayland, theApplicationInFrontBeforeTheReaderStartedIsKnownWithoutAnEvent)
{
    Platform::AtspiWorkspaceSystemReader reader;
    ASSERT_TRUE(reader.watchActiveWindow([] {}));
    EXPECT_EQ(activePid(reader), std::optional<qint32>(peerPid()));
}

// A panel as the application's panels are made, shown over the peer and hidden again: the peer
// stays the application in front throughout, whichever window has the keyboard meanwhile.
TEST_F(ActiveApplicationOnWayland, aPanelShowingLeavesTheApplicationInFront)
{
    Platform::AtspiWorkspaceSystemReader reader;
    std::vector<std::optional<qint32>> announced;
    ASSERT_TRUE(reader.watchActiveWindow([&] { announced.push_back(activePid(reader)); }));
    ASSERT_TRUE(waitUntil([&] { return activePid(reader) == peerPid(); }, 3000));

    QWidget panel(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel.setWindowTitle(QStringLiteral("Test panel"));
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setGeometry(300, 200, 120, 40);
    panel.winId();
    Platform::PanelSurface::sessionPanelSurfaces().adopt(*panel.windowHandle(),
                                                         Platform::PanelSurface::PanelLayer::aboveWindows);
    bool peerLostTheKeyboard = false;
    for (int round = 0; round < 4; ++round) {
        panel.show();
        waitUntil([&] { return !m_peer.active; }, 1500);
        peerLostTheKeyboard = peerLostTheKeyboard || !m_peer.active;
        settle(1000);
        EXPECT_EQ(activePid(reader), std::optional<qint32>(peerPid())) << "round " << round;
        panel.hide();
        waitUntil([&] { return m_peer.active; }, 3000);
        settle(700);
    }
    const bool panelsAreOrdinaryWindows = Platform::PanelSurface::sessionPanelSurfaces().kind()
        == Platform::PanelSurface::PanelSurfaceKind::ordinaryWindow;
    // Where panels have surfaces that take no keyboard, the peer keeps it; elsewhere (GNOME) the
    // compositor hands it to the panel, the case this test is for.
    EXPECT_EQ(peerLostTheKeyboard, panelsAreOrdinaryWindows);
    for (const std::optional<qint32>& pid : announced)
        EXPECT_EQ(pid, std::optional<qint32>(peerPid())) << "another application announced in front";
    EXPECT_EQ(activePid(reader), std::optional<qint32>(peerPid()));
}

// Our main thread busy as the user switches (the program's start): Qt hears of our window's
// activation, and then of its end, only after the peer's activation reached the bus. Qt's focus
// moves here as it then moves, and our process tells the bus of each as Qt's bridge does; no
// window of ours maps, so the peer keeps the keyboard and its frame stays ACTIVE throughout. Once
// our window's end is told, the peer is the application in front again.
TEST_F(ActiveApplicationOnWayland, ourWindowsLateActivationAndItsEndLeaveThePeerInFront)
{
    Platform::AtspiWorkspaceSystemReader reader;
    ASSERT_TRUE(reader.watchActiveWindow([] {}));
    ASSERT_TRUE(waitUntil([&] { return activePid(reader) == peerPid(); }, 3000));
    QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(getAddress);
    ASSERT_TRUE(address.isValid());
    QDBusConnection ownBridge = QDBusConnection::connectToBus(address.value(), QStringLiteral("own-bridge"));
    const auto leave = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("own-bridge")); });
    ASSERT_TRUE(ownBridge.isConnected());
    const auto tell = [&ownBridge](const QString& member) {
        QDBusMessage event = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                        QStringLiteral("org.a11y.atspi.Event.Window"), member);
        event << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        ownBridge.send(event);
    };
    QWidget main;
    main.setWindowTitle(QStringLiteral("Test main window"));
    main.winId();

    QWindowSystemInterface::handleWindowActivated(main.windowHandle(), Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }, 3000));
    tell(QStringLiteral("Activate"));
    ASSERT_TRUE(waitUntil([&] { return activePid(reader) == qint32(QCoreApplication::applicationPid()); }, 3000))
        << "our window's activation did not reach the reader";
    QWindowSystemInterface::handleWindowActivated(nullptr, Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }, 3000));
    tell(QStringLiteral("Deactivate"));
    // Past the grace a deactivation has before it counts.
    settle(1500);
    EXPECT_TRUE(m_peer.active);
    EXPECT_EQ(activePid(reader), std::optional<qint32>(peerPid()));
}

// The application in front ends without a word to the bus (killed, or crashed as its last window
// closed): it is in front no longer, and no window is until another announces itself.
TEST_F(ActiveApplicationOnWayland, anApplicationThatLeftTheBusIsNoLongerInFront)
{
    Platform::AtspiWorkspaceSystemReader reader;
    ASSERT_TRUE(reader.watchActiveWindow([] {}));
    ASSERT_TRUE(waitUntil([&] { return activePid(reader) == peerPid(); }, 3000));
    ASSERT_EQ(::kill(pid_t(peerPid()), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return !reader.activeWindow().has_value(); }, 5000))
        << "the ended application is still in front as " << reader.activeWindow()->windowClass.toStdString();

    Platform::PanelSurface::testing::FocusPeer next;
    ASSERT_TRUE(next.start(QString::fromUtf8(PEER_PROGRAM)));
    EXPECT_TRUE(waitUntil([&] { return activePid(reader) == qint32(next.processId()); }, 10000))
        << "the next application to come to the front is not known in front";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    Platform::PanelSurface::keepWindowPositions();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
