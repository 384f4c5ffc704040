// Screen readers see the subtitles card and the tooltip: both shown by a child process, walked
// over the accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(ReadAloudPanelsAccessibility, TheCardAndTheTooltipHaveRolesAndNames)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST))) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing({{QStringLiteral("panel"), QStringLiteral("Subtitles")},
                                              {QStringLiteral("label"), QStringLiteral("Read aloud text")},
                                              {QStringLiteral("push button"), QStringLiteral("Close subtitles")},
                                              {QStringLiteral("label"), QStringLiteral("1.5×")},
                                              {QStringLiteral("push button"), QStringLiteral("Play")},
                                              {QStringLiteral("label"), QStringLiteral("0:00")},
                                              {QStringLiteral("push button"), QStringLiteral("More")},
                                              {QStringLiteral("push button"), QStringLiteral("Close")}},
                                             &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\nfound:\n"
                                   << describe(nodes);
}

} // namespace
