// The route of each dictation and how it is frozen, what a change of route does to the pipeline
// that served the previous dictation, the reset on a change of user, and the merged streams. The
// legacy pipeline is the real one over a hand-fed field; the v2 pipeline is the recording double.
#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"

#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Dictation/EditCapture/Legacy/tests/legacy_test_support.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using testing::drain;

constexpr std::int32_t targetPid = 4242;
// Read when used: the flag catalogue is another file's static, not yet made when this file's are.
QString enabledKey()
{
    return RemoteFeatures::dictationCaptureV2Enabled.key;
}

QString windowKey()
{
    return RemoteFeatures::dictationCaptureV2WindowSeconds.key;
}

class DictationEditCaptureServiceTest : public fdn::testing::FakeClockTest
{
protected:
    DictationEditCaptureServiceTest() { make(); }

    // A new front service over a new legacy pipeline and a new v2 double.
    void make()
    {
        observers.clear();
        v2 = std::make_shared<FakeEditCaptureService>();
        LegacyEditCaptureService::Dependencies dependencies;
        dependencies.fieldValueReader = [this]() -> QCoro::Task<AccessibilityKit::DictationAXFieldValue> {
            co_return AccessibilityKit::DictationAXFieldValue::value(fieldText);
        };
        dependencies.frontmostIsOwnProcessProvider = [] { return false; };
        dependencies.fieldObserverFactory = [this](std::int32_t) -> std::shared_ptr<DictationFieldObserving> {
            observers.push_back(std::make_shared<testing::HandFedFieldObserver>());
            return observers.back();
        };
        dependencies.frontmostPidProvider = [] { return std::optional<std::int32_t>(targetPid); };
        dependencies.focusedFieldResolver = []() -> QCoro::Task<std::optional<DictationEditCaptureResolvedField>> {
            co_return std::nullopt;
        };
        dependencies.observability = events.observability;
        dependencies.logger = log.logger;
        legacy = LegacyEditCaptureService::create(std::move(dependencies));
        service = DictationEditCaptureService::create(std::make_shared<RemoteFeatures>(flags), legacy, v2);
    }

    void useV2(bool enabled) { flags->setRemoteValue(enabledKey(), enabled); }
    // How many times the v2 double was asked to do `operation`.
    long count(const char* operation) const
    {
        return std::count(v2->operations.begin(), v2->operations.end(), QString::fromLatin1(operation));
    }
    // Arms the legacy pipeline for `session` as the stop path does, and edits the field once.
    void armLegacyAndEdit(SessionID session, const char* edited)
    {
        ASSERT_EQ(settleRouteForArming(*service, session).route, EditCaptureRoute::legacy);
        service->legacyService().arm(fieldText, std::nullopt, targetPid, std::nullopt, false);
        for (int i = 0; i < 4; ++i) {
            fdn::testing::runUntilIdle(clock);
            clock.advance(500ms);
        }
        ASSERT_EQ(legacy->sessionCount(), 1u);
        observers.back()->deliverText(QString::fromUtf8(edited));
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<EditCapture> capturesSoFar(fdn::AsyncStream<EditCapture>& stream)
    {
        fdn::testing::runUntilIdle(clock);
        service.reset();
        legacy.reset();
        return fdn::testing::runTask(drain(std::move(stream)), clock);
    }

    QString fieldText = QStringLiteral("hello");
    std::vector<std::shared_ptr<testing::HandFedFieldObserver>> observers;
    testing::KeptLog log;
    testing::KeptEvents events;
    std::shared_ptr<FakeFeatureFlagValuesSource> flags = std::make_shared<FakeFeatureFlagValuesSource>();
    std::shared_ptr<FakeEditCaptureService> v2;
    std::shared_ptr<LegacyEditCaptureService> legacy;
    std::shared_ptr<DictationEditCaptureService> service;
};

TEST_F(DictationEditCaptureServiceTest, FlagsGiveTheRouteAndAClampedWindow)
{
    using Value = FakeFeatureFlagValuesSource::Value;
    const struct
    {
        const char* name;
        std::optional<Value> enabled;
        std::optional<Value> window;
        EditCaptureRouteSnapshot expected;
    } cases[] = {
        {"no flags at all", std::nullopt, std::nullopt, {EditCaptureRoute::legacy, false, 60}},
        {"v2 on, window below the floor", true, qint64(10), {EditCaptureRoute::v2, true, 30}},
        {"window at the floor", false, qint64(30), {EditCaptureRoute::legacy, false, 30}},
        {"window at the ceiling", true, qint64(120), {EditCaptureRoute::v2, true, 120}},
        {"window above the ceiling", true, qint64(500), {EditCaptureRoute::v2, true, 120}},
        {"values of another kind", QStringLiteral("true"), QStringLiteral("90"), {EditCaptureRoute::legacy, false, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flags->removeRemoteValue(enabledKey());
        flags->removeRemoteValue(windowKey());
        if (c.enabled)
            flags->setRemoteValue(enabledKey(), *c.enabled);
        if (c.window)
            flags->setRemoteValue(windowKey(), *c.window);
        EXPECT_EQ(service->currentRoute(), c.expected);
    }
}

TEST_F(DictationEditCaptureServiceTest, TheFirstQuestionFreezesTheSessionsRoute)
{
    useV2(true);
    flags->setRemoteValue(windowKey(), qint64(45));
    const SessionID session = SessionID::make();
    std::optional<CaptureBoundaryPreparer> hook = service->captureBoundaryPreparer(session);
    ASSERT_TRUE(hook.has_value());

    // The flags change between the hook and the paste, and again before the arming.
    useV2(false);
    flags->setRemoteValue(windowKey(), qint64(90));
    (*hook)(nullptr, QStringLiteral("ignored"));
    EXPECT_EQ(v2->preparedObservations, std::vector<SessionID>{session});
    EXPECT_EQ(service->activeRoute(), EditCaptureRoute::v2);
    const EditCaptureRouteSnapshot armed = settleRouteForArming(*service, session);
    EXPECT_EQ(armed, (EditCaptureRouteSnapshot{EditCaptureRoute::v2, true, 45}));

    // Arming took the snapshot out: a later arm of the session reads the flags and keeps nothing.
    EXPECT_EQ(settleRouteForArming(*service, session).route, EditCaptureRoute::legacy);
    EXPECT_FALSE(service->takeRouteSnapshot(session).has_value());

    // The legacy route has no hook; the hook of a service that is gone does nothing.
    EXPECT_FALSE(service->captureBoundaryPreparer(SessionID::make()).has_value());
    useV2(true);
    std::optional<CaptureBoundaryPreparer> late = service->captureBoundaryPreparer(SessionID::make());
    ASSERT_TRUE(late.has_value());
    service.reset();
    (*late)(nullptr, std::nullopt);
    EXPECT_EQ(v2->preparedObservations.size(), 1u);
}

TEST_F(DictationEditCaptureServiceTest, LeavingARouteStopsItsPipelineByTheRuleOfTheStep)
{
    // The second dictation takes the other route, asked at the paste (boundary) or only at the
    // arming (arming).
    const struct
    {
        const char* name;
        bool firstOnV2;
        bool atBoundary;
        long v2Disarms;
        long v2Supersessions;
        // What the legacy session of the first dictation delivers.
        std::size_t legacyCaptures;
    } cases[] = {
        {"legacy to v2 at the paste: changed captures still arrive", false, true, 0, 0, 1},
        {"legacy to v2 when arming: nothing arrives", false, false, 0, 0, 0},
        {"v2 to legacy at the paste: v2 is disarmed", true, true, 1, 0, 0},
        {"v2 to legacy when arming: v2's unresolved arms are superseded", true, false, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        fdn::AsyncStream<EditCapture> stream = service->captures();
        const SessionID first = SessionID::make();
        useV2(c.firstOnV2);
        if (c.firstOnV2) {
            std::optional<CaptureBoundaryPreparer> hook = service->captureBoundaryPreparer(first);
            ASSERT_TRUE(hook.has_value());
            (*hook)(nullptr, std::nullopt);
            settleRouteForArming(*service, first);
        } else {
            EXPECT_FALSE(service->captureBoundaryPreparer(first).has_value());
            armLegacyAndEdit(first, "hallo");
        }

        useV2(!c.firstOnV2);
        const SessionID second = SessionID::make();
        if (c.atBoundary) {
            std::optional<CaptureBoundaryPreparer> hook = service->captureBoundaryPreparer(second);
            if (hook)
                (*hook)(nullptr, std::nullopt);
        } else {
            settleRouteForArming(*service, second);
        }
        EXPECT_EQ(service->activeRoute(), c.firstOnV2 ? EditCaptureRoute::legacy : EditCaptureRoute::v2);
        EXPECT_EQ(count("v2.disarm"), c.v2Disarms);
        EXPECT_EQ(count("v2.supersedeUnresolvedArms"), c.v2Supersessions);
        EXPECT_EQ(legacy->sessionCount(), 0u);
        const std::vector<EditCapture> all = capturesSoFar(stream);
        ASSERT_EQ(all.size(), c.legacyCaptures);
        if (c.legacyCaptures == 1) {
            // A legacy capture carries no capture id, client session or owner.
            EditCapture expected;
            expected.baseline = QStringLiteral("hello");
            expected.edited = QStringLiteral("hallo");
            expected.pipeline = DictationEditCapturePipeline::v1;
            EXPECT_EQ(all[0], expected);
        }
    }
}

TEST_F(DictationEditCaptureServiceTest, OnlyTheNewestCaptureStreamReceivesFromBothPipelines)
{
    fdn::AsyncStream<EditCapture> first = service->captures();
    const fdn::StreamContinuation<EditCapture> firstV2 = *v2->captureContinuation;
    fdn::AsyncStream<EditCapture> second = service->captures();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(fdn::testing::runTask(drain(std::move(first)), clock).empty());

    // What the v2 pipeline's earlier stream still carries reaches nobody.
    firstV2.yield(EditCapture{QStringLiteral("stale"), QStringLiteral("stale!")});
    const EditCapture fromV2{QStringLiteral("to morrow"),      QStringLiteral("tomorrow"),  QStringLiteral("server-1"),
                             DictationEditCapturePipeline::v2, QStringLiteral("capture-1"), QStringLiteral("client-1"),
                             QStringLiteral("user-1")};
    v2->captureContinuation->yield(fromV2);
    armLegacyAndEdit(SessionID::make(), "hallo");
    legacy->finalizeAll();

    const std::vector<EditCapture> all = capturesSoFar(second);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(std::find(all.begin(), all.end(), fromV2), all.end());
    const bool legacyArrived = std::any_of(all.begin(), all.end(), [](const EditCapture& capture) {
        return capture.pipeline == DictationEditCapturePipeline::v1 && capture.edited == QStringLiteral("hallo");
    });
    EXPECT_TRUE(legacyArrived);
}

TEST_F(DictationEditCaptureServiceTest, LiveEditsOfBothPipelinesReachTheNewestConsumer)
{
    fdn::AsyncStream<LiveEdit> first = service->liveEdits();
    fdn::AsyncStream<LiveEdit> second = service->liveEdits();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(fdn::testing::runTask(drain(std::move(first)), clock).empty());

    const LiveEdit fromV2{QStringLiteral("a b"), QStringLiteral("a, b"), QStringLiteral("server-2")};
    v2->liveEditContinuation->yield(fromV2);
    armLegacyAndEdit(SessionID::make(), "hallo");
    fdn::testing::runUntilIdle(clock);
    service.reset();
    legacy.reset();
    const std::vector<LiveEdit> all = fdn::testing::runTask(drain(std::move(second)), clock);
    const LiveEdit fromLegacy{QStringLiteral("hello"), QStringLiteral("hallo"), std::nullopt};
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(std::find(all.begin(), all.end(), fromV2), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), fromLegacy), all.end());
}

TEST_F(DictationEditCaptureServiceTest, ResetForgetsEveryRouteAndDisarmsBothPipelines)
{
    fdn::AsyncStream<EditCapture> stream = service->captures();
    armLegacyAndEdit(SessionID::make(), "hallo");

    // No snapshot is left once the session armed: both pipelines are still disarmed.
    service->resetAllRoutes();
    EXPECT_EQ(legacy->sessionCount(), 0u);
    EXPECT_EQ(count("v2.disarm"), 1);
    EXPECT_FALSE(service->activeRoute().has_value());

    useV2(true);
    const SessionID waiting = SessionID::make();
    EXPECT_EQ(service->routeSnapshot(waiting).route, EditCaptureRoute::v2);
    service->resetAllRoutes();
    useV2(false);
    EXPECT_EQ(service->routeSnapshot(waiting).route, EditCaptureRoute::legacy);
    EXPECT_EQ(count("v2.disarm"), 2);
    EXPECT_TRUE(capturesSoFar(stream).empty());
}

} // namespace
} // namespace vorela
