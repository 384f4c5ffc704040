#include "AccessibilityKit/ax_element_core.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.10");
const QString hungBus = QStringLiteral(":1.11");
const AXElementRef editorField{{editorBus, QStringLiteral("/field")}, 100, 0};
const AXElementRef hungField{{hungBus, QStringLiteral("/field")}, 101, 0};

class AXElementCoreTest : public fdn::testing::FakeClockTest
{
protected:
    AXElementCoreTest()
    {
        bus.addApplication(100, editorBus);
        bus.addApplication(101, hungBus);
        bus.setHung(hungBus, true);
        bus.setAttribute(editorField.element, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        bus.setAttribute(editorField.element, QStringLiteral("AXIsEditable"), true);
        bus.setAttribute(editorField.element, QStringLiteral("AXNumberOfCharacters"), qint64(5));
        bus.setFailure(editorField.element, QStringLiteral("AXTitle"), Bus::Status::noValue);
        const QList<Bus::ElementHandle> children = {{editorBus, QStringLiteral("/a")},
                                                    {editorBus, QStringLiteral("/b")}};
        bus.setAttribute(editorField.element, QStringLiteral("AXChildren"), children);
        bus.setSettable(editorField.element, QStringLiteral("AXValue"), true);
        bus.setSettable(hungField.element, QStringLiteral("AXValue"), true);
    }

    template<typename T>
    using Call = fdn::TaskHandle<AXResult<T>>;

    template<typename F>
    auto start(F body)
    {
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    }
    template<typename T>
    static QCoro::Task<AXResult<T>> valueOf(Call<T> call)
    {
        co_return co_await call.value();
    }
    template<typename T>
    AXResult<T> resultOf(const Call<T>& call)
    {
        EXPECT_TRUE(call.isFinished());
        return fdn::testing::runTask(valueOf<T>(call), clock);
    }
    void advance(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    bool trusted = true;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }, 100ms};
};

QList<AXAttributeRequest> requests()
{
    return {{QStringLiteral("AXRole"), AXAttributeKind::string},
            {QStringLiteral("AXIsEditable"), AXAttributeKind::boolean},
            {QStringLiteral("AXNumberOfCharacters"), AXAttributeKind::string},
            {QStringLiteral("AXTitle"), AXAttributeKind::string}};
}

TEST_F(AXElementCoreTest, readsDecodedValuesAndFailuresInOneCall)
{
    auto body = [this]() { return core.values(requests(), editorField); };
    const auto call = start(std::move(body));
    fdn::testing::runUntilIdle(clock);
    const AXResult<AXAttributeValues> result = resultOf(call);
    ASSERT_FALSE(failureOf(result));
    const AXAttributeValues& values = std::get<AXAttributeValues>(result);
    EXPECT_EQ(values.string(QStringLiteral("AXRole")), QStringLiteral("AXTextField"));
    EXPECT_EQ(values.boolean(QStringLiteral("AXIsEditable")), true);
    // Present but not of the requested kind: neither a value nor a failure.
    EXPECT_FALSE(values.value(QStringLiteral("AXNumberOfCharacters")));
    EXPECT_FALSE(values.failure(QStringLiteral("AXNumberOfCharacters")));
    EXPECT_EQ(values.failure(QStringLiteral("AXTitle")), AXFailure(Kind::noValue));
    ASSERT_EQ(bus.calls().size(), 1);
    EXPECT_EQ(bus.calls()[0].operation.toStdString(), "copyMultipleAttributeValues");
    EXPECT_EQ(bus.calls()[0].timeout, 250ms);
}

TEST_F(AXElementCoreTest, refusesEverythingWhileNotTrusted)
{
    trusted = false;
    auto read = [this]() { return core.values(requests(), editorField); };
    auto write = [this]() { return core.setValue(QStringLiteral("x"), QStringLiteral("AXValue"), editorField); };
    auto kids = [this]() { return core.children(editorField); };
    const auto readCall = start(std::move(read));
    const auto writeCall = start(std::move(write));
    const auto kidsCall = start(std::move(kids));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*failureOf(resultOf(readCall)), AXFailure(Kind::notTrusted));
    EXPECT_EQ(*failureOf(resultOf(writeCall)), AXFailure(Kind::notTrusted));
    EXPECT_EQ(*failureOf(resultOf(kidsCall)), AXFailure(Kind::notTrusted));
    EXPECT_TRUE(bus.calls().isEmpty());
    EXPECT_EQ(lanes.laneState(editorBus), std::nullopt);
    EXPECT_EQ(core.nextGeneration(), 1u);
}

TEST_F(AXElementCoreTest, anEmptyReadAndAnUnwritableValueMakeNoCall)
{
    auto empty = [this]() { return core.values({}, editorField); };
    auto point = [this]() { return core.setValue(AXPoint{1, 2}, QStringLiteral("AXValue"), editorField); };
    const auto emptyCall = start(std::move(empty));
    const auto pointCall = start(std::move(point));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(std::get<AXAttributeValues>(resultOf(emptyCall)), AXAttributeValues());
    EXPECT_EQ(*failureOf(resultOf(pointCall)), AXFailure(Kind::illegalArgument));
    EXPECT_TRUE(bus.calls().isEmpty());
    EXPECT_EQ(core.nextGeneration(), 1u);
}

TEST_F(AXElementCoreTest, stampsAllChildrenOfOneReadWithOneGeneration)
{
    auto first = [this]() { return core.children(editorField); };
    auto second = [this]() { return core.children(editorField); };
    const auto firstCall = start(std::move(first));
    fdn::testing::runUntilIdle(clock);
    const auto secondCall = start(std::move(second));
    fdn::testing::runUntilIdle(clock);
    const auto a = std::get<QList<AXElementRef>>(resultOf(firstCall));
    const auto b = std::get<QList<AXElementRef>>(resultOf(secondCall));
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].generation, 1u);
    EXPECT_EQ(a[1].generation, 1u);
    EXPECT_EQ(a[0].pid, 100);
    EXPECT_EQ(b[0].generation, 2u);
    EXPECT_NE(a[0], b[0]);
    EXPECT_TRUE(a[0].isSameElement(b[0]));
}

TEST_F(AXElementCoreTest, findsApplicationElementsAndStampsForeignElementsWithTheirProcess)
{
    auto application = [this]() { return core.applicationElement(100); };
    auto unknown = [this]() { return core.applicationElement(999); };
    const auto applicationCall = start(std::move(application));
    const auto unknownCall = start(std::move(unknown));
    fdn::testing::runUntilIdle(clock);
    const auto found = std::get<AXElementRef>(resultOf(applicationCall));
    EXPECT_EQ(found.pid, 100);
    EXPECT_EQ(found.element.busName, editorBus);
    EXPECT_EQ(std::get<AXFailure>(resultOf(unknownCall)).kind(), Kind::invalidElement);

    const Bus::ElementHandle foreign{editorBus, QStringLiteral("/other")};
    const std::optional<AXElementRef> stamped = fdn::testing::runTask(core.reference(foreign), clock);
    ASSERT_TRUE(stamped.has_value());
    EXPECT_EQ(stamped->pid, 100);
    EXPECT_EQ(stamped->element, foreign);
    EXPECT_FALSE(
        fdn::testing::runTask(core.reference({QStringLiteral(":1.99"), QStringLiteral("/x")}), clock).has_value());

    trusted = false;
    EXPECT_FALSE(fdn::testing::runTask(core.reference(foreign), clock).has_value());
}

TEST_F(AXElementCoreTest, aHungApplicationTimesOutItsCallersOnlyAndNeverGetsALateWrite)
{
    auto hungRead = [this]() { return core.values(requests(), hungField); };
    auto hungWrite = [this]() { return core.setValue(QStringLiteral("x"), QStringLiteral("AXValue"), hungField); };
    auto otherRead = [this]() { return core.values(requests(), editorField); };
    const auto readCall = start(std::move(hungRead));
    const auto writeCall = start(std::move(hungWrite));
    const auto otherCall = start(std::move(otherRead));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(failureOf(resultOf(otherCall)));

    advance(100ms);
    EXPECT_EQ(*failureOf(resultOf(readCall)), AXFailure(Kind::timedOut));
    EXPECT_EQ(*failureOf(resultOf(writeCall)), AXFailure(Kind::timedOut));
    // The hung read ends at its messaging time-out; the write queued behind it is never made.
    advance(150ms);
    advance(250ms);
    int writes = 0;
    for (const auto& call : bus.calls())
        writes += call.operation == QStringLiteral("setAttributeValue") ? 1 : 0;
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(lanes.laneState(hungBus)->inFlight, 0);
}

TEST_F(AXElementCoreTest, aStartedWriteReturnsItsRealResultPastTheDeadline)
{
    bus.setLatency(editorBus, 150ms);
    auto write = [this]() { return core.setValue(QStringLiteral("new"), QStringLiteral("AXValue"), editorField); };
    const auto call = start(std::move(write));
    fdn::testing::runUntilIdle(clock);
    advance(100ms);
    EXPECT_FALSE(call.isFinished());
    advance(50ms);
    EXPECT_FALSE(failureOf(resultOf(call)));
    EXPECT_EQ(bus.writtenValue(editorField.element, QStringLiteral("AXValue")), Bus::RawValue(QStringLiteral("new")));
}

TEST_F(AXElementCoreTest, answersItsOwnProcessInProcessWithoutABusCall)
{
    const AXElementRef own{{QStringLiteral(":1.1"), QStringLiteral("/x")}, ownProcessIdentifier(), 0};
    auto read = [this, own]() { return core.values(requests(), own); };
    const auto call = start(std::move(read));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*failureOf(resultOf(call)), AXFailure(Kind::invalidElement));
    EXPECT_TRUE(bus.calls().isEmpty());
}

} // namespace
} // namespace AccessibilityKit
