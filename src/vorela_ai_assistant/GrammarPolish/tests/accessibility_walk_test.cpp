// Screen readers find every control of the grammar polish surfaces with its role and name,
// walked over the accessibility bus from a child process; the primary chevron under an open
// card is hidden, the handoff chevron is not. Qt Quick Controls report every button, mode tabs
// and menu rows included, as a push button.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(GrammarPolishAccessibility, EveryControlHasItsRoleAndName)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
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

} // namespace
