// Screen readers find every control of the grammar polish surfaces with its role and name,
// walked over the accessibility bus from a child process; the primary chevron under an open
// card is hidden, the handoff chevron is not. Qt Quick Controls report every button, mode tabs
// and menu rows included, as a push button; a Press on each runs the command a click runs.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(GrammarPolishAccessibility, EveryControlHasItsRoleAndName)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST))) << host.error().toStdString();
    AccessibleNodes nodes;
    const QString button = QStringLiteral("push button");
    const QStringList missing = host.missing(
        {{button, QStringLiteral("Improve")},
         {button, QStringLiteral("Rephrase")},
         {button, QStringLiteral("Shorten")},
         {button, QStringLiteral("Translate")},
         {button, QStringLiteral("Turn off Grammar Correction")},
         {button, QStringLiteral("Open Vorela")},
         {button, QStringLiteral("Insert")},
         {button, QStringLiteral("Rewrite with AI")},
         {button, QStringLiteral("Copy")},
         {button, QStringLiteral("Retry")},
         {button, QStringLiteral("Back")},
         {button, QStringLiteral("Send")},
         {QStringLiteral("text"), QStringLiteral("Instruction")},
         {QStringLiteral("heading"), QStringLiteral("Improved clarity and grammar")},
         {button, QStringLiteral("Pause for 1 hour")},
         {button, QStringLiteral("Turn off for all sessions")},
         {button, QStringLiteral("No, don't turn it off")},
         {button, QStringLiteral("Polish paragraph")},
         {button, QStringLiteral("Polish this paragraph instead")}},
        &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\nfound:\n"
                                   << describe(nodes);
    for (const auto& node : nodes)
        EXPECT_NE(node.name, QStringLiteral("English (American)")) << "the hidden language menu is not offered";
    int primaryChevrons = 0;
    for (const auto& node : nodes)
        primaryChevrons += node.name == QStringLiteral("Polish paragraph") ? 1 : 0;
    EXPECT_EQ(primaryChevrons, 1) << "the chevron under the open card is hidden\n" << describe(nodes);
}

struct PressCase
{
    const char* control;
    // The card's heading once the control's command ran.
    const char* heading;
};

void PrintTo(const PressCase& value, std::ostream* out)
{
    *out << value.control;
}

class GrammarPolishPress : public ::testing::TestWithParam<PressCase>
{
};

// A screen reader's Press on each control runs the command a click runs.
TEST_P(GrammarPolishPress, RunsTheControlsCommand)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST))) << host.error().toStdString();
    const QString button = QStringLiteral("push button");
    const QString name = QString::fromUtf8(GetParam().control);
    AccessibleNodes nodes;
    ASSERT_TRUE(host.missing({{button, name}}, &nodes).isEmpty()) << describe(nodes);
    const std::optional<Platform::Accessibility::testing::AccessibleNode> control =
        Platform::Accessibility::testing::find(nodes, button, name);
    ASSERT_TRUE(control && host.press(*control)) << host.error().toStdString();
    const QString heading = QString::fromUtf8(GetParam().heading);
    EXPECT_TRUE(host.missing({{QStringLiteral("heading"), heading}}, &nodes).isEmpty()) << describe(nodes);
}

INSTANTIATE_TEST_SUITE_P(Controls, GrammarPolishPress,
                         ::testing::Values(PressCase{"Rephrase", "pressed Rephrase"},
                                           PressCase{"Shorten", "pressed Shorten"}, PressCase{"Copy", "pressed copy"},
                                           PressCase{"Insert", "pressed insert"}, PressCase{"Retry", "pressed retry"},
                                           PressCase{"Turn off Grammar Correction", "pressed power"},
                                           PressCase{"Pause for 1 hour", "pressed disable"},
                                           PressCase{"No, don't turn it off", "pressed cancel"},
                                           PressCase{"Polish paragraph", "pressed chevron"},
                                           PressCase{"Polish this paragraph instead", "pressed handoff"}),
                         [](const ::testing::TestParamInfo<PressCase>& param) {
    std::string name;
    for (const char c : std::string(param.param.control))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
});

} // namespace
