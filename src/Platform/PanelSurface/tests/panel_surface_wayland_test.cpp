// A panel on the Wayland test desktop over another client's focused window: the panel shows
// above it (read back from a Screenshot portal capture) and the other window keeps the
// activation (its own word, and its frame's ACTIVE state over AT-SPI).
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/PanelSurface/tests/focus_peer.h"

#include "Platform/Input/keyboard_input.h"

#include "Foundation/testing/run.h"
#include "Platform/Portal/portal_request.h"
#include "Platform/Portal/testing/desktop_portal_start.h"
#include "Platform/Portal/testing/portal_screenshot.h"
#include "Platform/Portal/testing/remote_desktop_start.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QCoroTimer>
#include <qpa/qplatformnativeinterface.h>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <functional>

using namespace std::chrono_literals;
using Platform::PanelSurface::PanelLayer;
using Platform::PanelSurface::PanelSurfaceKind;
using Platform::PanelSurface::testing::FocusPeer;
using Platform::PanelSurface::testing::frameActive;
using Platform::PanelSurface::testing::waitUntil;

namespace {

const QColor panelColour(220, 0, 220);
const QColor peerColour(0, 200, 0);

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

// The text of the key presses a window received.
class KeyRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            typed += static_cast<QKeyEvent*>(event)->text();
        return false;
    }

    QString typed;
};

class PressCounter : public QObject
{
public:
    explicit PressCounter(int& presses) : m_presses(presses) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++m_presses;
        return false;
    }

private:
    int& m_presses;
};

struct Probe
{
    QPoint at;
    QColor colour;
    const char* what;
};

// A capture of the screen shows each probe's colour at its point (in screen points).
void expectColours(const std::vector<Probe>& probes)
{
    const QImage shot = fdn::testing::runTask(Platform::Portal::testing::screenshot(), {.realTime = 20s});
    ASSERT_FALSE(shot.isNull()) << "no capture";
    const qreal scale = shot.width() / qreal(QGuiApplication::primaryScreen()->geometry().width());
    for (const Probe& probe : probes) {
        const QColor seen = shot.pixelColor(int(probe.at.x() * scale), int(probe.at.y() * scale));
        EXPECT_TRUE(near(seen, probe.colour)) << probe.what << " shows " << seen.name().toStdString();
    }
}

#if !VORELA_ON_SWAY
// A pointer of the RemoteDesktop portal (KDE starts it without a dialog); its session handle, or
// why there is none.
QString startPointer(QString& failure)
{
    const Platform::Portal::testing::RemoteDesktopStart started = fdn::testing::runTask(
        Platform::Portal::testing::startRemoteDesktop(QDBusConnection::sessionBus(),
                                                      Platform::Portal::testing::remoteDesktopPointer),
        {.realTime = 60s});
    failure = started.failure;
    return started.session;
}

// Moves the pointer to the screen's corner and on to `at`, and presses and releases its left
// button there.
QCoro::Task<void> clickAt(QString session, QPoint at)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString remoteDesktop = QString::fromLatin1("org.freedesktop.portal.RemoteDesktop");
    const auto path = QVariant::fromValue(QDBusObjectPath(session));
    QVariantList toCorner;
    toCorner << path << QVariantMap() << -4000.0 << -4000.0;
    co_await Platform::Portal::call(bus, remoteDesktop, QString::fromLatin1("NotifyPointerMotion"), toCorner,
                                    std::chrono::milliseconds(5000));
    QVariantList toPoint;
    toPoint << path << QVariantMap() << double(at.x()) << double(at.y());
    co_await Platform::Portal::call(bus, remoteDesktop, QString::fromLatin1("NotifyPointerMotion"), toPoint,
                                    std::chrono::milliseconds(5000));
    // The compositor moves the pointer's focus a moment after the motion.
    co_await QCoro::sleepFor(std::chrono::milliseconds(400));
    constexpr int leftButton = 0x110;
    for (uint state : {1u, 0u}) {
        QVariantList button;
        button << path << QVariantMap() << leftButton << state;
        co_await Platform::Portal::call(bus, remoteDesktop, QString::fromLatin1("NotifyPointerButton"), button,
                                        std::chrono::milliseconds(5000));
    }
}
#endif

class PanelSurfaceWaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"))
            << "needs the Wayland test desktop: run under scripts/headless-desktop --wayland";
        Platform::Portal::testing::startTheDesktopPortal();
        ASSERT_TRUE(m_peer.start(QString::fromUtf8(PEER_PROGRAM)));
        ASSERT_TRUE(waitUntil([this] { return m_peer.active; }, 8000)) << "the peer window never became active";
        ASSERT_TRUE(waitUntil([] { return frameActive(QStringLiteral("Focus peer")).value_or(false); }, 5000))
            << "the peer window's frame is not ACTIVE over AT-SPI";
    }

    // A panel window as the application's panels make it, in one plain colour.
    std::unique_ptr<QQuickWindow> makePanel(QPoint at)
    {
        auto window = std::make_unique<QQuickWindow>();
        window->setColor(panelColour);
        window->setTitle(QStringLiteral("Test panel"));
        window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window->setProperty("_q_showWithoutActivating", true);
        window->setGeometry(QRect(at, QSize(240, 120)));
        return window;
    }

    static void showAndDraw(QQuickWindow& window)
    {
        int frames = 0;
        const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        window.show();
        EXPECT_TRUE(waitUntil([&] { return frames > 0; }, 5000)) << "the panel drew no frame";
        QObject::disconnect(connection);
        // Let the compositor take the frame before the capture.
        waitUntil([] { return false; }, 300);
    }

    static bool connectionSound()
    {
        auto* display = static_cast<wl_display*>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
        return display && wl_display_get_error(display) == 0;
    }

    FocusPeer m_peer;
};

TEST_F(PanelSurfaceWaylandTest, thePanelShowsAboveTheFocusedWindowWhichKeepsTheFocus)
{
    auto& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    ASSERT_EQ(surfaces.kind(), PanelSurfaceKind::layerSurface) << "KWin offers layer surfaces";
    auto panel = makePanel({200, 150});
    ASSERT_TRUE(surfaces.adopt(*panel, PanelLayer::aboveWindows));
    showAndDraw(*panel);

    expectColours({{{320, 210}, panelColour, "panel"}, {{900, 600}, peerColour, "peer"}});

    EXPECT_TRUE(m_peer.active) << "the peer lost the activation to the panel";
    EXPECT_EQ(frameActive(QStringLiteral("Focus peer")), std::optional<bool>(true));
    EXPECT_FALSE(panel->isActive());
    EXPECT_TRUE(connectionSound());
}

TEST_F(PanelSurfaceWaylandTest, thePanelMovesAndShowsAgainWithoutTakingTheFocus)
{
    auto& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    ASSERT_EQ(surfaces.kind(), PanelSurfaceKind::layerSurface);
    auto panel = makePanel({100, 100});
    ASSERT_TRUE(surfaces.adopt(*panel, PanelLayer::overlay));
    showAndDraw(*panel);
    panel->hide();
    panel->setPosition(700, 450);
    showAndDraw(*panel);
    panel->setPosition(500, 300);
    waitUntil([] { return false; }, 300);

    expectColours({{{620, 360}, panelColour, "moved panel"},
                   {{220, 160}, peerColour, "first place"},
                   {{900, 560}, peerColour, "second place"}});

    EXPECT_TRUE(m_peer.active);
    EXPECT_EQ(frameActive(QStringLiteral("Focus peer")), std::optional<bool>(true));
    EXPECT_TRUE(connectionSound());
}

// A shown panel that grows upwards in one step (the pill's window for a tall notice) shows
// whole at its new frame, its bottom where it was, and is its old frame again once it shrinks.
TEST_F(PanelSurfaceWaylandTest, aShownPanelGrownUpwardsShowsWholeWithItsBottomInPlace)
{
    auto& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    ASSERT_EQ(surfaces.kind(), PanelSurfaceKind::layerSurface);
    auto panel = makePanel({200, 300});
    ASSERT_TRUE(surfaces.adopt(*panel, PanelLayer::overlay));
    showAndDraw(*panel);

    int frames = 0;
    const auto counting = QObject::connect(panel.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    panel->setGeometry(QRect(200, 140, 240, 280));
    EXPECT_TRUE(waitUntil([&] { return frames > 0; }, 5000)) << "the grown panel drew no frame";
    waitUntil([] { return false; }, 300);
    expectColours({{{320, 146}, panelColour, "the grown top"},
                   {{320, 414}, panelColour, "the bottom"},
                   {{320, 132}, peerColour, "above the grown top"},
                   {{320, 428}, peerColour, "below the bottom"}});

    frames = 0;
    panel->setGeometry(QRect(200, 300, 240, 120));
    EXPECT_TRUE(waitUntil([&] { return frames > 0; }, 5000)) << "the shrunk panel drew no frame";
    QObject::disconnect(counting);
    waitUntil([] { return false; }, 300);
    expectColours({{{320, 146}, peerColour, "the grown top, gone"}, {{320, 414}, panelColour, "the bottom"}});
    EXPECT_TRUE(m_peer.active);
    EXPECT_TRUE(connectionSound());
}

#if !VORELA_ON_SWAY
// A click-through panel (its flag set before it shows, as the read-aloud tip's is) lets a click
// through to the window below; cleared on the shown panel, clicks reach the panel. (Not on sway:
// its portal gives no pointer to click with.)
TEST_F(PanelSurfaceWaylandTest, clicksPassThroughAClickThroughPanelToTheWindowBelow)
{
    auto& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    ASSERT_EQ(surfaces.kind(), PanelSurfaceKind::layerSurface);
    auto panel = makePanel({200, 150});
    panel->setFlag(Qt::WindowTransparentForInput, true);
    ASSERT_TRUE(surfaces.adopt(*panel, PanelLayer::aboveWindows));
    int panelPresses = 0;
    PressCounter counter(panelPresses);
    panel->installEventFilter(&counter);
    showAndDraw(*panel);
    QString failure;
    const QString session = startPointer(failure);
    ASSERT_FALSE(session.isEmpty()) << "no RemoteDesktop pointer: " << failure.toStdString();

    fdn::testing::runTask(clickAt(session, {320, 210}), {.realTime = 10s});
    EXPECT_TRUE(waitUntil([&] { return !m_peer.presses.empty(); }, 3000)) << "the click did not pass through";
    EXPECT_EQ(panelPresses, 0);
    EXPECT_TRUE(m_peer.active);

    panel->setFlag(Qt::WindowTransparentForInput, false);
    surfaces.inputChanged(*panel);
    fdn::testing::runTask(clickAt(session, {330, 220}), {.realTime = 10s});
    EXPECT_TRUE(waitUntil([&] { return panelPresses > 0; }, 3000)) << "the click did not reach the panel";
    EXPECT_EQ(m_peer.presses.size(), 1u);
    Platform::Portal::closeSession(QDBusConnection::sessionBus(), session);
    EXPECT_TRUE(connectionSound());
}
#endif

// A panel that wants the keyboard (the polish card's instruction field) takes it from the window
// the user is in, gets what is typed, and gives it back when it no longer wants it: the next keys
// reach that window again.
TEST_F(PanelSurfaceWaylandTest, aPanelTakesTheKeyboardOnlyWhileItWantsItAndGivesItBack)
{
    auto& surfaces = Platform::PanelSurface::sessionPanelSurfaces();
    ASSERT_EQ(surfaces.kind(), PanelSurfaceKind::layerSurface);
    auto panel = makePanel({200, 150});
    ASSERT_TRUE(surfaces.adopt(*panel, PanelLayer::aboveWindows));
    KeyRecorder keys;
    panel->installEventFilter(&keys);
    showAndDraw(*panel);
    std::unique_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeSessionKeyboardInput();
    ASSERT_TRUE(keyboard) << "no keyboard to type with on this desktop";
    const auto type = [&](const QString& text) {
        QList<Platform::Input::KeyAction> actions{Platform::Input::KeyAction::type(text)};
        return fdn::testing::runTask(keyboard->perform(actions), {.realTime = 10s});
    };
    ASSERT_TRUE(type(QStringLiteral("ab")));
    ASSERT_TRUE(waitUntil([this] { return m_peer.text == QStringLiteral("ab"); }, 3000))
        << "the peer's field holds \"" << m_peer.text.toStdString() << "\" before the panel wants anything";
    EXPECT_TRUE(keys.typed.isEmpty());

    ASSERT_TRUE(surfaces.setKeyboardWanted(*panel, true));
    EXPECT_TRUE(waitUntil([&] { return panel->isActive() && !m_peer.active; }, 5000))
        << "the panel did not take the keyboard";
    ASSERT_TRUE(type(QStringLiteral("warmer")));
    EXPECT_TRUE(waitUntil([&] { return keys.typed == QStringLiteral("warmer"); }, 3000))
        << "the panel got \"" << keys.typed.toStdString() << "\"";
    EXPECT_EQ(m_peer.text, QStringLiteral("ab")) << "keys reached the peer while the panel held the keyboard";

    ASSERT_TRUE(surfaces.setKeyboardWanted(*panel, false));
    EXPECT_TRUE(waitUntil([&] { return m_peer.active && !panel->isActive(); }, 5000))
        << "the keyboard did not go back to the peer";
    ASSERT_TRUE(type(QStringLiteral("c")));
    EXPECT_TRUE(waitUntil([this] { return m_peer.text == QStringLiteral("abc"); }, 3000))
        << "the peer's field holds \"" << m_peer.text.toStdString() << "\" after the panel gave the keyboard back";
    EXPECT_EQ(keys.typed, QStringLiteral("warmer"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(connectionSound());
}

// A window of ours that is no panel (the screen capture's overlay) but carries the bypass flag, as
// it does for X11, still gets its window role and shows.
TEST_F(PanelSurfaceWaylandTest, aWindowThatIsNoPanelKeepsItsRoleDespiteTheBypassFlag)
{
    ASSERT_EQ(Platform::PanelSurface::sessionPanelSurfaces().kind(), PanelSurfaceKind::layerSurface);
    const QColor overlayColour(0, 0, 230);
    QWidget overlay(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    overlay.setAutoFillBackground(true);
    QPalette palette = overlay.palette();
    palette.setColor(QPalette::Window, overlayColour);
    overlay.setPalette(palette);
    overlay.resize(300, 200);
    overlay.show();
    ASSERT_TRUE(waitUntil([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }, 5000));
    waitUntil([] { return false; }, 500);

    const QImage shot = fdn::testing::runTask(Platform::Portal::testing::screenshot(), {.realTime = 20s});
    ASSERT_FALSE(shot.isNull()) << "no capture";
    int overlayPixels = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            overlayPixels += near(shot.pixelColor(x, y), overlayColour) ? 1 : 0;
    }
    // Sampled one pixel in sixteen: most of the window's 300 x 200 pixels are on screen.
    EXPECT_GT(overlayPixels, 300 * 200 / 16 * 8 / 10);
    EXPECT_FALSE(overlay.windowHandle()->flags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(connectionSound());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The test programs run offscreen by default; this one is for the Wayland desktop, and
    // elsewhere (the test listing too) offscreen, where its tests skip.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    Platform::PanelSurface::keepWindowPositions();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
