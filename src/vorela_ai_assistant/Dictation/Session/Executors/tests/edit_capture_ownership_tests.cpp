#include "Dictation/Session/Executors/edit_capture_ownership.h"

#include "capture_targets.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorela {
namespace {

using Disposition = EditCaptureOwnershipDisposition;
using Reason = EditCaptureInvalidationReason;

const QString own = QStringLiteral("com.vorela.ai-assistant");
const QString editor = QStringLiteral("org.gnome.TextEditor");
const QString text = QStringLiteral(" hello world ");

// A verified paste into an empty field of another application, with everything edit capture
// needs to arm.
StopRecordingResult armable(const AccessibilityKit::AXCaptureTargetRef& target)
{
    InsertionReport report;
    report.verified = true;
    report.outcome = InsertionOutcome::verified;
    report.targetBundleId = editor;
    report.targetProcessIdentifier = 4242;
    report.pasteAttempt = InsertionReport::PasteAttempt{
        QStringLiteral("KeyboardPaste"), InsertionReport::PasteAttempt::Outcome::success(), {}};
    report.preSelectionLength = 0;
    report.localPreInsertionText = QStringLiteral("");
    report.localInsertionTarget = target;
    StopRecordingResult result;
    result.transcriptionText = text;
    result.didInsertText = true;
    result.insertionReport = report;
    result.cloudSessionId = QStringLiteral("srv-1");
    return result;
}

struct DispositionCase
{
    const char* name;
    std::function<void(StopRecordingResult&)> change;
    bool transcribeOnly;
    bool preempted;
    Disposition expected;
};

class EditCaptureOwnershipTest : public fdn::testing::FakeClockTest
{
protected:
    stop_testing::CaptureTargets targets{clock};
    const AccessibilityKit::AXCaptureTargetRef target = targets.make(editor);
};

TEST_F(EditCaptureOwnershipTest, DispositionFollowsTheFirstRuleThatMatches)
{
    const Disposition arm = Disposition::arm(text, editor);
    const Disposition unresolved = Disposition::invalidate(editor, Reason::unresolvedInsertionOwnership);
    const auto report = [](StopRecordingResult& r) -> InsertionReport& { return *r.insertionReport; };
    const std::vector<DispositionCase> cases{
        {"a verified paste into an empty field arms", [](StopRecordingResult&) {}, false, false, arm},
        {"nothing inserted", [](StopRecordingResult& r) { r.didInsertText = false; }, false, false,
         Disposition::none()},
        {"inserted without a report", [](StopRecordingResult& r) { r.insertionReport.reset(); }, false, false,
         Disposition::invalidate(std::nullopt, Reason::unresolvedInsertionOwnership)},
        {"preempted without a report", [](StopRecordingResult& r) { r.insertionReport.reset(); }, false, true,
         Disposition::invalidate(std::nullopt, Reason::stopPreemptedAfterInsertion)},
        {"a report without a target", [&](StopRecordingResult& r) { report(r).targetBundleId.reset(); }, false, false,
         Disposition::invalidate(std::nullopt, Reason::unresolvedInsertionOwnership)},
        {"into the application itself", [&](StopRecordingResult& r) { report(r).targetBundleId = own; }, false, false,
         Disposition::none()},
        {"into the application itself, preempted", [&](StopRecordingResult& r) { report(r).targetBundleId = own; },
         false, true, Disposition::none()},
        {"preempted after inserting elsewhere", [](StopRecordingResult&) {}, false, true,
         Disposition::invalidate(editor, Reason::stopPreemptedAfterInsertion)},
        {"transcribe-only with text inserted", [](StopRecordingResult&) {}, true, false, unresolved},
        {"a blank transcript", [](StopRecordingResult& r) { r.transcriptionText = QStringLiteral(" \n"); }, false,
         false, unresolved},
        {"no transcript", [](StopRecordingResult& r) { r.transcriptionText.reset(); }, false, false, unresolved},
        {"focus moved before the paste", [&](StopRecordingResult& r) { report(r).focusMovedBeforePaste = true; }, false,
         false, unresolved},
        {"no local insertion target", [&](StopRecordingResult& r) { report(r).localInsertionTarget.reset(); }, false,
         false, unresolved},
        {"no text from before the insertion", [&](StopRecordingResult& r) { report(r).localPreInsertionText.reset(); },
         false, false, unresolved},
        {"an empty selection in an unverified report", [&](StopRecordingResult& r) { report(r).verified = false; },
         false, false, arm},
        {"a verified, logically empty field without a selection length",
         [&](StopRecordingResult& r) {
        report(r).preSelectionLength.reset();
        report(r).localPreInsertionFieldWasLogicallyEmpty = true;
         },
         false, false, arm},
        {"an unverified, logically empty field without a selection length",
         [&](StopRecordingResult& r) {
        report(r).preSelectionLength.reset();
        report(r).verified = false;
        report(r).localPreInsertionFieldWasLogicallyEmpty = true;
         },
         false, false, unresolved},
        {"a selection whose place is known",
         [&](StopRecordingResult& r) {
        report(r).preSelectionLength = 3;
        report(r).localPreInsertionSelectionUTF16Location = 2;
        report(r).localPreInsertionSelectionUTF16Length = 3;
         },
         false, false, arm},
        {"a selection whose place is unknown",
         [&](StopRecordingResult& r) {
        report(r).preSelectionLength = 3;
        report(r).localPreInsertionSelectionUTF16Location = 2;
         },
         false, false, unresolved},
        {"a suspicious report, nothing inserted, no paste attempted",
         [&](StopRecordingResult& r) {
        r.didInsertText = false;
        report(r).outcome = InsertionOutcome::unverifiedAndSuspicious;
        report(r).pasteAttempt.reset();
         },
         false, false, Disposition::none()},
        {"a suspicious report with a paste attempt counts as inserted",
         [&](StopRecordingResult& r) {
        r.didInsertText = false;
        report(r).outcome = InsertionOutcome::unverifiedAndSuspicious;
         },
         false, false, arm},
        };
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        StopRecordingResult result = armable(target);
        c.change(result);
        const Disposition disposition = editCaptureOwnershipDisposition(result, c.transcribeOnly, c.preempted, own);
        EXPECT_EQ(disposition, c.expected) << description(disposition).toStdString();
    }
}

TEST_F(EditCaptureOwnershipTest, TheAnchorSaysWhereTheTextWentAndWhetherAWebFieldMaySettleLater)
{
    struct AnchorCase
    {
        const char* name;
        std::function<void(InsertionReport&)> change;
        std::optional<EditCaptureInsertionAnchor> expected;
    };
    const QString before = QStringLiteral("Dear ");
    const std::vector<AnchorCase> cases{
        {"a verified whole field in a native application", [](InsertionReport&) {},
         EditCaptureInsertionAnchor{before, 0, std::nullopt, false}},
        {"a verified whole field in a Chromium browser",
         [](InsertionReport& r) { r.targetBundleId = QStringLiteral("google-chrome"); },
         EditCaptureInsertionAnchor{before, 0, std::nullopt, true}},
        {"a verified, logically empty field in an Electron application",
         [](InsertionReport& r) {
        r.targetBundleId = QStringLiteral("com.todesktop.230313mzl4w4u92");
        r.preSelectionLength.reset();
        r.localPreInsertionFieldWasLogicallyEmpty = true;
         },
         EditCaptureInsertionAnchor{before, 0, std::nullopt, true}},
        {"an empty selection, unverified, in a browser",
         [](InsertionReport& r) {
        r.verified = false;
        r.targetBundleId = QStringLiteral("google-chrome");
         },
         EditCaptureInsertionAnchor{before, 0, std::nullopt, false}},
        {"a known selection",
         [](InsertionReport& r) {
        r.preSelectionLength = 4;
        r.localPreInsertionSelectionUTF16Location = 1;
        r.localPreInsertionSelectionUTF16Length = 4;
         },
         EditCaptureInsertionAnchor{before, 4, 1, false}},
        {"a selection of unknown place",
         [](InsertionReport& r) {
        r.preSelectionLength = 4;
        r.localPreInsertionSelectionUTF16Length = 4;
         },
         std::nullopt},
        {"no text from before the insertion", [](InsertionReport& r) { r.localPreInsertionText.reset(); },
         std::nullopt},
        };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        InsertionReport report = *armable(target).insertionReport;
        report.localPreInsertionText = before;
        c.change(report);
        EXPECT_EQ(editCaptureInsertionAnchor(report), c.expected);
    }
    EXPECT_EQ(editCaptureInsertionAnchor(std::optional<InsertionReport>{}), std::nullopt);
}

// What the resolution did through the stop's callbacks.
struct Calls
{
    struct Arm
    {
        QString baseline;
        std::optional<QString> serverSessionId;
        std::optional<QString> targetBundleId;
        std::optional<EditCaptureInsertionAnchor> anchor;
        AccessibilityKit::AXCaptureTargetRef captureTarget;
        std::optional<std::int32_t> processIdentifier;
    };
    struct Invalidate
    {
        std::optional<QString> serverSessionId;
        std::optional<QString> targetBundleId;
        Reason reason;
    };
    struct Cancel
    {
        AccessibilityKit::AXCaptureTargetRef captureTarget;
        std::optional<QString> targetBundleId;
    };
    std::vector<Arm> arms;
    std::vector<Invalidate> invalidations;
    std::vector<Cancel> cancels;

    EditCaptureOwnershipActions actions()
    {
        return {[this](const QString& baseline, const std::optional<QString>& server,
                       const std::optional<QString>& bundle, const std::optional<EditCaptureInsertionAnchor>& anchor,
                       AccessibilityKit::AXCaptureTargetRef captureTarget, std::optional<std::int32_t> pid) {
            arms.push_back({baseline, server, bundle, anchor, std::move(captureTarget), pid});
                },
                [this](const std::optional<QString>& server, const std::optional<QString>& bundle, Reason reason) {
            invalidations.push_back({server, bundle, reason});
        },
            [this](AccessibilityKit::AXCaptureTargetRef captureTarget, const std::optional<QString>& bundle) {
            cancels.push_back({std::move(captureTarget), bundle});
            }};
    }
    std::size_t total() const { return arms.size() + invalidations.size() + cancels.size(); }
};

TEST_F(EditCaptureOwnershipTest, ResolutionArmsWithTheBaselineAnchorTargetAndProcess)
{
    Calls calls;
    EXPECT_TRUE(resolveEditCaptureOwnership(armable(target), false, false, own, calls.actions()));
    ASSERT_EQ(calls.arms.size(), 1u);
    EXPECT_EQ(calls.total(), 1u);
    const Calls::Arm& arm = calls.arms.front();
    EXPECT_EQ(arm.baseline, text);
    EXPECT_EQ(arm.serverSessionId, QStringLiteral("srv-1"));
    EXPECT_EQ(arm.targetBundleId, editor);
    EXPECT_EQ(arm.anchor, (EditCaptureInsertionAnchor{QString(), 0, std::nullopt, false}));
    EXPECT_EQ(arm.captureTarget, target);
    EXPECT_EQ(arm.processIdentifier, 4242);
}

TEST_F(EditCaptureOwnershipTest, ResolutionGivesUpCancelsOrLeavesAlone)
{
    {
        SCOPED_TRACE("into the application itself: nothing is called");
        Calls calls;
        StopRecordingResult result = armable(target);
        result.insertionReport->targetBundleId = own;
        EXPECT_FALSE(resolveEditCaptureOwnership(result, false, false, own, calls.actions()));
        EXPECT_EQ(calls.total(), 0u);
    }
    {
        SCOPED_TRACE("preempted, after a fallback from the cloud engine: no server session id");
        Calls calls;
        StopRecordingResult result = armable(target);
        result.didSTTFallback = true;
        EXPECT_TRUE(resolveEditCaptureOwnership(result, false, true, own, calls.actions()));
        ASSERT_EQ(calls.invalidations.size(), 1u);
        EXPECT_EQ(calls.total(), 1u);
        EXPECT_EQ(calls.invalidations[0].serverSessionId, std::nullopt);
        EXPECT_EQ(calls.invalidations[0].targetBundleId, editor);
        EXPECT_EQ(calls.invalidations[0].reason, Reason::stopPreemptedAfterInsertion);
    }
    {
        SCOPED_TRACE("a stolen focus with its field: the prepared boundary is cancelled");
        Calls calls;
        StopRecordingResult result = armable(target);
        result.insertionReport->outcome = InsertionOutcome::focusStolen;
        EXPECT_TRUE(resolveEditCaptureOwnership(result, false, false, own, calls.actions()));
        ASSERT_EQ(calls.cancels.size(), 1u);
        EXPECT_EQ(calls.total(), 1u);
        EXPECT_EQ(calls.cancels[0].captureTarget, target);
        EXPECT_EQ(calls.cancels[0].targetBundleId, editor);
    }
    {
        SCOPED_TRACE("a stolen focus without a field falls through to the rules");
        Calls calls;
        StopRecordingResult result = armable(target);
        result.insertionReport->outcome = InsertionOutcome::focusStolen;
        result.insertionReport->localInsertionTarget.reset();
        EXPECT_TRUE(resolveEditCaptureOwnership(result, false, false, own, calls.actions()));
        ASSERT_EQ(calls.invalidations.size(), 1u);
        EXPECT_EQ(calls.total(), 1u);
        EXPECT_EQ(calls.invalidations[0].reason, Reason::unresolvedInsertionOwnership);
        EXPECT_EQ(calls.invalidations[0].serverSessionId, QStringLiteral("srv-1"));
    }
    {
        SCOPED_TRACE("a failed paste that was attempted: the boundary is cancelled, field or not");
        Calls calls;
        StopRecordingResult result = armable(target);
        result.didInsertText = false;
        result.insertionReport->outcome = InsertionOutcome::pasteFailed;
        result.insertionReport->localInsertionTarget.reset();
        EXPECT_TRUE(resolveEditCaptureOwnership(result, false, false, own, calls.actions()));
        ASSERT_EQ(calls.cancels.size(), 1u);
        EXPECT_EQ(calls.total(), 1u);
        EXPECT_EQ(calls.cancels[0].captureTarget, nullptr);
        EXPECT_EQ(calls.cancels[0].targetBundleId, editor);
    }
}

} // namespace
} // namespace vorela
