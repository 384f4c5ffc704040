// What Qt 6.4 leaves out of a Qt Quick item's accessibility, as a screen reader meets it over the
// bus: a greyed-out control says it is not enabled, and a text field takes writes
// (EditableText) as typing, its own or through a stand-in that keeps its text off the bus; the
// styles' nameless parts (a combo box's field, a scroll bar) are named.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNode;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;
using Platform::Accessibility::testing::find;

constexpr uint enabledBit = 8;
constexpr uint focusableBit = 11;
constexpr uint sensitiveBit = 24;

bool hasState(const AccessibleNode& node, uint bit)
{
    const uint word = node.states.value(int(bit / 32));
    return (word & (1u << (bit % 32))) != 0;
}

class QuickItemAccessibleWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            GTEST_SKIP() << "needs scripts/headless-desktop";
        ASSERT_TRUE(host.startShowing(QStringLiteral(VORELA_ACCESSIBILITY_HOST), R"(
            import QtQuick
            import QtQuick.Controls
            import Vorela.DesignKit
            Column {
                width: 300
                VRLButton { text: "Save"; onClicked: saveEcho.text = "saved " + (++presses) }
                VRLButton { text: "Later"; enabled: false; onClicked: saveEcho.text = "later pressed" }
                property int presses: 0
                Text { id: saveEcho; text: "not saved"; Accessible.role: Accessible.StaticText; Accessible.name: text }
                TextField {
                    id: nameField
                    width: 200
                    Accessible.name: "Name"
                    onTextEdited: nameEcho.text = "edited " + text
                }
                Text { id: nameEcho; text: "untouched"; Accessible.role: Accessible.StaticText; Accessible.name: text }
                TextField { width: 200; readOnly: true; text: "fixed"; Accessible.name: "Fixed" }
                Item {
                    width: 200; height: 30
                    TextInput {
                        id: secret
                        anchors.fill: parent
                        echoMode: TextInput.Password
                        Accessible.ignored: true
                        onTextEdited: secretEcho.text = "secret of " + length
                    }
                    TextInput {
                        anchors.fill: parent
                        readOnly: true
                        echoMode: TextInput.Password
                        text: secret.displayText
                        property Item accessibleEditTarget: secret
                        Accessible.name: "Password"
                    }
                }
                Text { id: secretEcho; text: "no secret"; Accessible.role: Accessible.StaticText; Accessible.name: text }
                ComboBox { width: 200; model: ["Cloud", "On this computer"]; Accessible.name: "Engine" }
                Flickable {
                    width: 200; height: 40
                    contentHeight: 400
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                    Rectangle { width: 180; height: 400; color: "grey" }
                }
            }
        )")) << host.error().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "found:\n" << describe(nodes);
    }

    std::optional<AccessibleNode> node(const char* roleName, const char* name)
    {
        host.missing({{QString::fromLatin1(roleName), QString::fromLatin1(name)}}, &nodes);
        return find(nodes, QString::fromLatin1(roleName), QString::fromLatin1(name));
    }

    AccessibilityHost host;
    AccessibleNodes nodes;
};

TEST_F(QuickItemAccessibleWalk, AGreyedOutButtonIsNeitherEnabledNorFocusable)
{
    const std::optional<AccessibleNode> save = node("push button", "Save");
    const std::optional<AccessibleNode> later = node("push button", "Later");
    ASSERT_TRUE(save && later);
    EXPECT_TRUE(hasState(*save, enabledBit));
    EXPECT_TRUE(hasState(*save, sensitiveBit));
    EXPECT_FALSE(hasState(*later, enabledBit));
    EXPECT_FALSE(hasState(*later, sensitiveBit));
    EXPECT_FALSE(hasState(*later, focusableBit));
}

// A screen reader's Press does what a click does, once; on a greyed-out button nothing.
TEST_F(QuickItemAccessibleWalk, PressOnAButtonDoesWhatAClickDoes)
{
    const std::optional<AccessibleNode> save = node("push button", "Save");
    const std::optional<AccessibleNode> later = node("push button", "Later");
    ASSERT_TRUE(save && later);
    host.press(*later);
    EXPECT_TRUE(host.press(*save)) << host.error().toStdString();
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), QStringLiteral("saved 1")}}, &nodes).isEmpty());
}

TEST_F(QuickItemAccessibleWalk, AFieldTakesAWriteAsTyping)
{
    const std::optional<AccessibleNode> name = node("text", "Name");
    ASSERT_TRUE(name);
    EXPECT_TRUE(host.insertText(*name, 0, QStringLiteral("Robin"))) << host.error().toStdString();
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), QStringLiteral("edited Robin")}}, &nodes).isEmpty());
}

TEST_F(QuickItemAccessibleWalk, AReadOnlyFieldRefusesAWrite)
{
    const std::optional<AccessibleNode> fixed = node("text", "Fixed");
    ASSERT_TRUE(fixed);
    host.insertText(*fixed, 0, QStringLiteral("x"));
    EXPECT_EQ(host.text(*fixed).value_or(QString()), QStringLiteral("fixed"));
}

TEST_F(QuickItemAccessibleWalk, AStandInPassesTheWriteToItsHiddenInput)
{
    // Qt 6.4 names the role "text"; its number says password text.
    const std::optional<AccessibleNode> password = node("text", "Password");
    ASSERT_TRUE(password);
    EXPECT_TRUE(host.insertText(*password, 0, QStringLiteral("pw12"))) << host.error().toStdString();
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), QStringLiteral("secret of 4")}}, &nodes).isEmpty());
}

TEST_F(QuickItemAccessibleWalk, AComboBoxFieldAndAScrollBarHaveNames)
{
    node("scroll bar", "Vertical scroll bar");
    EXPECT_TRUE(host.missing({{QStringLiteral("combo box"), QStringLiteral("Engine")},
                              {QStringLiteral("text"), QStringLiteral("Engine")},
                              {QStringLiteral("scroll bar"), QStringLiteral("Vertical scroll bar")}},
                             &nodes)
                    .isEmpty());
    for (const AccessibleNode& found : nodes) {
        if (found.roleName == QStringLiteral("text") || found.roleName == QStringLiteral("scroll bar")) {
            EXPECT_FALSE(found.name.isEmpty()) << found.roleName.toStdString();
        }
    }
}

} // namespace
