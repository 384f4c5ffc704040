#include "AccessibilityKit/ax_own_write_ledger.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;

const AXObservedElementKey field{{QStringLiteral(":1.10"), QStringLiteral("/field")}};
const AXObservedElementKey otherField{{QStringLiteral(":1.10"), QStringLiteral("/other")}};

AXDeferredAttribution known(AXWriteAttribution attribution)
{
    return attribution;
}

AXDeferredAttribution probing(const QStringList& texts)
{
    AXOwnWriteProbe probe;
    for (const QString& text : texts)
        probe.expectations.append({text});
    return probe;
}

class AXOwnWriteLedgerTest : public fdn::testing::FakeClockTest
{
protected:
    // Lets freshly started timers begin their sleep.
    void settleTimers() { fdn::testing::runUntilIdle(clock); }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    AXOwnWriteToken begin(const AXObservedElementKey& key, std::optional<QString> expectation,
                          fdn::Duration grace = AXOwnWriteLedger::defaultGrace)
    {
        const AXOwnWriteToken token = ledger.begin(key, std::move(expectation), grace);
        settleTimers();
        return token;
    }
    void settle(const AXOwnWriteToken& token)
    {
        ledger.settle(token);
        settleTimers();
    }

    AXOwnWriteLedger ledger{clock};
};

TEST_F(AXOwnWriteLedgerTest, anElementWithoutWritesChangesExternally)
{
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.openWriteCount(), 0);
    EXPECT_EQ(ledger.settledWriteCount(), 0);
}

TEST_F(AXOwnWriteLedgerTest, anOpenWriteWithoutExpectationOwnsEveryChangeUntilItsGraceEnds)
{
    begin(field, std::nullopt);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::ownWrite));
    EXPECT_EQ(ledger.attribution(otherField), known(AXWriteAttribution::external));
    advance(749ms);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::ownWrite));
    advance(1ms);
    // Expired unsettled: nothing of it remains.
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.openWriteCount(), 0);
    EXPECT_EQ(ledger.settledWriteCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(AXOwnWriteLedgerTest, anOpenWriteWithoutExpectationWinsOverExpectedTexts)
{
    begin(field, QStringLiteral("hello"));
    begin(field, std::nullopt);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::ownWrite));
}

TEST_F(AXOwnWriteLedgerTest, openExpectationsComeBeforeSettledOnesInOrder)
{
    const AXOwnWriteToken first = begin(field, QStringLiteral("one"));
    const AXOwnWriteToken second = begin(field, QStringLiteral("two"));
    const AXOwnWriteToken third = begin(field, QStringLiteral("three"));
    EXPECT_EQ(second.generation, first.generation + 1);
    EXPECT_EQ(third.generation, second.generation + 1);
    EXPECT_EQ(ledger.attribution(field),
              probing({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // Settled in another order than begun: settled writes are listed in settlement order.
    settle(third);
    settle(first);
    EXPECT_EQ(ledger.attribution(field),
              probing({QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("one")}));
    settle(second);
    EXPECT_EQ(ledger.attribution(field),
              probing({QStringLiteral("three"), QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(ledger.openWriteCount(), 0);
    EXPECT_EQ(ledger.settledWriteCount(), 3);
}

TEST_F(AXOwnWriteLedgerTest, aSettledWriteCountsForOneMoreGraceFromItsSettlement)
{
    const AXOwnWriteToken token = begin(field, QStringLiteral("done"), 1s);
    advance(600ms);
    settle(token);
    // Past the first grace period: the settled write has its own.
    advance(900ms);
    EXPECT_EQ(ledger.attribution(field), probing({QStringLiteral("done")}));
    advance(100ms);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.settledWriteCount(), 0);
}

TEST_F(AXOwnWriteLedgerTest, settlingAWriteWithoutExpectationForgetsItAtOnce)
{
    const AXOwnWriteToken token = begin(field, std::nullopt);
    settle(token);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.openWriteCount() + ledger.settledWriteCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(AXOwnWriteLedgerTest, settlingAfterTheGraceExpiredDoesNothing)
{
    const AXOwnWriteToken token = begin(field, QStringLiteral("late"));
    advance(750ms);
    settle(token);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.settledWriteCount(), 0);
}

TEST_F(AXOwnWriteLedgerTest, expectationsChangeOnlyWhileTheWriteIsOpen)
{
    const AXOwnWriteToken token = begin(field, std::nullopt);
    ledger.updateExpectation(QStringLiteral("first"), token);
    EXPECT_EQ(ledger.attribution(field), probing({QStringLiteral("first")}));
    ledger.updateExpectation(QStringLiteral("second"), token);
    settle(token);
    ledger.updateExpectation(QStringLiteral("third"), token);
    EXPECT_EQ(ledger.attribution(field), probing({QStringLiteral("second")}));
    // A token of another element changes nothing here.
    ledger.updateExpectation(QStringLiteral("x"), AXOwnWriteToken{token.id, otherField, token.generation});
    EXPECT_EQ(ledger.attribution(otherField), known(AXWriteAttribution::external));
}

TEST_F(AXOwnWriteLedgerTest, aSecondSettleLeavesTheSettledWritesExpiryRunning)
{
    const AXOwnWriteToken token = begin(field, QStringLiteral("text"));
    settle(token);
    settle(token);
    EXPECT_EQ(ledger.attribution(field), probing({QStringLiteral("text")}));
    advance(750ms);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.settledWriteCount(), 0);
}

TEST_F(AXOwnWriteLedgerTest, gracePeriodsCountTimeTheMachineSlept)
{
    begin(field, std::nullopt, 5s);
    advance(1s);
    clock.simulateSystemSleep(10s);
    // The next wake of the timer sees the grace period has passed.
    advance(1s);
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
}

TEST_F(AXOwnWriteLedgerTest, discardForgetsOneElementAndStopsItsTimers)
{
    const AXOwnWriteToken settled = begin(field, QStringLiteral("a"));
    settle(settled);
    begin(field, QStringLiteral("b"));
    begin(otherField, QStringLiteral("c"));
    EXPECT_EQ(clock.sleeperCount(), 3u);
    ledger.discard(field);
    settleTimers();
    EXPECT_EQ(ledger.attribution(field), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.attribution(otherField), probing({QStringLiteral("c")}));
    EXPECT_EQ(clock.sleeperCount(), 1u);
    ledger.removeAll();
    settleTimers();
    EXPECT_EQ(ledger.attribution(otherField), known(AXWriteAttribution::external));
    EXPECT_EQ(ledger.openWriteCount() + ledger.settledWriteCount(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    // Generations go on after removeAll.
    EXPECT_EQ(begin(field, std::nullopt).generation, 4u);
}

TEST_F(AXOwnWriteLedgerTest, aLedgerGoneLeavesNoTimerBehind)
{
    {
        AXOwnWriteLedger shortLived{clock};
        shortLived.begin(field, QStringLiteral("a"), 1s);
        settleTimers();
        EXPECT_EQ(clock.sleeperCount(), 1u);
    }
    settleTimers();
    EXPECT_EQ(clock.sleeperCount(), 0u);
    advance(2s);
}

TEST(AXOwnWriteProbe, judgesTheCurrentValueAgainstEveryExpectation)
{
    const AXOwnWriteProbe probe{{{QStringLiteral("first")}, {QStringLiteral("second")}}};
    EXPECT_EQ(probe.judge(std::nullopt), AXWriteAttribution::external);
    EXPECT_EQ(probe.judge(QStringLiteral("second")), AXWriteAttribution::ownWrite);
    EXPECT_EQ(probe.judge(QStringLiteral("first")), AXWriteAttribution::ownWrite);
    EXPECT_EQ(probe.judge(QStringLiteral("Second")), AXWriteAttribution::external);
    EXPECT_EQ(probe.judge(QString()), AXWriteAttribution::external);
    EXPECT_EQ(AXOwnWriteProbe{{{QString()}}}.judge(QString()), AXWriteAttribution::ownWrite);
}

class ObservedValueReaderTest : public fdn::testing::FakeClockTest
{
protected:
    ObservedValueReaderTest()
    {
        bus.addApplication(100, editor);
        bus.setAttribute(text.element, QStringLiteral("AXValue"), QStringLiteral("typed"));
        bus.setAttribute(check.element, QStringLiteral("AXValue"), true);
        bus.setFailure(missing.element, QStringLiteral("AXValue"), Bus::Status::noValue);
    }

    fdn::TaskHandle<std::optional<QString>> read(qint32 pid, AXObservedElementKey key)
    {
        auto body = [this, pid, key]() { return reader(pid, key); };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    }
    std::optional<QString> resultOf(const fdn::TaskHandle<std::optional<QString>>& call)
    {
        EXPECT_TRUE(call.isFinished());
        auto body = [call]() -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> value = co_await call.value();
            co_return value;
        };
        return fdn::testing::runTask(body(), clock);
    }

    const QString editor = QStringLiteral(":1.10");
    const AXObservedElementKey text{{editor, QStringLiteral("/text")}};
    const AXObservedElementKey check{{editor, QStringLiteral("/check")}};
    const AXObservedElementKey missing{{editor, QStringLiteral("/missing")}};
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXObservedValueReader reader = makeObservedValueReader(bus, lanes);
};

TEST_F(ObservedValueReaderTest, answersTheTextValueAndNothingElse)
{
    const auto textCall = read(100, text);
    const auto checkCall = read(100, check);
    const auto missingCall = read(100, missing);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(resultOf(textCall), QStringLiteral("typed"));
    EXPECT_EQ(resultOf(checkCall), std::nullopt);
    EXPECT_EQ(resultOf(missingCall), std::nullopt);
    ASSERT_EQ(bus.calls().size(), 3);
    EXPECT_EQ(bus.calls()[0].operation.toStdString(), "copyAttributeValue");
    EXPECT_EQ(bus.calls()[0].name.toStdString(), "AXValue");
    EXPECT_EQ(bus.calls()[0].timeout, 500ms);
}

TEST_F(ObservedValueReaderTest, aSlowApplicationCostsTheBudgetAndAnswersNothing)
{
    bus.setLatency(editor, 400ms);
    const auto call = read(100, text);
    fdn::testing::runUntilIdle(clock);
    clock.advance(299ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(call.isFinished());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(resultOf(call), std::nullopt);
    clock.advance(200ms);
    fdn::testing::runUntilIdle(clock);
}

TEST_F(ObservedValueReaderTest, ourOwnProcessIsNotCalledOverTheBus)
{
    const auto call = read(ownProcessIdentifier(), text);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(resultOf(call), std::nullopt);
    EXPECT_TRUE(bus.calls().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
