// Which outputs are the computer's own panel, and the outputs of the test desktop's X server as
// XRandR reports them.
#include "Platform/Displays/display_outputs.h"

#include <gtest/gtest.h>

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
