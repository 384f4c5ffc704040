#include "AccessibilityKit/ax_notification.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Kind = AXNotificationKind;
using Target = AXNotificationKind::ObservationTarget;
namespace Bus = Platform::Accessibility;

std::vector<std::string> names(const QList<Kind>& kinds)
{
    std::vector<std::string> out;
    for (const Kind kind : kinds)
        out.push_back(kind.rawValue().toStdString());
    return out;
}

TEST(AXNotificationKind, eachCaseRoundTripsThroughBothNamesInDeclarationOrder)
{
    const auto cases = Kind::allCases();
    ASSERT_EQ(cases.size(), 12u);
    EXPECT_EQ(cases.front(), Kind::focusedUIElementChanged);
    EXPECT_EQ(cases.back(), Kind::mainWindowChanged);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::size_t(cases[i].value()), i);
        EXPECT_EQ(Kind::fromRawValue(cases[i].rawValue()), cases[i]);
        EXPECT_EQ(Kind::fromNotificationName(cases[i].notificationName()), cases[i]);
        EXPECT_NE(cases[i].rawValue(), cases[i].notificationName());
    }
}

TEST(AXNotificationKind, rawValuesAndSystemNamesNeverStandInForEachOther)
{
    EXPECT_EQ(Kind::fromRawValue(u"uiElementDestroyed"), Kind::uiElementDestroyed);
    EXPECT_EQ(Kind::fromNotificationName(u"uiElementDestroyed"), std::nullopt);
    EXPECT_EQ(Kind::fromNotificationName(u"AXUIElementDestroyed"), Kind::uiElementDestroyed);
    EXPECT_EQ(Kind::fromRawValue(u"AXUIElementDestroyed"), std::nullopt);
    // Posted by the system but not followed; comparisons are exact.
    EXPECT_EQ(Kind::fromNotificationName(u"AXTitleChanged"), std::nullopt);
    EXPECT_EQ(Kind::fromNotificationName(u"axvaluechanged"), std::nullopt);
    EXPECT_EQ(Kind::fromRawValue(u"ValueChanged"), std::nullopt);
    EXPECT_EQ(Kind::fromRawValue(u""), std::nullopt);
    EXPECT_EQ(Kind(Kind::focusedUIElementChanged).notificationName().toStdString(), "AXFocusedUIElementChanged");
}

TEST(AXNotificationKind, theTwoFixedSetsAndTheTargetsAgree)
{
    const QSet<Kind> application = Kind::applicationKinds();
    const QSet<Kind> focused = Kind::focusedElementKinds();
    EXPECT_EQ(application,
              (QSet<Kind>{Kind::focusedUIElementChanged, Kind::focusedWindowChanged, Kind::applicationActivated,
                          Kind::applicationDeactivated}));
    EXPECT_EQ(focused,
              (QSet<Kind>{Kind::valueChanged, Kind::selectedTextChanged, Kind::autocorrectionOccurred,
                          Kind::uiElementDestroyed}));
    for (const Kind kind : Kind::allCases()) {
        const Target expected = focused.contains(kind) ? Target::focusedElement : Target::application;
        EXPECT_EQ(kind.observationTarget(), expected) << kind.rawValue().toStdString();
    }
    // Registered only on interest: in neither set.
    for (const Kind kind : {Kind::layoutChanged, Kind::windowMoved, Kind::windowResized, Kind::mainWindowChanged})
        EXPECT_FALSE(application.contains(kind) || focused.contains(kind));
}

TEST(AXNotificationKind, hashesByCaseSoSetsAndMapsKeyOnIt)
{
    EXPECT_EQ(qHash(Kind(Kind::valueChanged)), qHash(QLatin1String("valueChanged")));
    QHash<Kind, int> counts;
    counts[Kind::valueChanged] += 1;
    counts[Kind::valueChanged] += 1;
    counts[Kind::layoutChanged] += 1;
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(counts.value(Kind::valueChanged), 2);
}

struct AtspiCase
{
    const char* event;
    std::vector<std::string> kinds;
};

TEST(AXNotificationKind, atspiEventsMapToTheKindsTheyProduce)
{
    const std::vector<AtspiCase> cases = {
        {"object:state-changed:focused", {"focusedUIElementChanged"}},
        {"window:activate", {"focusedWindowChanged", "applicationActivated", "mainWindowChanged"}},
        {"window:deactivate", {"applicationDeactivated"}},
        {"object:text-changed:insert", {"valueChanged"}},
        {"object:text-changed:delete", {"valueChanged"}},
        {"object:text-changed:insert:system", {"valueChanged"}},
        {"object:text-selection-changed", {"selectedTextChanged"}},
        {"object:text-caret-moved", {"selectedTextChanged"}},
        {"object:state-changed:defunct", {"uiElementDestroyed"}},
        {"object:children-changed", {"layoutChanged"}},
        {"object:children-changed:add", {"layoutChanged"}},
        {"object:bounds-changed", {"windowMoved", "windowResized"}},
        // Not followed, or only a prefix of a followed name.
        {"object:text-changed", {}},
        {"object:state-changed:active", {}},
        {"object:state-changed:focusedx", {}},
        {"object:text-caret-moved-elsewhere", {}},
        {"window:activated", {}},
        {"", {}},
    };
    for (const AtspiCase& c : cases)
        EXPECT_EQ(names(Kind::kindsProducedBy(QString::fromLatin1(c.event))), c.kinds) << c.event;
    EXPECT_TRUE(Kind(Kind::autocorrectionOccurred).atspiEventSources().isEmpty());
    for (const Kind kind : Kind::allCases()) {
        EXPECT_EQ(kind.atspiEventSources().isEmpty(), kind == Kind::autocorrectionOccurred)
            << kind.rawValue().toStdString();
    }
}

TEST(AXNotificationKind, registrationNamesAreTheUnionOfSourcesWithoutWildcards)
{
    const QSet<Kind> kinds = Kind::applicationKinds() + Kind::focusedElementKinds();
    EXPECT_EQ(Kind::atspiRegistrationNames(kinds),
              (QStringList{QStringLiteral("object:state-changed:defunct"),
                           QStringLiteral("object:state-changed:focused"), QStringLiteral("object:text-caret-moved"),
                           QStringLiteral("object:text-changed"), QStringLiteral("object:text-selection-changed"),
                           QStringLiteral("window:activate"), QStringLiteral("window:deactivate")}));
    EXPECT_EQ(Kind::atspiRegistrationNames({Kind::windowMoved, Kind::windowResized}),
              QStringList{QStringLiteral("object:bounds-changed")});
    EXPECT_TRUE(Kind::atspiRegistrationNames({Kind::autocorrectionOccurred}).isEmpty());
    EXPECT_TRUE(Kind::atspiRegistrationNames({}).isEmpty());
}

const Bus::ElementHandle field{QStringLiteral(":1.10"), QStringLiteral("/org/a11y/atspi/accessible/12")};
const Bus::ElementHandle otherField{QStringLiteral(":1.10"), QStringLiteral("/org/a11y/atspi/accessible/13")};

TEST(AXObservedElementKey, twoReferencesToOneElementAreOneKey)
{
    // Built separately, as two reads of the same element would.
    const AXObservedElementKey first{
        Bus::ElementHandle{QStringLiteral(":1.10"), QStringLiteral("/org/a11y/atspi/accessible/12")}};
    const AXObservedElementKey second{field};
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    QHash<AXObservedElementKey, int> slots;
    slots[first] = 1;
    slots[second] = 2;
    ASSERT_EQ(slots.size(), 1);
    EXPECT_EQ(slots.value(first), 2);
    EXPECT_NE(first, AXObservedElementKey{otherField});
}

TEST(AXElementSubscriptionToken, tokensDifferByIdEvenForOneElement)
{
    const QUuid id = QUuid::createUuid();
    const AXElementSubscriptionToken token{id, 100, {field}};
    EXPECT_EQ(token, (AXElementSubscriptionToken{id, 100, {field}}));
    EXPECT_EQ(qHash(token), qHash(AXElementSubscriptionToken{id, 100, {field}}));
    EXPECT_NE(token, (AXElementSubscriptionToken{QUuid::createUuid(), 100, {field}}));
    EXPECT_NE(token, (AXElementSubscriptionToken{id, 101, {field}}));
    EXPECT_NE(token, (AXElementSubscriptionToken{id, 100, {otherField}}));
    const QSet<AXElementSubscriptionToken> tokens{token, {QUuid::createUuid(), 100, {field}}};
    EXPECT_EQ(tokens.size(), 2);
}

TEST(AXObservedEvent, equalityCoversTheAttributionAndTheEmitter)
{
    const AXEmitterIdentity emitter{100, field};
    const AXObservedEvent event{Kind::valueChanged, 100, false, emitter};
    EXPECT_EQ(event, (AXObservedEvent{Kind::valueChanged, 100, false, AXEmitterIdentity{100, field}}));
    EXPECT_NE(event, (AXObservedEvent{Kind::valueChanged, 100, true, emitter}));
    EXPECT_NE(event, (AXObservedEvent{Kind::valueChanged, 100, false, std::nullopt}));
    EXPECT_NE(event, (AXObservedEvent{Kind::valueChanged, 100, false, AXEmitterIdentity{101, field}}));
    EXPECT_NE(event, (AXObservedEvent{Kind::selectedTextChanged, 100, false, emitter}));
    EXPECT_EQ((AXObservedEvent{Kind::valueChanged, 100, false, std::nullopt}),
              (AXObservedEvent{Kind::valueChanged, 100, false, std::nullopt}));
    EXPECT_EQ(qHash(emitter), qHash(AXEmitterIdentity{100, field}));
}

} // namespace
} // namespace AccessibilityKit
