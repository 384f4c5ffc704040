// The insertion report made from the writer's receipts: every outcome, the flags, the paste
// attempt and its timings, the capture-preparation entries, focus movement, and the picture of
// the field before the insertion with its single read.
#include "Dictation/Insertion/dictation_text_insertion_adapter.h"

#include "Dictation/Contracts/Results/testing/test_capture_targets.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace AccessibilityKit;
using namespace std::chrono_literals;
using Field = InsertionFieldBeforePaste;

AXWriteReceipt receiptOf(AXWriteOutcome outcome, QList<AXWriteSuspicionSignal> signals = {})
{
    AXWriteReceipt receipt;
    receipt.outcome = outcome;
    receipt.signals = std::move(signals);
    receipt.telemetry.targetBundleId = QStringLiteral("org.gnome.gedit");
    receipt.telemetry.targetProcessIdentifier = 4242;
    receipt.telemetry.targetElementIdentifier = size_t(77);
    receipt.telemetry.hadFocusedElement = true;
    receipt.telemetry.isEditableTextFocused = true;
    receipt.telemetry.secureFieldAssessment = QStringLiteral("notSecure");
    receipt.telemetry.preCaretPosition = 5;
    receipt.telemetry.duration = 12345us;
    receipt.telemetry.clipboardWrite = 2ms;
    receipt.telemetry.pasteExecution = 3ms;
    receipt.telemetry.preInsertionSnapshot = 4ms;
    receipt.telemetry.captureBoundaryPreparation = 1500us;
    return receipt;
}

const AXWriteOutcome verifiedByValue = AXWriteOutcome::verified(
    AXWriteVerificationTier::read(AXVerificationReadTier::locationAnchoredValue));

TEST(DictationTextInsertionAdapterTest, EveryWriterOutcomeHasItsInsertionOutcomeAndFlags)
{
    using F = AXWriteFailureReason;
    using U = AXWriteUnverifiedReason;
    using O = InsertionOutcome;
    struct Case
    {
        AXWriteOutcome writer;
        O outcome;
        std::optional<QString> tier;
        // Whether the writer records a paste attempt for it.
        bool pasted;
    };
    const Case cases[] = {
        {verifiedByValue, O::verified, QStringLiteral("locationAnchoredValue"), true},
        {AXWriteOutcome::verified(AXWriteVerificationTier::extendedRead(AXVerificationReadTier::selectedTextAdjacency)),
         O::verified, QStringLiteral("selectedTextAdjacency+extended"), true},
        {AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::textMarker)), O::verified,
         QStringLiteral("textMarker"), true},
        {AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::containment)), O::verified,
         QStringLiteral("containment"), true},
        {AXWriteOutcome::verified(AXWriteVerificationTier::notification()), O::verified, QStringLiteral("notification"),
         true},
        {AXWriteOutcome::failed(F::emptyText), O::empty, std::nullopt, false},
        {AXWriteOutcome::failed(F::accessibilityNotTrusted), O::disabled, std::nullopt, false},
        {AXWriteOutcome::failed(F::secureFieldRefused), O::secureInputBlocked, std::nullopt, false},
        {AXWriteOutcome::failed(F::noFocusedElement), O::blocked, std::nullopt, false},
        {AXWriteOutcome::failed(F::noEditableField), O::noEditableField, std::nullopt, false},
        {AXWriteOutcome::failed(F::targetElementInvalid), O::blocked, std::nullopt, false},
        {AXWriteOutcome::failed(F::clipboardWriteFailed), O::blocked, std::nullopt, false},
        {AXWriteOutcome::failed(F::focusStolenBeforeWrite), O::focusStolen, std::nullopt, false},
        {AXWriteOutcome::failed(F::pasteKeystrokeFailed), O::pasteFailed, std::nullopt, true},
        {AXWriteOutcome::failed(F::targetBusy), O::blocked, std::nullopt, true},
        {AXWriteOutcome::failed(F::writeCancelled), O::blocked, std::nullopt, false},
        {AXWriteOutcome::unverified(U::verificationWindowElapsed), O::unverifiedButLikely, std::nullopt, true},
        {AXWriteOutcome::unverified(U::extendedVerificationWindowElapsed), O::unverifiedButLikely, std::nullopt, true},
        {AXWriteOutcome::unverified(U::verificationUnavailable), O::unverifiedButLikely, std::nullopt, true},
        {AXWriteOutcome::unverified(U::targetElementDestroyed), O::unverifiedButLikely, std::nullopt, true},
        {AXWriteOutcome::unverified(U::focusChangedDuringVerification), O::unverifiedAndSuspicious, std::nullopt, true},
        {AXWriteOutcome::unverified(U::modifierKeysHeldDuringPaste), O::unverifiedAndSuspicious, std::nullopt, true},
        {AXWriteOutcome::unverified(U::clipboardOverwrittenBeforePaste), O::unverifiedAndSuspicious, std::nullopt,
         true},
        {AXWriteOutcome::unverified(U::accessibilityPrivilegeLost), O::unverifiedAndSuspicious, std::nullopt, true},
        {AXWriteOutcome::unverified(U::clipboardNotPopulated), O::unverifiedAndSuspicious, std::nullopt, true},
        {AXWriteOutcome::unverified(U::targetNotEditable), O::unverifiedAndSuspicious, std::nullopt, true},
    };
    DictationTextInsertionAdapter adapter;
    for (const Case& c : cases) {
        const AXWriteReceipt receipt = receiptOf(c.writer);
        const InsertionReport report = adapter.makeReport(receipt, QStringLiteral("hello"));
        const std::string name = c.writer.label().toStdString() + "/"
            + c.writer.reasonName().value_or(c.tier.value_or(QString())).toStdString();
        EXPECT_EQ(report.outcome, c.outcome) << name;
        const bool success = c.outcome == O::verified || c.outcome == O::unverifiedButLikely;
        EXPECT_EQ(report.success, success) << name;
        EXPECT_EQ(report.analyticsSuccess, success) << name;
        EXPECT_EQ(report.verified, c.outcome == O::verified) << name;
        EXPECT_EQ(report.verificationTier, c.tier) << name;
        EXPECT_EQ(report.pasteAttempt.has_value(), c.pasted) << name;
        EXPECT_EQ(report.timingBreakdown.has_value(), c.pasted) << name;
        // The writer gives no abort text for a failed paste keystroke or a busy target.
        const std::optional<F> failure = c.writer.failureReason();
        const bool aborted = failure && *failure != F::pasteKeystrokeFailed && *failure != F::targetBusy;
        EXPECT_EQ(report.abortReason, aborted ? std::optional(failureMessage(*failure)) : std::nullopt) << name;
        EXPECT_EQ(report.pasteAttemptedAtExpectedTarget, std::nullopt);
        EXPECT_EQ(report.pasteSafelySkippedAtExpectedTarget, std::nullopt);
    }
}

TEST(DictationTextInsertionAdapterTest, TheReportCarriesTheWritersFactsAndPasteTimings)
{
    const AXWriteReceipt receipt = receiptOf(AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed));
    const InsertionReport report = DictationTextInsertionAdapter().makeReport(receipt, QStringLiteral("hi"));

    EXPECT_EQ(report.analyticsMetadata, receipt.analyticsProperties()) << "no capture preparation was asked for";
    EXPECT_EQ(report.targetBundleId, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(report.targetProcessIdentifier, 4242);
    EXPECT_EQ(report.targetElementIdentifier, 77U);
    EXPECT_TRUE(report.hadFocusedElement);
    EXPECT_TRUE(report.isEditableTextFocused);
    EXPECT_FALSE(report.isSecureInputActive);
    EXPECT_EQ(report.secureInputFieldAssessment, QStringLiteral("notSecure"));
    EXPECT_EQ(report.preCaretPosition, 5);
    EXPECT_EQ(report.duration, 12345us);
    EXPECT_EQ(report.abortReason, std::nullopt) << "a failed paste keystroke has no abort text";
    ASSERT_TRUE(report.pasteAttempt);
    EXPECT_EQ(report.pasteAttempt->name, QStringLiteral("KeyboardPaste"));
    EXPECT_EQ(report.pasteAttempt->outcome,
              InsertionReport::PasteAttempt::Outcome::failure(QStringLiteral("paste key event failed")));
    EXPECT_EQ(report.pasteAttempt->duration, 3ms);
    EXPECT_EQ(report.timingBreakdown, (InsertionTimingBreakdown{2ms, 0ms, 3ms, 4ms, 1500us, std::nullopt, false}));
    EXPECT_EQ(report.pasteAttemptSummary(),
              QStringLiteral("PasteFailed \u2192 KeyboardPaste(failure(paste key event failed)) | "
                             "target=org.gnome.gedit | 12ms"));

    const InsertionReport refused = DictationTextInsertionAdapter().makeReport(
        receiptOf(AXWriteOutcome::failed(AXWriteFailureReason::noFocusedElement)), QStringLiteral("hi"));
    EXPECT_EQ(refused.abortReason, QStringLiteral("no focused element"));
    EXPECT_EQ(refused.timingBreakdown, std::nullopt) << "no paste, though the telemetry has timings";
}

TEST(DictationTextInsertionAdapterTest, ARequestedCapturePreparationAddsItsTimings)
{
    AXWriteReceipt receipt = receiptOf(verifiedByValue);
    receipt.telemetry.capturePreparationRequested = true;
    receipt.telemetry.preInsertionSnapshot = 9999us;
    const InsertionReport withoutDispatch = DictationTextInsertionAdapter().makeReport(receipt, QStringLiteral("x"));
    QHash<QString, QString> expected = receipt.analyticsProperties();
    expected.insert(QStringLiteral("capturePreparationRequested"), QStringLiteral("true"));
    expected.insert(QStringLiteral("preInsertionSnapshotMs"), QStringLiteral("9"));
    expected.insert(QStringLiteral("captureBoundaryPreparationMs"), QStringLiteral("1"));
    EXPECT_EQ(withoutDispatch.analyticsMetadata, expected);
    ASSERT_TRUE(withoutDispatch.timingBreakdown);
    EXPECT_TRUE(withoutDispatch.timingBreakdown->capturePreparationRequested);

    receipt.telemetry.timeToPasteDispatch = 21ms;
    const InsertionReport withDispatch = DictationTextInsertionAdapter().makeReport(receipt, QStringLiteral("x"));
    expected.insert(QStringLiteral("timeToPasteDispatchMs"), QStringLiteral("21"));
    EXPECT_EQ(withDispatch.analyticsMetadata, expected);
    ASSERT_TRUE(withDispatch.timingBreakdown);
    EXPECT_EQ(withDispatch.timingBreakdown->timeToPasteDispatch, 21ms);
}

TEST(DictationTextInsertionAdapterTest, FocusMovedBySignalOrByTheFocusedElementsHash)
{
    struct Case
    {
        QList<AXWriteSuspicionSignal> signals;
        std::optional<QString> before;
        std::optional<QString> after;
        bool moved;
    };
    const QString a = QStringLiteral("a1");
    const QString b = QStringLiteral("b2");
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, false},
        {{}, a, a, false},
        {{}, a, b, true},
        {{}, a, std::nullopt, true},
        {{}, std::nullopt, b, true},
        {{AXWriteSuspicionSignal::focusChanged}, a, a, true},
        {{AXWriteSuspicionSignal::modifierKeysHeld}, a, a, false},
    };
    for (const Case& c : cases) {
        AXWriteReceipt receipt = receiptOf(
            AXWriteOutcome::unverified(AXWriteUnverifiedReason::focusChangedDuringVerification), c.signals);
        receipt.telemetry.environmentBefore.focusedElementHash = c.before;
        receipt.telemetry.environmentAfter.focusedElementHash = c.after;
        EXPECT_EQ(DictationTextInsertionAdapter().makeReport(receipt, QStringLiteral("x")).focusMovedBeforePaste,
                  c.moved)
            << c.before.value_or(QStringLiteral("-")).toStdString() << " "
            << c.after.value_or(QStringLiteral("-")).toStdString() << " " << c.signals.size();
    }
}

TEST(DictationTextInsertionAdapterTest, TheFieldBeforeTheInsertionFromTheCaptureAndOneRead)
{
    const QString text = QStringLiteral("hello");
    const AXRange range{2, 3};
    struct Case
    {
        const char* name;
        AXWriteOutcome writer;
        std::optional<qint64> telemetrySelection;
        std::optional<Field> field;
        std::optional<QString> inserted;
        std::optional<QString> now; // what the field holds when read
        bool read;
        bool logicallyEmpty;
        std::optional<QString> preText;
        std::optional<qint64> preSelection;
    };
    const Case cases[] = {
        {"verified into an unknown field that now holds exactly the text", verifiedByValue, std::nullopt, Field{}, text,
         text, true, true, QString(), std::nullopt},
        {"known empty selection over other text, field now holds only the text", verifiedByValue, std::nullopt,
         Field{QStringLiteral("older"), false, 0, std::nullopt}, text, text, true, false, QString(), 0},
        {"placeholder with a selection and its range", verifiedByValue, std::nullopt,
         Field{QStringLiteral("Search"), true, 3, range}, text, std::nullopt, false, true, QStringLiteral("Search"), 3},
        {"empty value, selection unknown", verifiedByValue, std::nullopt, Field{QString(), false, {}, {}}, text,
         QStringLiteral("hello world"), true, true, QString(), std::nullopt},
        {"selection zero, field held other text and gained more", verifiedByValue, std::nullopt,
         Field{QStringLiteral("ab"), false, 0, std::nullopt}, text, QStringLiteral("abhello"), true, false,
         QStringLiteral("ab"), 0},
        {"selection of two with a range: the value stands", verifiedByValue, std::nullopt,
         Field{QStringLiteral("abcdef"), false, 2, AXRange{1, 2}}, text, std::nullopt, false, false,
         QStringLiteral("abcdef"), 2},
        {"selection of two without a range: nothing known", verifiedByValue, std::nullopt,
         Field{QStringLiteral("abcdef"), false, 2, std::nullopt}, text, std::nullopt, false, false, std::nullopt, 2},
        {"the value already held the text", verifiedByValue, std::nullopt,
         Field{text, false, std::nullopt, std::nullopt}, text, text, true, false, std::nullopt, std::nullopt},
        {"absent inserted text never proves emptiness", verifiedByValue, std::nullopt, Field{}, std::nullopt, QString(),
         true, false, std::nullopt, std::nullopt},
        {"empty inserted text never proves emptiness", verifiedByValue, std::nullopt, Field{}, QString(), QString(),
         true, false, std::nullopt, std::nullopt},
        {"unverified writes never read", AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationUnavailable),
         std::nullopt, Field{}, text, text, false, false, std::nullopt, std::nullopt},
        {"failed writes never read", AXWriteOutcome::failed(AXWriteFailureReason::targetBusy), std::nullopt, Field{},
         text, text, false, false, std::nullopt, std::nullopt},
        {"no target: the writer's selection length, no read", verifiedByValue, 0, std::nullopt, text, text, false,
         false, std::nullopt, 0},
        {"the target's selection length wins over the writer's", verifiedByValue, 4,
         Field{QString(), false, 0, std::nullopt}, text, text, true, true, QString(), 0},
        {"the writer's length stands when the target has none", verifiedByValue, 4, Field{QStringLiteral("abcd")}, text,
         text, false, false, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        AXWriteReceipt receipt = receiptOf(c.writer);
        receipt.telemetry.preSelectionLength = c.telemetrySelection;
        int reads = 0;
        const auto read = [&reads, &c]() -> std::optional<QString> {
            ++reads;
            return c.now;
        };
        const InsertionReport report = insertionReportOf(receipt, c.inserted, c.field, read);
        EXPECT_EQ(reads, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(report.localPreInsertionFieldWasLogicallyEmpty, c.logicallyEmpty) << c.name;
        EXPECT_EQ(report.localPreInsertionText, c.preText) << c.name;
        EXPECT_EQ(report.preSelectionLength, c.preSelection) << c.name;
        const std::optional<AXRange> expectedRange = c.field ? c.field->selectionValueRange : std::nullopt;
        EXPECT_EQ(report.localPreInsertionSelectionUTF16Location,
                  expectedRange ? std::optional<std::int64_t>(expectedRange->location) : std::nullopt)
            << c.name;
        EXPECT_EQ(report.localPreInsertionSelectionUTF16Length,
                  expectedRange ? std::optional<std::int64_t>(expectedRange->length) : std::nullopt)
            << c.name;
    }
}

TEST(DictationTextInsertionAdapterTest, TheCaptureTargetIsSharedAndAnUnreadableFieldProvesNothing)
{
    TestCaptureTargets targets;
    AXWriteReceipt receipt = receiptOf(verifiedByValue);
    receipt.captureTarget = targets.make();
    // The fake bus answers no read: nothing is known before, and the read finds nothing.
    const InsertionReport report = DictationTextInsertionAdapter().makeReport(receipt, QStringLiteral("hello"));
    EXPECT_EQ(report.localInsertionTarget, receipt.captureTarget) << "the same object, not a copy";
    EXPECT_FALSE(report.localPreInsertionFieldWasLogicallyEmpty);
    EXPECT_EQ(report.localPreInsertionText, std::nullopt);
    EXPECT_EQ(report.outcome, InsertionOutcome::verified);
}

} // namespace
} // namespace vorela
