#include "AccessibilityKit/ax_interest_ledgers.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Kind = AXNotificationKind;
namespace Bus = Platform::Accessibility;

using Kinds = QSet<Kind>;

AXObservedElementKey key(const char* path, const char* busName = ":1.10")
{
    return {Bus::ElementHandle{QString::fromLatin1(busName), QString::fromLatin1(path)}};
}

TEST(AXNotificationInterestLedger, onlyTheFirstDeclarationAndTheLastWithdrawalOfAKindReportIt)
{
    AXNotificationInterestLedger ledger;
    const auto first = ledger.declare({Kind::layoutChanged, Kind::windowMoved}, 100);
    EXPECT_EQ(first.newlyNeeded, (Kinds{Kind::layoutChanged, Kind::windowMoved}));
    const auto second = ledger.declare({Kind::layoutChanged}, 100);
    EXPECT_TRUE(second.newlyNeeded.isEmpty());
    // Another application counts on its own.
    EXPECT_EQ(ledger.declare({Kind::layoutChanged}, 200).newlyNeeded, Kinds{Kind::layoutChanged});
    EXPECT_EQ(ledger.kinds(100), (Kinds{Kind::layoutChanged, Kind::windowMoved}));

    const auto withdrawnFirst = ledger.withdraw(first.token);
    ASSERT_TRUE(withdrawnFirst);
    EXPECT_EQ(withdrawnFirst->pid, 100);
    EXPECT_EQ(withdrawnFirst->noLongerNeeded, Kinds{Kind::windowMoved});
    EXPECT_EQ(ledger.kinds(100), Kinds{Kind::layoutChanged});

    const auto withdrawnSecond = ledger.withdraw(second.token);
    ASSERT_TRUE(withdrawnSecond);
    EXPECT_EQ(withdrawnSecond->noLongerNeeded, Kinds{Kind::layoutChanged});
    EXPECT_TRUE(ledger.kinds(100).isEmpty());
    EXPECT_FALSE(ledger.counts().contains(100));
    EXPECT_EQ(ledger.kinds(200), Kinds{Kind::layoutChanged});
}

TEST(AXNotificationInterestLedger, anEmptyDeclarationStillMakesATokenAndAnEntry)
{
    AXNotificationInterestLedger ledger;
    const auto declared = ledger.declare({}, 100);
    EXPECT_TRUE(declared.newlyNeeded.isEmpty());
    EXPECT_EQ(declared.token.pid, 100);
    EXPECT_TRUE(ledger.declarations().contains(declared.token));
    EXPECT_TRUE(ledger.counts().contains(100));
    const auto withdrawn = ledger.withdraw(declared.token);
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->pid, 100);
    EXPECT_TRUE(withdrawn->noLongerNeeded.isEmpty());
    EXPECT_FALSE(ledger.counts().contains(100));
}

TEST(AXNotificationInterestLedger, aTokenWithdrawsOnceAndNotAfterRemoveAll)
{
    AXNotificationInterestLedger ledger;
    const auto once = ledger.declare({Kind::windowResized}, 100);
    const auto again = ledger.declare({Kind::windowResized}, 100);
    EXPECT_NE(once.token, again.token);
    ASSERT_TRUE(ledger.withdraw(once.token));
    EXPECT_FALSE(ledger.withdraw(once.token));
    // The second withdrawal changed nothing: the other declaration still holds the kind.
    EXPECT_EQ(ledger.kinds(100), Kinds{Kind::windowResized});

    ledger.removeAll();
    EXPECT_FALSE(ledger.withdraw(again.token));
    EXPECT_TRUE(ledger.declarations().isEmpty());
    EXPECT_TRUE(ledger.counts().isEmpty());
}

TEST(AXFocusSubscriptionLedger, tracksEachKeyOnceInOrderAndUntracksTheLastByElement)
{
    AXFocusSubscriptionLedger ledger;
    ledger.track(key("/a"), 100);
    ledger.track(key("/b"), 100);
    ledger.track(key("/a"), 100);
    EXPECT_EQ(ledger.tracked(100), (QList<AXObservedElementKey>{key("/a"), key("/b")}));
    ledger.hold(key("/a"));
    ledger.untrack(key("/a").element, 100);
    EXPECT_EQ(ledger.tracked(100), QList<AXObservedElementKey>{key("/b")});
    EXPECT_EQ(ledger.heldCount(key("/a")), 1);
    ledger.untrack(key("/b").element, 100);
    EXPECT_FALSE(ledger.hasTracked(100));
}

TEST(AXFocusSubscriptionLedger, countsNeverGoBelowOneInStorage)
{
    AXFocusSubscriptionLedger ledger;
    ledger.unhold(key("/a"));
    ledger.endInFlight(key("/a"));
    EXPECT_EQ(ledger.heldCount(key("/a")), 0);
    EXPECT_FALSE(ledger.isInUse(key("/a")));

    ledger.hold(key("/a"));
    ledger.hold(key("/a"));
    ledger.beginInFlight(key("/a"));
    EXPECT_EQ(ledger.heldCount(key("/a")), 2);
    ledger.endInFlight(key("/a"));
    ledger.unhold(key("/a"));
    EXPECT_TRUE(ledger.isInUse(key("/a")));
    ledger.unhold(key("/a"));
    EXPECT_FALSE(ledger.isInUse(key("/a")));
    // Again from nothing: an earlier underflow left no negative count behind.
    ledger.hold(key("/a"));
    EXPECT_EQ(ledger.heldCount(key("/a")), 1);
    ledger.removeHeld(key("/a"));
    EXPECT_EQ(ledger.heldCount(key("/a")), 0);
}

TEST(AXFocusSubscriptionLedger, forgetDropsOneApplicationsKeysAndTheirCountsOnly)
{
    AXFocusSubscriptionLedger ledger;
    EXPECT_TRUE(ledger.forget(100).isEmpty());
    ledger.track(key("/b"), 100);
    ledger.track(key("/a"), 100);
    ledger.track(key("/x", ":1.20"), 200);
    for (const auto& k : {key("/a"), key("/b"), key("/x", ":1.20")}) {
        ledger.hold(k);
        ledger.beginInFlight(k);
    }
    EXPECT_TRUE(ledger.forget(300).isEmpty());
    EXPECT_EQ(ledger.heldCount(key("/x", ":1.20")), 1);

    EXPECT_EQ(ledger.forget(100), (QList<AXObservedElementKey>{key("/b"), key("/a")}));
    EXPECT_FALSE(ledger.isInUse(key("/a")));
    EXPECT_FALSE(ledger.isInUse(key("/b")));
    EXPECT_FALSE(ledger.hasTracked(100));
    EXPECT_EQ(ledger.heldCount(key("/x", ":1.20")), 1);
    EXPECT_EQ(ledger.inFlightCount(key("/x", ":1.20")), 1);
    EXPECT_EQ(ledger.tracked(200), QList<AXObservedElementKey>{key("/x", ":1.20")});
}

} // namespace
} // namespace AccessibilityKit
