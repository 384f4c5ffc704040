// Screen readers see the Home page: shown by a child process, walked over the accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(HomePageAccessibility, RowsControlsAndBannersHaveRolesAndNames)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST))) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing(
        {{QStringLiteral("list item"), QStringLiteral("Dictated in Mail")},
         {QStringLiteral("list item"), QStringLiteral("Listened")},
         {QStringLiteral("push button"), QStringLiteral("Copy text")},
         {QStringLiteral("push button"), QStringLiteral("Listen to Recording")},
         {QStringLiteral("push button"), QStringLiteral("More actions")},
         {QStringLiteral("push button"), QStringLiteral("Play again")},
         {QStringLiteral("push button"), QStringLiteral("Dismiss")},
         {QStringLiteral("push button"), QStringLiteral("Try again")},
         {QStringLiteral("push button"), QStringLiteral("Open your library on the web")}},
        &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\nfound:\n"
                                   << describe(nodes);
    // What is not shown is not read: no load failure, no paused banner, no retry badge.
    for (const QString& hidden : {QStringLiteral("Couldn't load your history"), QStringLiteral("Retry failed"),
                                  QStringLiteral("isn't being saved"), QStringLiteral("Transcript unavailable")}) {
        EXPECT_FALSE(
            std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) { return node.name.contains(hidden); }))
            << hidden.toStdString() << "\n"
            << describe(nodes);
    }
}

} // namespace
