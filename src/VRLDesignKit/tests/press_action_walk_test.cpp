// A screen reader's Press over the accessibility bus does what a click does, once, on every kind
// of button a window of ours is made of: Qt's button templates and styled buttons, the kit's,
// check boxes (whose handlers must run), menu items and a combo box's list, which Press opens; a
// control that answers Press itself is left to it, and a greyed-out one does nothing.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <vector>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNode;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;
using Platform::Accessibility::testing::find;
using Platform::Accessibility::testing::RoleAndName;

// Each handler counts its runs: the echo says what ran last and how often, so a Press that runs
// the handler twice shows as well as one that runs nothing.
constexpr const char* window = R"(
    import QtQuick
    import QtQuick.Controls
    import QtQuick.Templates as T
    import Vorela.DesignKit
    Column {
        id: root
        width: 320
        property var counts: ({})
        function ran(what) {
            counts[what] = (counts[what] || 0) + 1
            echo.text = what + " " + counts[what]
        }
        Text { id: echo; text: "nothing"; Accessible.role: Accessible.StaticText; Accessible.name: "echo " + text }
        T.AbstractButton { width: 100; height: 20; text: "Template"; Accessible.name: text; onClicked: root.ran("template") }
        Button { text: "Styled"; onClicked: root.ran("styled") }
        VRLButton { text: "Kit"; onClicked: root.ran("kit") }
        T.AbstractButton {
            width: 100; height: 20; text: "Own"; Accessible.name: text
            Accessible.onPressAction: root.ran("own press")
            onClicked: root.ran("own click")
        }
        CheckBox { text: "Remember"; onToggled: root.ran("toggled " + checked) }
        T.AbstractButton {
            width: 100; height: 20; text: "Greyed"; Accessible.name: text; enabled: false
            onClicked: root.ran("greyed")
        }
        Button {
            text: "Options"
            onClicked: menu.open()
            Menu { id: menu; MenuItem { text: "Rename"; onTriggered: root.ran("rename") } }
        }
        ComboBox {
            width: 200
            model: ["Cloud", "On this computer"]
            Accessible.name: "Engine"
            onActivated: index => root.ran("chose " + textAt(index))
        }
        Dialog {
            id: dialog
            title: "Leave"
            standardButtons: Dialog.Ok
            onAccepted: root.ran("accepted")
        }
        Button { text: "Ask"; onClicked: dialog.open() }
    }
)";

struct PressCase
{
    const char* name;
    // The presses, in order: role name and accessible name of each control pressed.
    std::vector<RoleAndName> presses;
    // What the echo says afterwards.
    const char* echo;
};

void PrintTo(const PressCase& value, std::ostream* out)
{
    *out << value.name;
}

const QString button = QStringLiteral("push button");

class PressActionWalk : public ::testing::TestWithParam<PressCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(host.startShowing(QStringLiteral(VORELA_ACCESSIBILITY_HOST), window)) << host.error().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "found:\n" << describe(nodes);
    }

    AccessibilityHost host;
    AccessibleNodes nodes;
};

TEST_P(PressActionWalk, DoesWhatAClickDoesOnce)
{
    for (const auto& [roleName, name] : GetParam().presses) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(host.missing({{roleName, name}}, &nodes).isEmpty()) << "not on the bus";
        const std::optional<AccessibleNode> control = find(nodes, roleName, name);
        ASSERT_TRUE(control);
        ASSERT_TRUE(host.press(*control)) << host.error().toStdString();
    }
    const QString echo = QStringLiteral("echo ") + QString::fromUtf8(GetParam().echo);
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), echo}}, &nodes).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, PressActionWalk,
    ::testing::Values(
        PressCase{"TemplateButton", {{button, QStringLiteral("Template")}}, "template 1"},
        PressCase{"StyledButton", {{button, QStringLiteral("Styled")}}, "styled 1"},
        PressCase{"KitButton", {{button, QStringLiteral("Kit")}}, "kit 1"},
        PressCase{"OwnPressHandler", {{button, QStringLiteral("Own")}}, "own press 1"},
        PressCase{"CheckBox", {{QStringLiteral("check box"), QStringLiteral("Remember")}}, "toggled true 1"},
        PressCase{"GreyedOut", {{button, QStringLiteral("Greyed")}}, "nothing"},
        PressCase{"MenuItem",
                  {{button, QStringLiteral("Options")}, {QStringLiteral("menu item"), QStringLiteral("Rename")}},
                  "rename 1"},
        PressCase{"ComboBoxList",
                  {{QStringLiteral("combo box"), QStringLiteral("Engine")},
                   {QStringLiteral("menu item"), QStringLiteral("On this computer")}},
                  "chose On this computer 1"},
        PressCase{"DialogButton", {{button, QStringLiteral("Ask")}, {button, QStringLiteral("OK")}}, "accepted 1"}),
    [](const ::testing::TestParamInfo<PressCase>& param) { return std::string(param.param.name); });

} // namespace
