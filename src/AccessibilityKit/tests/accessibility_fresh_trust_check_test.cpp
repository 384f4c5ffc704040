#include "AccessibilityKit/accessibility_fresh_trust_check.h"
#include "AccessibilityKit/accessibility_trust_probes.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Accessibility/fake_child_process_launcher.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::FakeChildProcessLauncher;
using Reading = AccessibilityCapabilityReading;

class FreshTrustCheckTest : public fdn::testing::FakeClockTest
{
protected:
    QCoro::Task<std::optional<bool>> verdict(std::optional<QString> executable = QStringLiteral("/opt/vorela/vorela"))
    {
        return AccessibilityFreshTrustCheck::verdict(launcher, std::move(executable), 3s, clock, TrustLog(sink));
    }

    QStringList lines() const
    {
        QStringList texts;
        for (const auto& entry : sink->entries()) {
            EXPECT_EQ(entry.subsystem.toStdString(), "com.vorela.accessibilitykit");
            EXPECT_EQ(entry.category.toStdString(), "trust");
            EXPECT_EQ(entry.type, SystemLog::LogType::debug);
            texts.append(entry.text);
        }
        return texts;
    }

    std::shared_ptr<FakeChildProcessLauncher> launcher = std::make_shared<FakeChildProcessLauncher>();
    std::shared_ptr<SystemLog::FakeSystemLog> sink = std::make_shared<SystemLog::FakeSystemLog>();
};

TEST_F(FreshTrustCheckTest, theChildsEndBecomesTheVerdict)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeChildProcessLauncher::Child&)> end;
        std::optional<bool> verdict;
        const char* line;
    };
    const Case cases[] = {
        {"exit 0", [](auto& child) { child.exit(0); }, true, "freshTrust: verdict=trusted"},
        {"exit 1", [](auto& child) { child.exit(1); }, false, "freshTrust: verdict=untrusted"},
        {"exit 2", [](auto& child) { child.exit(2); }, std::nullopt, "freshTrust: no verdict status=Optional(2)"},
        {"signal", [](auto& child) { child.kill(9); }, std::nullopt, "freshTrust: no verdict status=nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        launcher->onLaunch = [&c](FakeChildProcessLauncher::Child& child) {
            child.start();
            c.end(child);
        };
        EXPECT_EQ(fdn::testing::runTask(verdict(), clock), c.verdict);
        EXPECT_EQ(lines(), QStringList{QString::fromLatin1(c.line)});
        EXPECT_EQ(launcher->children.last()->program.toStdString(), "/opt/vorela/vorela");
        EXPECT_EQ(launcher->children.last()->arguments, QStringList{QStringLiteral("--ax-fresh-trust-probe")});
        EXPECT_EQ(clock.sleeperCount(), 0u);
    }
}

TEST_F(FreshTrustCheckTest, aChildStillRunningAtTheTimeOutIsAskedToEndAndIgnoredAfterwards)
{
    launcher->onLaunch = [](FakeChildProcessLauncher::Child& child) { child.start(); };
    std::optional<std::optional<bool>> result;
    auto wait = [this, &result]() -> QCoro::Task<void> { result = co_await verdict(); };
    fdn::spawn(std::move(wait));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(launcher->children.size(), 1);
    auto child = launcher->children.first();
    clock.advance(3s - 1ms);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(child->terminateRequests, 0);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(child->terminateRequests, 1);
    // The terminated child ends later: nothing more happens.
    child->kill(15);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral("freshTrust: probe timed out"),
                           QStringLiteral("freshTrust: no verdict status=nil")}));
}

TEST_F(FreshTrustCheckTest, aChildThatCannotStartOrNoExecutableGivesNoVerdict)
{
    launcher->onLaunch = [](FakeChildProcessLauncher::Child& child) {
        child.failToStart(QStringLiteral("No such file"));
    };
    EXPECT_EQ(fdn::testing::runTask(verdict(), clock), std::nullopt);
    EXPECT_EQ(lines(),
              (QStringList{QStringLiteral("freshTrust: spawn failed No such file"),
                           QStringLiteral("freshTrust: no verdict status=nil")}));
    // No time-out was started.
    EXPECT_EQ(clock.sleeperCount(), 0u);

    sink->clear();
    EXPECT_EQ(fdn::testing::runTask(verdict(std::nullopt), clock), std::nullopt);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("freshTrust: no executable URL")});
    EXPECT_EQ(launcher->children.size(), 1);
}

TEST(AccessibilityFreshTrustCheck, onlyTheExactProbeArgumentStartsTheProbeMode)
{
    const char* program = "vorela";
    const char* longer = "--ax-fresh-trust-probe=1";
    const char* other = "--verbose";
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(longer), const_cast<char*>(other), nullptr};
    EXPECT_EQ(AccessibilityFreshTrustCheck::runProbeIfRequested(3, argv), std::nullopt);
    EXPECT_EQ(AccessibilityFreshTrustCheck::runProbeIfRequested(1, argv), std::nullopt);
}

TEST(AccessibilityFreshTrustCheck, theProbeModeAnswersTheCapabilityByItsExitStatus)
{
    EXPECT_EQ(AccessibilityFreshTrustCheck::exitStatus(Reading::granted), 0);
    EXPECT_EQ(AccessibilityFreshTrustCheck::exitStatus(Reading::revoked), 1);
    // Read as no verdict by the asking side, never as untrusted.
    EXPECT_EQ(AccessibilityFreshTrustCheck::exitStatus(Reading::unknown), 2);
}

TEST(AccessibilitySettingsURL, thereIsNoPaneToOpen)
{
    EXPECT_TRUE(AccessibilitySettingsURL::accessibilityPane().isEmpty());
}

class BusCapabilityTest : public fdn::testing::FakeClockTest
{
protected:
    Platform::Accessibility::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
};

TEST_F(BusCapabilityTest, theFlagAndTheRegistryRootDecide)
{
    namespace Status = Platform::Accessibility::Status;
    const auto root = bus.systemWideElement();
    struct Case
    {
        const char* name;
        std::optional<bool> enabled;
        std::optional<std::int32_t> role; // nothing: the registry hangs
        Reading reading;
    };
    const Case cases[] = {
        {"enabled, root answers", true, Status::success, Reading::granted},
        {"enabled, root without a role", true, Status::attributeUnsupported, Reading::granted},
        {"enabled, role without value", true, Status::noValue, Reading::granted},
        {"flag off", false, Status::success, Reading::revoked},
        {"enabled, no bus", true, Status::apiDisabled, Reading::revoked},
        {"flag unreadable, no bus", std::nullopt, Status::apiDisabled, Reading::revoked},
        {"flag unreadable, root answers", std::nullopt, Status::success, Reading::unknown},
        {"enabled, root gone", true, Status::invalidElement, Reading::unknown},
        {"enabled, registry hangs", true, std::nullopt, Reading::unknown},
    };
    bus.addApplication(1, root.busName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.setEnabled(c.enabled);
        bus.setHung(root.busName, !c.role);
        bus.setFailure(root, QStringLiteral("AXRole"), c.role.value_or(Status::success));
        if (c.role == Status::success)
            bus.setAttribute(root, QStringLiteral("AXRole"), QStringLiteral("AXApplication"));
        EXPECT_EQ(fdn::testing::runTask(readBusCapability(bus), clock), c.reading);
    }
    EXPECT_EQ(bus.requestTrustCount(), 0);
}

TEST(TrustProbeQueue, runsOneProbeAtATimeInSubmissionOrder)
{
    fdn::FakeClock clock;
    TrustProbeQueue queue(fdn::mainExecutor());
    std::vector<int> order;
    fdn::OneShot<Reading> first;
    auto slow = [&order, first]() -> QCoro::Task<Reading> {
        order.push_back(1);
        const std::optional<Reading> reading = co_await first.wait();
        order.push_back(2);
        co_return *reading;
    };
    auto quick = [&order]() -> QCoro::Task<Reading> {
        order.push_back(3);
        co_return Reading::revoked;
    };
    auto a = fdn::spawn([&queue, slow] { return queue.probeOffMain(slow); });
    auto b = fdn::spawn([&queue, quick] { return queue.probeOffMain(quick); });
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(order, std::vector<int>{1});
    // A cancelled caller still receives its reading.
    a.cancel();
    first.resolve(Reading::granted);
    auto readingOf = [](fdn::TaskHandle<Reading> task) -> QCoro::Task<Reading> {
        const Reading reading = co_await task.value();
        co_return reading;
    };
    EXPECT_EQ(fdn::testing::runTask(readingOf(a), clock), Reading::granted);
    EXPECT_EQ(fdn::testing::runTask(readingOf(b), clock), Reading::revoked);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace AccessibilityKit
