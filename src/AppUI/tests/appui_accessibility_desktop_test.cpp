// The module's controls as a screen reader sees them: a child process shows them with Qt's
// accessibility on, and the test walks its tree over the accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNode;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::contains;
using Platform::Accessibility::testing::describe;

constexpr std::uint32_t pushButtonRole = 43;
constexpr std::uint32_t dialogRole = 16;
constexpr std::uint32_t checkBoxRole = 7;
constexpr std::uint32_t listItemRole = 32;
constexpr std::uint32_t textRole = 61;
constexpr std::uint32_t headingRole = 83;

// The host program shows the module's views with Qt's accessibility on; the test walks its tree.
class AppUIAccessibilityDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no DISPLAY inside scripts/headless-desktop";
            GTEST_SKIP() << "no DISPLAY: run under scripts/headless-desktop";
        }
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "found:\n" << describe(nodes);
    }

    // Starts the host with `arguments` and walks its tree into `nodes`, until at least two nodes
    // of `role` are there.
    void walkHost(const QStringList& arguments, std::uint32_t role)
    {
        ASSERT_TRUE(host.start(QStringLiteral(ACCESSIBILITY_HOST_PROGRAM), arguments)) << host.error().toStdString();
        nodes = host.walk([role](const AccessibleNodes& found) {
            return std::count_if(found.begin(), found.end(), [role](const AccessibleNode& n) { return n.role == role; })
                >= 2;
        });
    }

    bool has(std::uint32_t role, const char* name) const { return contains(nodes, role, QString::fromLatin1(name)); }

    AccessibilityHost host;
    AccessibleNodes nodes;
};

TEST_F(AppUIAccessibilityDesktopTest, ButtonsAndTheOverlayDialogReachTheScreenReader)
{
    ASSERT_NO_FATAL_FAILURE(walkHost({}, pushButtonRole));
    EXPECT_TRUE(has(pushButtonRole, "Play"));
    EXPECT_TRUE(has(pushButtonRole, "Close"));
    EXPECT_TRUE(has(dialogRole, "Help"));
}

TEST_F(AppUIAccessibilityDesktopTest, TheSidebarToggleAndVoicePickerReachTheScreenReader)
{
    ASSERT_NO_FATAL_FAILURE(walkHost({QStringLiteral("views")}, listItemRole));
    // The sidebar: rows are buttons named by their titles, the selected one says so.
    EXPECT_TRUE(has(pushButtonRole, "Home"));
    EXPECT_TRUE(has(pushButtonRole, "Settings"));
    EXPECT_TRUE(has(checkBoxRole, "Read aloud"));
    // The open picker: its trigger, the search field, the featured cell and the voice rows.
    EXPECT_TRUE(has(pushButtonRole, "Star, Bright"));
    EXPECT_TRUE(has(listItemRole, "Anna, Warm"));
    EXPECT_TRUE(has(listItemRole, "Alex, Calm"));
    EXPECT_TRUE(has(textRole, "Search voices"));
    EXPECT_TRUE(has(headingRole, "English (2)"));
}

// The sidebar's pages open on a screen reader's Press, and the switch's Toggle runs what a click
// runs.
TEST_F(AppUIAccessibilityDesktopTest, PressOpensASidebarPageAndTogglesTheSwitch)
{
    ASSERT_NO_FATAL_FAILURE(walkHost({QStringLiteral("views")}, listItemRole));
    constexpr std::uint32_t selectedState = 1u << 23;
    const auto selected = [](const AccessibleNodes& found, const char* name) {
        const auto row = Platform::Accessibility::testing::find(found, QStringLiteral("push button"),
                                                                QString::fromLatin1(name));
        return row && !row->states.isEmpty() && (row->states.first() & selectedState) != 0;
    };
    ASSERT_TRUE(selected(nodes, "Home"));
    const auto settings = Platform::Accessibility::testing::find(nodes, QStringLiteral("push button"),
                                                                 QStringLiteral("Settings"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(host.press(*settings)) << host.error().toStdString();
    nodes = host.walk([&](const AccessibleNodes& found) { return selected(found, "Settings"); });
    EXPECT_TRUE(selected(nodes, "Settings"));
    EXPECT_FALSE(selected(nodes, "Home"));

    const auto toggle = Platform::Accessibility::testing::find(nodes, QStringLiteral("check box"),
                                                               QStringLiteral("Read aloud"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(host.press(*toggle)) << host.error().toStdString();
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), QStringLiteral("toggled on")}}, &nodes).isEmpty());
}

} // namespace
