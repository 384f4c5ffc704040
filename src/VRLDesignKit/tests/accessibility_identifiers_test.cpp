#include "VRLDesignKit/accessibility_identifiers.h"

#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

TEST(AccessibilityIdentifiers, PathsAndLeaves)
{
    EXPECT_EQ(branchPath(std::nullopt, QStringLiteral("home")), u"home");
    const QString settings = branchPath(QStringLiteral("home"), QStringLiteral("settings"));
    EXPECT_EQ(leafIdentifier(settings, QStringLiteral("save")), u"home.settings.save");
    EXPECT_EQ(leafIdentifier(std::nullopt, QStringLiteral("save")), std::nullopt);
    EXPECT_EQ(leafIdentifier(branchPath(QStringLiteral("home"), QString()), QStringLiteral("save")), u"home..save");
    EXPECT_EQ(leafIdentifier(QStringLiteral("a.b"), QStringLiteral("c.d")), u"a.b.c.d");
}

TEST(AccessibilityIdentifiers, VisibilityAndTheTestVariable)
{
    EXPECT_FALSE(hiddenFromAccessibility(AccessibilityVisibility::always, false));
    EXPECT_TRUE(hiddenFromAccessibility(AccessibilityVisibility::never, true));
    EXPECT_TRUE(hiddenFromAccessibility(AccessibilityVisibility::onlyDuringUITests, false));
    EXPECT_FALSE(hiddenFromAccessibility(AccessibilityVisibility::onlyDuringUITests, true));
    QProcessEnvironment environment;
    EXPECT_FALSE(uiTestsRunning(environment));
    environment.insert(QString::fromLatin1(uiTestsVariable), QString());
    EXPECT_TRUE(uiTestsRunning(environment));
}

} // namespace
