// Which outputs are the computer's own panel, and the outputs of the test desktop's X server as
// XRandR reports them.
#include "Platform/Displays/display_outputs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Platform {
namespace {

TEST(DisplayOutputs, TheBuiltInPanelIsKnownByItsOutputName)
{
    const struct
    {
        const char* name;
        bool builtIn;
    } cases[] = {
        {"eDP-1", true},     {"eDP1", true},    {"eDP-1-1", true},    {"EDP-2", true},    {"LVDS-1", true},
        {"LVDS1", true},     {"lvds", true},    {"DSI-1", true},      {"DP-1", false},    {"DP-1-1", false},
        {"HDMI-A-1", false}, {"HDMI1", false},  {"VGA-1", false},     {"DVI-D-1", false}, {"screen", false},
        {"", false},         {"XeDP-1", false}, {"Virtual-1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBuiltInOutputName(QString::fromLatin1(c.name)), c.builtIn) << c.name;
        EXPECT_EQ((DisplayOutput{QString::fromLatin1(c.name), true, true}.isBuiltIn()), c.builtIn) << c.name;
    }
}

TEST(DisplayOutputs, TheTestServersOneScreenIsAnActiveOutsideOutput)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_FAIL() << "needs the headless desktop (scripts/headless-desktop)";
    const auto displays = makeXRandROutputs();
    const std::vector<DisplayOutput> outputs = displays->outputs();
    // Xvfb has one RandR output, driven and not a panel.
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_FALSE(outputs.front().name.isEmpty());
    EXPECT_TRUE(outputs.front().isConnected);
    EXPECT_TRUE(outputs.front().isActive);
    EXPECT_FALSE(outputs.front().isBuiltIn());
}

// Pumps the main thread until `done` or five seconds.
bool pumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

TEST(DisplayOutputs, AnOutputTurnedOffAndOnIsAnnouncedAndReadSo)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_FAIL() << "needs the headless desktop (scripts/headless-desktop)";
    const auto displays = makeXRandROutputs();
    int changes = 0;
    const fdn::Subscription counting = displays->observeChanges([&changes] { ++changes; });

    // Another client turns the one CRTC off, then on again as it was.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(other, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(resources->ncrtc, 1);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(other, resources, resources->crtcs[0]);
    ASSERT_NE(crtc, nullptr);
    ASSERT_EQ(XRRSetCrtcConfig(other, resources, resources->crtcs[0], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0),
              0);
    XSync(other, 0);
    EXPECT_TRUE(pumpUntil([&changes] { return changes > 0; })) << "turned off";
    const std::vector<DisplayOutput> off = displays->outputs();
    const int seen = changes;
    ASSERT_EQ(XRRSetCrtcConfig(other, resources, resources->crtcs[0], CurrentTime, crtc->x, crtc->y, crtc->mode,
                               crtc->rotation, crtc->outputs, crtc->noutput),
              0);
    XSync(other, 0);
    EXPECT_TRUE(pumpUntil([&changes, seen] { return changes > seen; })) << "turned on";
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    XCloseDisplay(other);

    ASSERT_EQ(off.size(), 1u);
    EXPECT_TRUE(off.front().isConnected);
    EXPECT_FALSE(off.front().isActive);
    const std::vector<DisplayOutput> on = displays->outputs();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_TRUE(on.front().isActive);
}

TEST(DisplayOutputs, WithoutADisplayServerThereAreNoOutputs)
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    const auto displays = makeXRandROutputs();
    EXPECT_TRUE(displays->outputs().empty());
    qputenv("DISPLAY", display);
}

} // namespace
} // namespace Platform
