#include "AccessibilityKit/ax_coalesced_value_reader.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Outcome = AXValueSnapshotOutcome;

const QString editorBus = QStringLiteral(":1.10");
const AXElementRef field{{editorBus, QStringLiteral("/field")}, 100, 0};
const QString value = QStringLiteral("AXValue");

class AXCoalescedValueReaderTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        // Reads left waiting on the clock end with their test, not as leaks or in the next one.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(2));
        fdn::testing::runUntilIdle(clock);
    }

    AXCoalescedValueReaderTest() { bus.addApplication(100, editorBus); }

    // Answers are collected in the order they arrive.
    AXCoalescedValueReader::Completion recordAs(const QString& name)
    {
        return [this, name](Outcome outcome) { answers.append({name, outcome}); };
    }
    std::optional<Outcome> answerOf(const QString& name) const
    {
        for (const auto& [asked, outcome] : answers) {
            if (asked == name)
                return outcome;
        }
        return std::nullopt;
    }

    // A read the test finishes by hand, one per question read.
    QCoro::Task<std::optional<QString>> gatedRead(AXElementRef, QString attribute)
    {
        fdn::OneShot<std::optional<QString>> gate;
        gates.append(gate);
        readAttributes.append(attribute);
        const std::optional<std::optional<QString>> answered = co_await gate.wait();
        co_return answered.value_or(std::nullopt);
    }
    AXCoalescedValueReader::ReadValueOverride gated()
    {
        return [this](AXElementRef element, QString attribute) { return gatedRead(element, attribute); };
    }

    bool trusted = true;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }};
    QList<std::pair<QString, Outcome>> answers;
    QList<fdn::OneShot<std::optional<QString>>> gates;
    QStringList readAttributes;
};

TEST_F(AXCoalescedValueReaderTest, judgesOneReadOfTheAttribute)
{
    struct Case
    {
        const char* name;
        std::function<void(Bus::FakeAccessibilityBus&)> script;
        QString expected;
        Outcome outcome;
    };
    // "é" precomposed in the field, decomposed in the expectation: the same text.
    const QString precomposed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    const QList<Case> cases =
        {
            {"equal", [](auto& b) { b.setAttribute(field.element, value, QStringLiteral("Hello")); },
             QStringLiteral("Hello"), Outcome::unchanged},
            {"different", [](auto& b) { b.setAttribute(field.element, value, QStringLiteral("Hello!")); },
             QStringLiteral("Hello"), Outcome::changed},
            {"whitespace counts", [](auto& b) { b.setAttribute(field.element, value, QStringLiteral("Hello ")); },
             QStringLiteral("Hello"), Outcome::changed},
            {"canonically equal", [&](auto& b) { b.setAttribute(field.element, value, precomposed); }, decomposed,
             Outcome::unchanged},
            {"no value", [](auto& b) { b.setFailure(field.element, value, Bus::Status::noValue); },
             QStringLiteral("Hello"), Outcome::unreadable},
            {"not text", [](auto& b) { b.setAttribute(field.element, value, qint64(5)); }, QStringLiteral("5"),
             Outcome::unreadable},
            {"hung",
             [](auto& b) {
        b.setAttribute(field.element, value, QStringLiteral("Hello"));
        b.setHung(editorBus, true);
             },
             QStringLiteral("Hello"), Outcome::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus::FakeAccessibilityBus caseBus{fdn::mainExecutor(), clock};
        caseBus.addApplication(100, editorBus);
        c.script(caseBus);
        AXLaneRegistry caseLanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
        AXElementCore caseCore{caseBus, caseLanes, [] { return true; }};
        AXCoalescedValueReader reader(caseCore);
        const Outcome outcome = fdn::testing::runTask(reader.matchesSnapshot(c.expected, value, field), clock);
        EXPECT_EQ(outcome, c.outcome);
        ASSERT_EQ(caseBus.calls().size(), 1);
        EXPECT_EQ(caseBus.calls()[0].name, value);
    }
}

TEST_F(AXCoalescedValueReaderTest, aReadWaitsNoLongerThanItsBudget)
{
    bus.setAttribute(field.element, value, QStringLiteral("Hello"));
    bus.setHung(editorBus, true);
    AXCoalescedValueReader reader(core, 40ms);
    reader.matchesSnapshot(QStringLiteral("Hello"), value, field, recordAs(QStringLiteral("a")));
    fdn::testing::runUntilIdle(clock);
    clock.advance(39ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(answers.isEmpty());
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(answerOf(QStringLiteral("a")), Outcome::unreadable);
}

TEST_F(AXCoalescedValueReaderTest, onlyTheNewestWaitingQuestionIsRead)
{
    struct Case
    {
        const char* name;
        std::optional<QString> firstValue;
        Outcome first;
    };
    // A matching value is reported only to the newest question; other verdicts stand.
    const QList<Case> cases = {
        {"first matches", QStringLiteral("A"), Outcome::superseded},
        {"first changed", QStringLiteral("other"), Outcome::changed},
        {"first unreadable", std::nullopt, Outcome::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        gates.clear();
        readAttributes.clear();
        AXCoalescedValueReader reader(core, AXCoalescedValueReader::defaultBudget, gated());
        reader.matchesSnapshot(QStringLiteral("A"), QStringLiteral("first"), field, recordAs(QStringLiteral("a")));
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(gates.size(), 1);
        reader.matchesSnapshot(QStringLiteral("B"), QStringLiteral("second"), field, recordAs(QStringLiteral("b")));
        EXPECT_TRUE(answers.isEmpty());
        reader.matchesSnapshot(QStringLiteral("C"), QStringLiteral("third"), field, recordAs(QStringLiteral("c")));
        // Pushed out on the asking thread, at once.
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answerOf(QStringLiteral("b")), Outcome::superseded);

        gates[0].resolve(c.firstValue);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(answerOf(QStringLiteral("a")), c.first);
        ASSERT_EQ(gates.size(), 2);
        gates[1].resolve(QStringLiteral("C"));
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(answerOf(QStringLiteral("c")), Outcome::unchanged);
        EXPECT_EQ(readAttributes, QStringList({QStringLiteral("first"), QStringLiteral("third")}));
        EXPECT_EQ(answers.size(), 3);
        EXPECT_TRUE(bus.calls().isEmpty());
    }
}

TEST_F(AXCoalescedValueReaderTest, invalidatingSupersedesEverythingAskedBefore)
{
    AXCoalescedValueReader reader(core, AXCoalescedValueReader::defaultBudget, gated());
    reader.matchesSnapshot(QStringLiteral("A"), value, field, recordAs(QStringLiteral("a")));
    fdn::testing::runUntilIdle(clock);
    reader.matchesSnapshot(QStringLiteral("B"), value, field, recordAs(QStringLiteral("b")));
    reader.invalidate();
    EXPECT_EQ(answerOf(QStringLiteral("b")), Outcome::superseded);
    EXPECT_FALSE(answerOf(QStringLiteral("a")));

    // The running read is not interrupted; whatever it finds no longer counts.
    gates[0].resolve(QStringLiteral("different"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(answerOf(QStringLiteral("a")), Outcome::superseded);

    // A question asked afterwards is read normally, on a new task.
    reader.matchesSnapshot(QStringLiteral("D"), value, field, recordAs(QStringLiteral("d")));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(gates.size(), 2);
    gates[1].resolve(QStringLiteral("D"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(answerOf(QStringLiteral("d")), Outcome::unchanged);
}

TEST_F(AXCoalescedValueReaderTest, anOverrideReplacesTheAccessibilityRead)
{
    bus.setAttribute(field.element, value, QStringLiteral("Hello"));
    auto nothing = [](AXElementRef, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    AXCoalescedValueReader reader(core, AXCoalescedValueReader::defaultBudget, nothing);
    EXPECT_EQ(fdn::testing::runTask(reader.matchesSnapshot(QStringLiteral("Hello"), value, field), clock),
              Outcome::unreadable);
    EXPECT_TRUE(bus.calls().isEmpty());
}

TEST_F(AXCoalescedValueReaderTest, aReleasedReaderStillAnswersItsRunningRead)
{
    auto reader = std::make_unique<AXCoalescedValueReader>(core, AXCoalescedValueReader::defaultBudget, gated());
    reader->matchesSnapshot(QStringLiteral("A"), value, field, recordAs(QStringLiteral("a")));
    fdn::testing::runUntilIdle(clock);
    reader.reset();
    gates[0].resolve(QStringLiteral("A"));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(answerOf(QStringLiteral("a")), Outcome::unchanged);
}

} // namespace
} // namespace AccessibilityKit
