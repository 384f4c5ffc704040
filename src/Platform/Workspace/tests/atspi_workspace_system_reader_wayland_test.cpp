// The application in front on a Wayland desktop, as the accessibility bus tells it: known from
// the start when it was in front before the reader, and kept while a panel of ours shows (GNOME
// gives the panel the keyboard as it maps; the other desktops give it a surface that takes none).
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/Workspace/atspi_workspace_system_reader.h"
#include "Platform/PanelSurface/tests/focus_peer.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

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
