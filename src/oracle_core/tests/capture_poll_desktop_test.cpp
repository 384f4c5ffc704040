// Capture sessions over the real accessibility bus against the GTK3 text target: a session
// converges on the field and ends as the host or the application decides.
#include "oracle_core/capture_poll.h"
#include "oracle_core/tests/capture_poll_test_support.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace oracle_core::detail {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

using poll_testing::RecordingSink;

class CapturePollDesktopTest : public Bus::testing::DesktopTest
{
protected:
    std::shared_ptr<CaptureHandle> arm(qint32 pid, std::string prefix, std::string inserted, std::string suffix)
    {
        CaptureArmWitness witness;
        witness.prefix = std::move(prefix);
        witness.inserted = std::move(inserted);
        witness.suffix = std::move(suffix);
        witness.expectedPid = pid;
        CaptureHeader header;
        header.captureId = "desktop";
        return armSession(header, witness, 30'000, {}, sink, starter, std::int32_t(::getpid()));
    }

    // Turns the main loop until `done` or the time-out.
    template<typename F>
    bool waitFor(F done, std::chrono::milliseconds timeout)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeout.count()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }

    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, ElementAccess::messagingTimeout, 0.25F};
    std::shared_ptr<ElementAccess> access = std::make_shared<ElementAccess>(core, ElementAccess::Frontmost(),
                                                                            [] { return true; });
    PollStarter starter = pollThreadStarter(std::make_shared<ElementPollTicks>(access, std::int32_t(::getpid())));
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(CapturePollDesktopTest, ArmsOnTheWitnessedFieldAndEndsOnTheHostsFinalize)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target, {QStringLiteral("--text"), QStringLiteral("hello world")}));
    const auto handle = arm(qint32(target.processId()), "hello ", "world", "");
    ASSERT_TRUE(handle);
    // Armed once the first region has reached the live feed.
    ASSERT_TRUE(waitFor(
        [&] {
        std::lock_guard lock(sink->mutex);
        return !sink->live.empty();
        },
        5s));
    EXPECT_EQ(sink->live.front(), "world");
    captureFinalize(handle, FinalizeTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return sink->row().has_value(); }, 5s));
    const CaptureOutcome outcome = sink->row()->outcome;
    EXPECT_EQ(outcome.lifecycleState, LifecycleState::completedClean);
    EXPECT_EQ(outcome.lifecycleReason, "manual");
    EXPECT_EQ(outcome.afterLen, 5u);
    EXPECT_EQ(sink->row()->header.captureId, "desktop");
}

TEST_F(CapturePollDesktopTest, TheUsersCorrectionIsEmittedAsTheEditPair)
{
    TextTarget target;
    const std::optional<Bus::testing::FocusedTarget> started = startFocused(
        target, {QStringLiteral("--text"), QStringLiteral("I saw teh cat.")});
    ASSERT_TRUE(started);
    const auto handle = arm(qint32(target.processId()), "I saw ", "teh cat", ".");
    ASSERT_TRUE(handle);
    const auto liveHas = [&](const std::string& region) {
        std::lock_guard lock(sink->mutex);
        return std::find(sink->live.begin(), sink->live.end(), region) != sink->live.end();
    };
    ASSERT_TRUE(waitFor([&] { return liveHas("teh cat"); }, 5s));

    // The user's correction, written into the field as an editor would.
    const AX::AXElementRef field{{started->field.service, started->field.path.path()}, qint32(target.processId()), 0};
    const AX::AXResult<AX::AXSuccess> written = QCoro::waitFor(
        core.setValue(QStringLiteral("I saw the cat."), QString(AX::AXAttribute::value), field, 2s));
    ASSERT_FALSE(AX::failureOf(written));
    ASSERT_TRUE(waitFor([&] { return liveHas("the cat"); }, 5s));

    captureFinalize(handle, FinalizeTrigger::manual);
    ASSERT_TRUE(waitFor([&] { return sink->row().has_value(); }, 5s));
    const CaptureOutcome outcome = sink->row()->outcome;
    EXPECT_EQ(outcome.lifecycleState, LifecycleState::emitted);
    EXPECT_TRUE(outcome.edited);
    EXPECT_EQ(outcome.changeCount, 1u);
    EXPECT_TRUE(outcome.timeToFirstChangeMs);
    std::lock_guard lock(sink->mutex);
    EXPECT_EQ(sink->pairs, std::vector<std::string>{"the cat"});
}

TEST_F(CapturePollDesktopTest, AFieldThatNeverShowsTheWitnessIsNotArmed)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target, {QStringLiteral("--text"), QStringLiteral("something else")}));
    const auto handle = arm(qint32(target.processId()), "hello ", "world", "");
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return sink->row().has_value(); }, 6s));
    EXPECT_EQ(sink->row()->outcome.lifecycleState, LifecycleState::notArmed);
    EXPECT_EQ(sink->row()->outcome.lifecycleReason, "baseline_not_found");
}

TEST_F(CapturePollDesktopTest, AKilledApplicationEndsTheSessionAsAppQuit)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target, {QStringLiteral("--text"), QStringLiteral("bye now")}));
    const auto handle = arm(qint32(target.processId()), "", "bye now", "");
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor(
        [&] {
        std::lock_guard lock(sink->mutex);
        return !sink->live.empty();
        },
        5s));
    ASSERT_EQ(::kill(pid_t(target.processId()), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return sink->row().has_value(); }, 5s));
    EXPECT_EQ(sink->row()->outcome.lifecycleReason, "app_quit");
}

} // namespace
} // namespace oracle_core::detail
