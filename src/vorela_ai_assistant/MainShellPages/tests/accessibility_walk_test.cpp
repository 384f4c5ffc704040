// Screen readers see the grammar polish page, the help and report dialogs and the toast: shown by
// a child process, walked over the accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <gtest/gtest.h>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(MainShellPagesAccessibility, ThePagesAndDialogsHaveRolesAndNames)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST))) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing({{QStringLiteral("check box"), QStringLiteral("Grammar polish")},
                                              {QStringLiteral("push button"), QStringLiteral("Pause")},
                                              {QStringLiteral("check box"), QStringLiteral("Show on hover")},
                                              {QStringLiteral("push button"), QStringLiteral("See how it works")},
                                              {QStringLiteral("dialog"), QStringLiteral("Help")},
                                              {QStringLiteral("push button"), QStringLiteral("Report a problem")},
                                              {QStringLiteral("push button"), QStringLiteral("Help centre")},
                                              {QStringLiteral("push button"), QStringLiteral("Email support")},
                                              {QStringLiteral("push button"), QStringLiteral("Done")},
                                              {QStringLiteral("dialog"), QStringLiteral("Report a problem")},
                                              {QStringLiteral("push button"), QStringLiteral("Cancel")},
                                              {QStringLiteral("push button"), QStringLiteral("Send")},
                                              {QStringLiteral("alert message"), QStringLiteral("Report not sent")},
                                              {QStringLiteral("push button"), QStringLiteral("Minimize")},
                                              {QStringLiteral("push button"), QStringLiteral("Dismiss")}},
                                             &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\nfound:\n"
                                   << describe(nodes);
}

} // namespace
