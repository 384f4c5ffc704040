#include "AccessibilityKit/ax_interest_registry.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Kind = AXAttributeKind;

QStringList names(const QList<AXAttributeRequest>& requests)
{
    QStringList result;
    for (const AXAttributeRequest& request : requests)
        result.append(request.attribute);
    return result;
}

TEST(AXInterestTest, valueAloneAlsoReadsRoleAndSubroleAfterItsOwnAttributes)
{
    const QList<AXAttributeRequest> expected = {{QStringLiteral("AXValue"), Kind::string},
                                                {QStringLiteral("AXNumberOfCharacters"), Kind::integer},
                                                {QStringLiteral("AXRole"), Kind::string},
                                                {QStringLiteral("AXSubrole"), Kind::string}};
    EXPECT_EQ(AXInterest::value.attributeRequests(), expected);
}

TEST(AXInterestTest, requestListsFollowTheMemberTableWithoutRepeats)
{
    struct Case
    {
        AXInterest interest;
        QStringList attributes;
    };
    const QList<Case> cases = {
        {AXInterest{AXInterest::role, AXInterest::value},
         {"AXRole", "AXSubrole", "AXIsEditable", "AXValue", "AXNumberOfCharacters"}},
        {AXInterest::all,
         {"AXRole", "AXSubrole", "AXIsEditable", "AXSelectedTextRange", "AXValue", "AXNumberOfCharacters", "AXPosition",
          "AXSize"}},
        {AXInterest::children, {}},
        {AXInterest(), {}},
        {AXInterest(quint8(0xE0)), {}},
        {AXInterest{AXInterest::selection, AXInterest::geometry}, {"AXSelectedTextRange", "AXPosition", "AXSize"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(c.interest.attributeRequests()), c.attributes) << int(c.interest.rawValue);
}

TEST(AXInterestTest, notificationsDirtyTheirFieldGroups)
{
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::layoutChanged).rawValue, 0x18);
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::mainWindowChanged), AXInterest::geometry);
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::windowMoved), AXInterest::geometry);
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::valueChanged), AXInterest::value);
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::autocorrectionOccurred), AXInterest::value);
    EXPECT_EQ(AXInterest::dirtied(AXNotificationKind::selectedTextChanged), AXInterest::selection);
    for (const AXNotificationKind kind :
         {AXNotificationKind::focusedUIElementChanged, AXNotificationKind::focusedWindowChanged,
          AXNotificationKind::applicationActivated, AXNotificationKind::applicationDeactivated,
          AXNotificationKind::uiElementDestroyed})
        EXPECT_TRUE(AXInterest::dirtied(kind).isEmpty()) << kind.rawValue().toStdString();
}

TEST(AXInterestTest, setOperationsWorkOnTheRawByte)
{
    AXInterest interest{AXInterest::value, AXInterest(quint8(0x80))};
    EXPECT_EQ(interest.rawValue, 0x84);
    EXPECT_EQ((interest - AXInterest::value).rawValue, 0x80);
    EXPECT_EQ((interest ^ AXInterest::all).rawValue, 0x9B);
    EXPECT_TRUE(AXInterest::value.isSubset(interest));
    EXPECT_TRUE(interest.isDisjoint(AXInterest::role));
    EXPECT_EQ(interest.insert(AXInterest::value), std::make_pair(false, AXInterest::value));
    EXPECT_EQ(interest.insert(AXInterest::role), std::make_pair(true, AXInterest::role));
    EXPECT_EQ(interest.remove(AXInterest{AXInterest::role, AXInterest::selection}), AXInterest::role);
    EXPECT_EQ(interest.remove(AXInterest::selection), std::nullopt);
    EXPECT_EQ(interest.rawValue, 0x84);
}

TEST(AXInterestRegistryTest, aBitStaysWhileOneDeclarationHoldsIt)
{
    AXInterestRegistry registry;
    const AXInterestToken first = registry.registerInterest(AXInterest::value);
    const AXInterestToken second = registry.registerInterest(AXInterest::value);
    EXPECT_NE(first, second);
    registry.release(first);
    EXPECT_EQ(registry.unionOfInterests(), AXInterest::value);
    registry.release(second);
    EXPECT_TRUE(registry.unionOfInterests().isEmpty());
    EXPECT_TRUE(registry.declarations().isEmpty());
}

TEST(AXInterestRegistryTest, unionFollowsDeclarationsAndIgnoresUnknownTokens)
{
    AXInterestRegistry registry;
    const AXInterestToken value = registry.registerInterest(AXInterest::value);
    registry.registerInterest(AXInterest::selection);
    EXPECT_EQ(registry.unionOfInterests().rawValue, 0x06);
    registry.release(AXInterestToken{QUuid::createUuid()});
    EXPECT_EQ(registry.unionOfInterests().rawValue, 0x06);
    EXPECT_EQ(registry.declarations().size(), 2);
    registry.release(value);
    EXPECT_EQ(registry.unionOfInterests().rawValue, 0x02);
    registry.clear();
    EXPECT_TRUE(registry.unionOfInterests().isEmpty());
    registry.release(value);
    EXPECT_TRUE(registry.declarations().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
