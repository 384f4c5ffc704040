#include "AccessibilityKit/ax_attribution_chains.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Bus = Platform::Accessibility::ElementHandle;
using Kind = AXNotificationKind;

constexpr qint32 appPid = 4201;
constexpr qint32 otherPid = 4202;

struct Delivered
{
    Kind kind;
    qint32 pid;
    Bus element;
    AXWriteAttribution attribution;
};

AXOwnWriteProbe expecting(const QString& value)
{
    return AXOwnWriteProbe{{AXOwnWriteExpectation{value}}};
}

class AXAttributionChainsTest : public fdn::testing::FakeClockTest
{
protected:
    AXAttributionChains chains{[this](qint32, AXObservedElementKey) { return readValue(); }, fdn::mainExecutor(),
                               [this](Kind kind, qint32 pid, const Bus& element, AXWriteAttribution attribution) {
        delivered.append({kind, pid, element, attribution});
                               }};

    QCoro::Task<std::optional<QString>> readValue()
    {
        ++reads;
        co_await clock.sleep(readDelay);
        co_return value;
    }
    void run() { fdn::testing::runUntilIdle(clock); }

    const Bus field{QStringLiteral(":1.4201"), QStringLiteral("/field")};
    const Bus other{QStringLiteral(":1.4202"), QStringLiteral("/other")};
    std::optional<QString> value;
    fdn::Duration readDelay = 0ms;
    int reads = 0;
    QList<Delivered> delivered;
};

TEST_F(AXAttributionChainsTest, aKnownAttributionOnAnIdleElementIsDeliveredAtOnceWithoutARead)
{
    chains.attributeAndDeliver(Kind::valueChanged, appPid, field, AXWriteAttribution::ownWrite);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].attribution, AXWriteAttribution::ownWrite);
    EXPECT_EQ(delivered[0].element, field);
    EXPECT_FALSE(chains.hasChain(AXObservedElementKey{field}));
    EXPECT_EQ(reads, 0);
}

TEST_F(AXAttributionChainsTest, eventsBehindAProbeWaitForItAndKeepTheirOrder)
{
    value = QStringLiteral("typed");
    readDelay = 50ms;
    chains.attributeAndDeliver(Kind::valueChanged, appPid, field, expecting(QStringLiteral("typed")));
    chains.attributeAndDeliver(Kind::selectedTextChanged, appPid, field, AXWriteAttribution::external);
    // Another element has no chain: its known event does not wait.
    chains.attributeAndDeliver(Kind::valueChanged, otherPid, other, AXWriteAttribution::external);
    run();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].element, other);
    EXPECT_TRUE(chains.hasChain(AXObservedElementKey{field}));

    clock.advance(50ms);
    run();
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered[1].kind, Kind::valueChanged);
    EXPECT_EQ(delivered[1].attribution, AXWriteAttribution::ownWrite);
    EXPECT_EQ(delivered[2].kind, Kind::selectedTextChanged);
    EXPECT_EQ(delivered[2].attribution, AXWriteAttribution::external);
    EXPECT_FALSE(chains.hasChain(AXObservedElementKey{field}));
    EXPECT_EQ(reads, 1);
}

TEST_F(AXAttributionChainsTest, aProbeJudgesTheValueItReads)
{
    struct Case
    {
        const char* name;
        std::optional<QString> value;
        AXWriteAttribution expected;
    };
    const Case cases[] = {
        {"the expected text", QStringLiteral("hello"), AXWriteAttribution::ownWrite},
        {"another text", QStringLiteral("hello world"), AXWriteAttribution::external},
        {"no value read", std::nullopt, AXWriteAttribution::external},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        value = c.value;
        chains.attributeAndDeliver(Kind::valueChanged, appPid, field, expecting(QStringLiteral("hello")));
        run();
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(delivered[0].attribution, c.expected);
    }
}

TEST_F(AXAttributionChainsTest, cancellingAProcessDropsOnlyItsQueuedEvents)
{
    readDelay = 50ms;
    chains.attributeAndDeliver(Kind::valueChanged, appPid, field, expecting(QStringLiteral("x")));
    chains.attributeAndDeliver(Kind::valueChanged, otherPid, other, expecting(QStringLiteral("x")));
    run();
    chains.cancel(appPid);
    EXPECT_FALSE(chains.hasChain(AXObservedElementKey{field}));
    EXPECT_TRUE(chains.hasChain(AXObservedElementKey{other}));
    clock.advance(50ms);
    run();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].pid, otherPid);
}

TEST_F(AXAttributionChainsTest, afterStopQueuedEventsAreDecidedButNotDelivered)
{
    readDelay = 50ms;
    chains.attributeAndDeliver(Kind::valueChanged, appPid, field, expecting(QStringLiteral("x")));
    run();
    chains.stop();
    clock.advance(50ms);
    run();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_FALSE(chains.hasChain(AXObservedElementKey{field}));
}

TEST_F(AXAttributionChainsTest, chainsDestroyedDuringAReadLeaveTheReadAlone)
{
    auto owned = std::make_unique<AXAttributionChains>(
        [this](qint32, AXObservedElementKey) { return readValue(); }, fdn::mainExecutor(),
        [this](Kind kind, qint32 pid, const Bus& element, AXWriteAttribution attribution) {
        delivered.append({kind, pid, element, attribution});
        });
    readDelay = 50ms;
    owned->attributeAndDeliver(Kind::valueChanged, appPid, field, expecting(QStringLiteral("x")));
    run();
    owned.reset();
    clock.advance(50ms);
    run();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(delivered.isEmpty());
}

} // namespace
} // namespace AccessibilityKit
