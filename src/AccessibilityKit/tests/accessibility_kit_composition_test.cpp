#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/tests/ax_lifecycle_test_source.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using testing::FakeLifecycleSource;
namespace Bus = Platform::Accessibility;

class CountingWake final : public AXWakeRequesting
{
public:
    QCoro::Task<AXWakeReport> requestWake(qint32 pid, std::optional<QString>, AXWakeContext) override
    {
        ++requests;
        AXWakeReport report;
        report.pid = pid;
        co_return report;
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
    int requests = 0;
};

class CompositionTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void TearDown() override
    {
        composition.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::unique_ptr<AccessibilityKitComposition> make(bool trusted)
    {
        AccessibilityKitComposition::Parts parts;
        parts.access = &access;
        auto source = std::make_unique<FakeLifecycleSource>();
        lifecycle = source.get();
        parts.lifecycleSource = std::move(source);
        parts.observation.makeObserver =
            [this](qint32 pid, std::optional<QString>) -> QCoro::Task<std::shared_ptr<AXObservedApplication>> {
            observersAsked.push_back(pid);
            co_return std::shared_ptr<AXObservedApplication>();
        };
        parts.observation.focusReader = [](AXFocusReadRequest) -> QCoro::Task<AXFocusReadOutcome> {
            co_return AXFocusReadOutcome::unreadable(AXFailure(AXFailure::Kind::cannotComplete));
        };
        parts.makeTrust = [this, trusted]() -> std::shared_ptr<AccessibilityTrust> {
            AccessibilityTrustDependencies d;
            d.isTrustedProbe = [trusted] { return trusted; };
            d.now = [] { return 0.0; };
            d.capabilityProbe = []() -> QCoro::Task<AccessibilityCapabilityReading> {
                co_return AccessibilityCapabilityReading::unknown;
            };
            d.freshTrustVerdict = []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; };
            d.promptForTrust = [] {};
            d.openSettings = [] {};
            d.probeQueue = std::make_shared<TrustProbeQueue>(fdn::mainExecutor());
            d.log = TrustLog(log);
            d.state = trustState;
            auto monitor = std::make_shared<AccessibilityTrustMonitor>(std::move(d), AccessibilityTrustTimings{});
            this->monitor = monitor.get();
            monitorLife = monitor;
            return monitor;
        };
        parts.wake = wake;
        parts.makeWriter = [this](AXWriterSettings settings) {
            auto writer = std::make_shared<UnavailableAXTextWriter>(std::move(settings));
            writers.push_back(writer.get());
            return writer;
        };
        parts.makeTreeSession = [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
            return std::make_shared<PendingAppTreeSession>(std::move(session));
        };
        parts.frontmostApplication = [this] { return frontmost; };
        parts.ownProcessFocus = [] { return DictationOwnProcessFocus{}; };
        parts.isSecureInputActive = [] { return false; };
        parts.profileForBundleId = [](std::optional<QString> bundleId) {
            return AXAppProfileRegistry::profile(bundleId);
        };
        parts.endPlatformWork = [this] { ++platformWorkEnded; };
        return std::make_unique<AccessibilityKitComposition>(std::move(parts));
    }

    QStringList logLines() const
    {
        QStringList texts;
        for (const auto& entry : log->entries())
            texts.append(entry.text);
        return texts;
    }

    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    AXProcessAccess access{std::make_shared<Bus::FakeAccessibilityBus>(busThread.executor()), nullptr,
                           fdn::mainExecutor(), fdn::SystemClock::instance(),
                           std::make_shared<AccessibilityKit::AccessibilityTrustState>(true)};
    std::shared_ptr<SystemLog::FakeSystemLog> log = std::make_shared<SystemLog::FakeSystemLog>();
    std::shared_ptr<CountingWake> wake = std::make_shared<CountingWake>();
    std::shared_ptr<AccessibilityTrustState> trustState = std::make_shared<AccessibilityTrustState>();
    FakeLifecycleSource* lifecycle = nullptr;
    AccessibilityTrustMonitor* monitor = nullptr;
    std::weak_ptr<AccessibilityTrustMonitor> monitorLife;
    int platformWorkEnded = 0;
    std::vector<UnavailableAXTextWriter*> writers;
    std::vector<qint32> observersAsked;
    std::optional<AXFrontmostApplication> frontmost;
    std::unique_ptr<AccessibilityKitComposition> composition;
};

TEST_F(CompositionTest, sharesTheProcessWideCoreAndImmediateAccessAndSeedsTheTrustFlag)
{
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        log->clear();
        trustState->setGranted(!trusted);
        composition = make(trusted);
        EXPECT_EQ(&composition->elements(), &access.elements());
        EXPECT_EQ(&composition->immediate(), &access.immediate());
        EXPECT_EQ(&composition->wake(), wake.get());
        EXPECT_EQ(composition->trustMonitor(), monitor);
        EXPECT_EQ(composition->trust()->accessGranted(), trusted);
        EXPECT_EQ(trustState->isGranted(), trusted);
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_EQ(logLines().first(),
                  trusted ? QStringLiteral("init granted=true") : QStringLiteral("init granted=false"));
        AccessibilityTrustMonitor::Tasks expected;
        expected.regrantWatch = !trusted;
        expected.trustAudit = trusted;
        EXPECT_EQ(monitor->tasks(), expected);
        composition.reset();
    }
}

TEST_F(CompositionTest, theTwoWritersDifferOnlyInRestoringTheClipboard)
{
    composition = make(true);
    ASSERT_EQ(writers.size(), 2U);
    EXPECT_EQ(&composition->writer(), writers[0]);
    EXPECT_EQ(&composition->transcriptRetainingWriter(), writers[1]);
    EXPECT_TRUE(composition->writer().restoresClipboard());
    EXPECT_FALSE(composition->transcriptRetainingWriter().restoresClipboard());
    for (UnavailableAXTextWriter* writer : writers) {
        const AXWriterSettings& settings = writer->settings();
        EXPECT_EQ(settings.observation, static_cast<AXWriteObserving*>(&composition->observation()));
        EXPECT_EQ(settings.lanes, &access.lanes());
        EXPECT_EQ(settings.clipboardCommitTimeout, 100ms);
        EXPECT_TRUE(settings.isTrusted());
        EXPECT_EQ(settings.frontmostProcessIdentifier(), std::nullopt);
    }
    frontmost = AXFrontmostApplication{77, QStringLiteral("org.example.Editor")};
    EXPECT_EQ(writers[0]->settings().frontmostProcessIdentifier(), 77);
    EXPECT_EQ(writers[1]->settings().frontmostBundleId(), QStringLiteral("org.example.Editor"));
}

TEST_F(CompositionTest, dictationServicesAreMadeOnceOverTheCompositionsWriters)
{
    composition = make(true);
    DictationAXServices& first = composition->dictationServices();
    EXPECT_EQ(&composition->dictationServices(), &first);
    auto* live = dynamic_cast<LiveDictationAXServices*>(&first);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->parts().writer.get(), &composition->writer());
    EXPECT_EQ(live->parts().transcriptRetainingWriter.get(), &composition->transcriptRetainingWriter());
    EXPECT_EQ(live->parts().trust, composition->trust());

    // Without a frontmost application the services say so, through the composition's parts.
    const DictationAXFocusState state = fdn::testing::runTask(first.focusState(), clock);
    EXPECT_EQ(state, DictationAXFocusState{});
    const AXWriteReceipt receipt = fdn::testing::runTask(
        first.insert(QStringLiteral("hi"), AXWriteFallback::abortAndReport, true), clock);
    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(AXWriteFailureReason::writeCancelled));
    EXPECT_EQ(wake->requests, 0);
}

TEST_F(CompositionTest, fieldValueOfAnElementGoesThroughTheDictationServices)
{
    composition = make(false);
    const AXElementRef element{Bus::ElementHandle{QStringLiteral(":1.9"), QStringLiteral("/f")}, 9, 1};
    const DictationAXFieldValue value = fdn::testing::runTask(composition->fieldValue(element), clock);
    EXPECT_EQ(value.unavailability(), DictationAXFieldValueUnavailability::accessibilityNotTrusted);
    EXPECT_NE(dynamic_cast<LiveDictationAXServices*>(&composition->dictationServices()), nullptr);
}

TEST_F(CompositionTest, startFeedsTheCenterAndSeedsTheFrontmostApplicationUntilStopped)
{
    composition = make(true);
    EXPECT_EQ(lifecycle->starts, 0);
    composition->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(lifecycle->starts, 1);
    EXPECT_TRUE(observersAsked.empty());

    frontmost = AXFrontmostApplication{77, QStringLiteral("org.example.Editor")};
    composition->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(lifecycle->starts, 2);
    EXPECT_EQ(observersAsked, std::vector<qint32>{77});

    fdn::testing::runTask(composition->shutdown(), clock);
    EXPECT_TRUE(composition->observation().isStopped());
    EXPECT_EQ(lifecycle->stops, 1);
    composition->start();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(lifecycle->starts, 2);
    EXPECT_EQ(observersAsked.size(), 1U);
}

TEST_F(CompositionTest, shutdownEndsTheMonitorWhileItsTrustKeepsAnswering)
{
    composition = make(true);
    fdn::AsyncStream<bool> before = composition->trust()->trustUpdates();
    fdn::testing::runTask(composition->shutdown(), clock);
    EXPECT_EQ(platformWorkEnded, 1);
    EXPECT_TRUE(monitorLife.expired());
    EXPECT_EQ(composition->trustMonitor(), nullptr);
    EXPECT_TRUE(composition->trust()->accessGranted());
    composition->trust()->recheck();
    fdn::AsyncStream<bool> after = composition->trust()->trustUpdates();
    auto drain = [&after]() -> QCoro::Task<std::vector<bool>> {
        std::vector<bool> values;
        while (true) {
            const std::optional<bool> value = co_await after.next();
            if (!value)
                break;
            values.push_back(*value);
        }
        co_return values;
    };
    EXPECT_EQ(fdn::testing::runTask(drain(), clock), std::vector<bool>{true});
    auto* live = dynamic_cast<LiveDictationAXServices*>(&composition->dictationServices());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(fdn::testing::runTask(live->isAccessibilityTrusted(), clock));
}

TEST_F(CompositionTest, treeSessionsAreNewEachTimeAndNotStarted)
{
    composition = make(true);
    const AXTreeSessionPolicy policy{50ms, 1s, 5s, 10s, 200};
    const std::shared_ptr<AppTreeSession> first = composition->makeTreeSession(77, policy);
    const std::shared_ptr<AppTreeSession> second = composition->makeTreeSession(77, policy);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    const auto* pending = dynamic_cast<PendingAppTreeSession*>(first.get());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->pid(), 77);
    EXPECT_EQ(pending->policy(), policy);
    EXPECT_EQ(pending->parts().core, &access.elements());
    EXPECT_EQ(pending->parts().walker.core, &access.elements());
    EXPECT_EQ(pending->parts().walker.childLimit, 200);
    EXPECT_EQ(pending->parts().observation, static_cast<AXSessionObservationSource*>(&composition->observation()));
}

TEST(ProcessAccessTest, systemAccessAloneBuildsNoCompositionAndOutlivesItsBus)
{
    fdn::FakeClock clock;
    const std::unique_ptr<AXProcessAccess> access = AXProcessAccess::makeSystem();
    AXImmediateElementAccess& immediate = access->immediate();
    EXPECT_EQ(immediate.collectiveDeadline(), std::nullopt);
    const QStringList pending = fdn::ShutdownSequence::process().pendingSteps();
    EXPECT_TRUE(pending.contains(QStringLiteral("AccessibilityBus")));
    EXPECT_FALSE(pending.contains(QStringLiteral("AccessibilityKitComposition")));

    // The shutdown sequence ends the bus and its thread; the access outlives it and answers nothing.
    fdn::testing::runTask(fdn::ShutdownSequence::process().run(), clock);
    EXPECT_EQ(immediate.applicationElement(ownProcessIdentifier() + 1), std::nullopt);
    const AXElementRef root{access->bus().systemWideElement(), 0, 1};
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXRole"), root), std::nullopt);
}

} // namespace
} // namespace AccessibilityKit
