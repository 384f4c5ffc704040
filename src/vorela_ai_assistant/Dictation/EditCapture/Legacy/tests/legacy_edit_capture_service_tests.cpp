// Arming on the field the dictation wrote into: the retries while the field or the text is not
// ready, the identity checks of an exact arm, supersession and the two ways of ending sessions,
// and the one capture and live-edit streams that every session feeds.
#include "Dictation/EditCapture/Legacy/legacy_edit_capture_service.h"

#include "Dictation/EditCapture/Legacy/tests/legacy_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorela {
namespace {

using AccessibilityKit::DictationAXFieldValue;
using AccessibilityKit::DictationAXFieldValueUnavailability;
using namespace std::chrono_literals;
using testing::drain;

constexpr std::int32_t targetPid = 4242;
constexpr std::uint64_t targetElement = 77;

DictationAXFieldValue text(const char* value)
{
    return DictationAXFieldValue::value(QString::fromUtf8(value));
}

DictationAXFieldValue unavailable(DictationAXFieldValueUnavailability reason)
{
    return DictationAXFieldValue::unavailable(reason);
}

class LegacyEditCaptureServiceTest : public fdn::testing::FakeClockTest
{
protected:
    void make(std::vector<std::int64_t> delays = {200, 500})
    {
        LegacyEditCaptureService::Dependencies dependencies;
        dependencies.fieldValueReader = [this]() -> QCoro::Task<DictationAXFieldValue> { co_return nextRead(); };
        dependencies.frontmostIsOwnProcessProvider = [this] { return ownProcessFrontmost; };
        dependencies.fieldObserverFactory = [this](std::int32_t pid) -> std::shared_ptr<DictationFieldObserving> {
            observedPids.push_back(pid);
            observers.push_back(std::make_shared<testing::HandFedFieldObserver>());
            return observers.back();
        };
        dependencies.frontmostPidProvider = [this] { return frontmostPid; };
        dependencies.focusedFieldResolver = [this]() -> QCoro::Task<std::optional<DictationEditCaptureResolvedField>> {
            ++resolutions;
            std::optional<DictationEditCaptureFieldIdentity> identity = focusedField;
            if (!identity)
                co_return std::nullopt;
            co_return DictationEditCaptureResolvedField{
                *identity, [this]() -> QCoro::Task<DictationAXFieldValue> { co_return nextRead(); }};
        };
        dependencies.armRetryDelaysMs = std::move(delays);
        dependencies.observability = events.observability;
        dependencies.logger = log.logger;
        dependencies.clock = &clock;
        service = LegacyEditCaptureService::create(std::move(dependencies));
        captures = service->captures();
        liveEdits = service->liveEdits();
    }
    DictationAXFieldValue nextRead()
    {
        ++reads;
        if (reads_.size() > 1) {
            DictationAXFieldValue value = reads_.front();
            reads_.pop_front();
            return value;
        }
        return reads_.empty() ? unavailable(DictationAXFieldValueUnavailability::readFailed) : reads_.front();
    }
    // Every step with its outcome or reason: "arm_attempt:dictated_text_not_visible".
    QStringList steps() const
    {
        QStringList all;
        for (std::size_t i = 0; i < events.telemetry->events.size(); ++i) {
            QString step = events.messages().at(qsizetype(i)).mid(QStringLiteral("dictation_edit_capture.").size());
            for (const char* key : {"outcome", "reason"}) {
                const TelemetryValue value = events.attribute(i, key);
                if (value != TelemetryValue(QStringLiteral("<absent>")))
                    step += QLatin1Char(':') + value.description();
            }
            all.push_back(step);
        }
        return all;
    }
    // Runs the cycle through all its sleeps.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            fdn::testing::runUntilIdle(clock);
            clock.advance(500ms);
        }
        fdn::testing::runUntilIdle(clock);
    }

    std::deque<DictationAXFieldValue> reads_;
    int reads = 0;
    int resolutions = 0;
    bool ownProcessFrontmost = false;
    std::optional<std::int32_t> frontmostPid = targetPid;
    std::optional<DictationEditCaptureFieldIdentity> focusedField;
    std::vector<std::int32_t> observedPids;
    std::vector<std::shared_ptr<testing::HandFedFieldObserver>> observers;
    testing::KeptLog log;
    testing::KeptEvents events;
    std::shared_ptr<LegacyEditCaptureService> service;
    fdn::AsyncStream<LegacyEditCapture> captures;
    fdn::AsyncStream<LegacyLiveEdit> liveEdits;
};

TEST_F(LegacyEditCaptureServiceTest, ArmCyclesEndAsTheFieldAndTheFocusAllow)
{
    const DictationEditCaptureFieldIdentity exact{targetPid, targetElement};
    const struct
    {
        const char* name;
        std::vector<DictationAXFieldValue> reads;
        bool exactArm;
        std::optional<DictationEditCaptureFieldIdentity> focused;
        std::vector<std::int64_t> delays;
        QStringList expectedSteps;
        std::size_t expectedSessions;
    } cases[] = {
        {"text visible at once",
         {text("Dear hello.")},
         false,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_completed:armed"},
         1},
        {"text shows up on the second read",
         {text("Dear "), text("Dear hello.")},
         false,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_attempt:dictated_text_not_visible", "arm_completed:armed"},
         1},
        {"text never shows up",
         {text("Dear ")},
         false,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_attempt:dictated_text_not_visible", "arm_attempt:dictated_text_not_visible",
          "arm_attempt:dictated_text_not_visible", "arm_completed:unavailable"},
         0},
        {"field not readable yet, then ready",
         {unavailable(DictationAXFieldValueUnavailability::noFocusedField), text("hello")},
         false,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_attempt:field_value_unavailable", "arm_completed:armed"},
         1},
        {"secure field stops without retry",
         {unavailable(DictationAXFieldValueUnavailability::secureFieldRefused)},
         false,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_attempt:field_value_unavailable"},
         0},
        {"empty retry list",
         {text("Dear ")},
         false,
         std::nullopt,
         {},
         {"arm_started", "arm_attempt:dictated_text_not_visible", "arm_completed:unavailable"},
         0},
        {"exact field focused", {text("hello")}, true, exact, {200, 500}, {"arm_started", "arm_completed:armed"}, 1},
        {"exact arm, focus unreadable",
         {text("hello")},
         true,
         std::nullopt,
         {200, 500},
         {"arm_started", "arm_identity_unverified:focused_field_unreadable",
          "arm_attempt:focused_field_identity_unavailable", "arm_identity_unverified:focused_field_unreadable",
          "arm_attempt:focused_field_identity_unavailable", "arm_identity_unverified:focused_field_unreadable",
          "arm_attempt:focused_field_identity_unavailable", "arm_completed:unavailable"},
         0},
        {"exact arm, another field of the same application",
         {text("hello")},
         true,
         DictationEditCaptureFieldIdentity{targetPid, targetElement + 1},
         {},
         {"arm_started", "arm_identity_unverified:focused_field_mismatch", "arm_attempt:target_field_mismatch",
          "arm_completed:unavailable"},
         0},
        {"exact arm, another application",
         {text("hello")},
         true,
         DictationEditCaptureFieldIdentity{1, targetElement},
         {},
         {"arm_started", "arm_identity_unverified:focused_field_mismatch", "arm_attempt:target_app_mismatch",
          "arm_completed:unavailable"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.telemetry->events.clear();
        reads_.assign(c.reads.begin(), c.reads.end());
        focusedField = c.focused;
        make(c.delays);
        service->arm("hello", QStringLiteral("server-1"), targetPid,
                     c.exactArm ? std::optional<std::uint64_t>(targetElement) : std::nullopt, c.exactArm);
        settle();
        EXPECT_EQ(steps(), c.expectedSteps);
        EXPECT_EQ(service->sessionCount(), c.expectedSessions);
        EXPECT_FALSE(service->isArming());
        // Every step of one cycle carries that cycle's id.
        for (const auto& event : events.telemetry->events)
            EXPECT_EQ(event.sessionId(), events.telemetry->events.front().sessionId());
        service->disarmAllSilently();
    }
}

TEST_F(LegacyEditCaptureServiceTest, ExhaustedRetriesLogAttemptsAndElapsedTime)
{
    reads_ = {text("Dear ")};
    make();
    service->arm("hello", std::nullopt, targetPid, std::nullopt, false);
    settle();
    EXPECT_EQ(reads, 3);
    EXPECT_TRUE(log.lines->contains(
        QStringLiteral("Arm skipped: focused field stayed unavailable across 3 attempts over 700ms")));
    EXPECT_EQ(events.attribute(events.telemetry->events.size() - 1, "elapsed_ms"), TelemetryValue(std::int64_t(700)));
    EXPECT_EQ(events.attribute(events.telemetry->events.size() - 1, "attempts"), TelemetryValue(std::int64_t(3)));
}

TEST_F(LegacyEditCaptureServiceTest, PinnedFieldIsReadAgainWithoutResolvingTheFocus)
{
    reads_ = {text("Dear "), text("Dear "), text("hello")};
    focusedField = DictationEditCaptureFieldIdentity{targetPid, targetElement};
    make();
    service->arm("hello", std::nullopt, targetPid, targetElement, true);
    settle();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(resolutions, 1);
    EXPECT_EQ(service->sessionCount(), 1u);
}

TEST_F(LegacyEditCaptureServiceTest, SkippedArmsEndAtOnceAndLeaveSessionsAlone)
{
    const struct
    {
        const char* name;
        bool ownProcessFrontmost;
        std::optional<std::int32_t> pid;
        QStringList expectedSteps;
    } cases[] = {
        {"this program in front", true, targetPid, {"arm_started", "arm_completed:vorela_frontmost"}},
        {"no target process", false, std::nullopt, {"arm_started", "arm_completed:missing_target_process"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reads_ = {text("hello")};
        ownProcessFrontmost = false;
        make();
        service->arm("hello", std::nullopt, targetPid, std::nullopt, false);
        settle();
        ASSERT_EQ(service->sessionCount(), 1u);
        observers.back()->deliverText("hallo");
        fdn::testing::runUntilIdle(clock);
        events.telemetry->events.clear();
        ownProcessFrontmost = c.ownProcessFrontmost;
        service->arm("next", std::nullopt, c.pid, std::nullopt, false);
        EXPECT_EQ(steps(), c.expectedSteps);
        EXPECT_FALSE(service->isArming());
        EXPECT_EQ(service->sessionCount(), 1u);
        EXPECT_EQ(observers.back()->stops, 0);
        service->disarmAllSilently();
    }
}

TEST_F(LegacyEditCaptureServiceTest, ArmOnAProcessFinalizesItsSessionAndSparesOthers)
{
    reads_ = {text("hello")};
    make();
    frontmostPid = 7;
    service->arm("hello", std::nullopt, 7, std::nullopt, false);
    settle();
    frontmostPid = targetPid;
    service->arm("hello", std::nullopt, targetPid, std::nullopt, false);
    settle();
    ASSERT_EQ(service->sessionCount(), 2u);
    observers[0]->deliverText("other app edit");
    observers[1]->deliverText("target edit");
    fdn::testing::runUntilIdle(clock);

    // Exact arm without an element: the target's session ends first, then the arm is skipped.
    events.telemetry->events.clear();
    service->arm("again", std::nullopt, targetPid, std::nullopt, true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(steps(),
              (QStringList{"arm_started", "arm_identity_unverified:insertion_reported_no_element",
                           "arm_completed:missing_target_identity"}));
    EXPECT_EQ(observers[1]->stops, 1);
    EXPECT_EQ(observers[0]->stops, 0);
    EXPECT_EQ(service->sessionCount(), 1u);
    EXPECT_TRUE(log.lines->contains(
        QStringLiteral("Finalizing 1 capture(s) in the target process; preserving 1 in other processes")));

    service->finalizeAll();
    fdn::testing::runUntilIdle(clock);
    service.reset();
    const auto all = fdn::testing::runTask(drain(std::move(captures)), clock);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].edited, QStringLiteral("target edit"));
    EXPECT_EQ(all[1].edited, QStringLiteral("other app edit"));
    const auto edits = fdn::testing::runTask(drain(std::move(liveEdits)), clock);
    EXPECT_EQ(edits.size(), 2u);
}

TEST_F(LegacyEditCaptureServiceTest, NewArmSupersedesTheCycleInProgress)
{
    reads_ = {text("Dear ")};
    make();
    service->arm("first", std::nullopt, targetPid, std::nullopt, false);
    fdn::testing::runUntilIdle(clock);
    reads_ = {text("second")};
    service->arm("second", std::nullopt, targetPid, std::nullopt, false);
    settle();
    EXPECT_EQ(steps(),
              (QStringList{"arm_started", "arm_attempt:dictated_text_not_visible", "arm_completed:superseded",
                           "arm_started", "arm_completed:armed"}));
    EXPECT_EQ(events.attribute(2, "attempts"), TelemetryValue(std::int64_t(1)));
    EXPECT_EQ(events.telemetry->events[2].sessionId(), events.telemetry->events[0].sessionId());
    EXPECT_NE(events.telemetry->events[3].sessionId(), events.telemetry->events[0].sessionId());
    EXPECT_EQ(service->sessionCount(), 1u);
}

TEST_F(LegacyEditCaptureServiceTest, ChangesBetweenAttemptsAbandonTheCycle)
{
    const struct
    {
        const char* name;
        bool ownProcessFrontmost;
        std::optional<std::int32_t> frontmost;
        const char* expectedLine;
        const char* expectedOutcome;
    } cases[] = {
        {"this program came to the front", true, targetPid, "Arm abandoned: Vorela became frontmost during retry",
         "arm_completed:vorela_frontmost"},
        {"another application came to the front", false, 9,
         "Arm abandoned: a different app became frontmost during retry", "arm_completed:frontmost_app_changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.telemetry->events.clear();
        ownProcessFrontmost = false;
        frontmostPid = targetPid;
        reads_ = {text("Dear ")};
        make();
        service->arm("hello", std::nullopt, targetPid, std::nullopt, false);
        fdn::testing::runUntilIdle(clock);
        ownProcessFrontmost = c.ownProcessFrontmost;
        frontmostPid = c.frontmost;
        settle();
        EXPECT_EQ(steps().last(), QString::fromLatin1(c.expectedOutcome));
        EXPECT_TRUE(log.lines->contains(QString::fromLatin1(c.expectedLine)));
        EXPECT_FALSE(service->isArming());
    }
}

TEST_F(LegacyEditCaptureServiceTest, DisarmEndsTheCycleAndSessionsWithoutCaptures)
{
    reads_ = {text("hello")};
    make();
    service->arm("hello", std::nullopt, targetPid, std::nullopt, false);
    settle();
    observers.back()->deliverText("hallo");
    fdn::testing::runUntilIdle(clock);
    reads_ = {text("Dear ")};
    service->arm("again", std::nullopt, 5, std::nullopt, false);
    fdn::testing::runUntilIdle(clock);
    const auto stepsBefore = steps().size();
    service->disarmAllSilently();
    settle();
    EXPECT_EQ(steps().size(), stepsBefore);
    EXPECT_EQ(service->sessionCount(), 0u);
    EXPECT_TRUE(log.lines->contains(QStringLiteral("Disarming 1 active session(s) silently")));
    service.reset();
    EXPECT_TRUE(fdn::testing::runTask(drain(std::move(captures)), clock).empty());
    EXPECT_EQ(fdn::testing::runTask(drain(std::move(liveEdits)), clock).size(), 1u);
}

TEST_F(LegacyEditCaptureServiceTest, BookendsAreTakenAroundTheFirstOccurrence)
{
    reads_ = {text("go and go")};
    make();
    service->arm("go", std::nullopt, targetPid, std::nullopt, false);
    settle();
    ASSERT_EQ(observers.size(), 1u);
    observers.back()->deliverText("went and go");
    fdn::testing::runUntilIdle(clock);
    service->finalizeAll();
    fdn::testing::runUntilIdle(clock);
    service.reset();
    const auto all = fdn::testing::runTask(drain(std::move(captures)), clock);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().edited, QStringLiteral("went"));
    EXPECT_TRUE(log.lines->contains(QStringLiteral("Session bookends captured (dictated=2 chars, before=0, after=7)")));
}

} // namespace
} // namespace vorela
