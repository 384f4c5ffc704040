#include "Dictation/Insertion/dictation_text_insertion_adapter.h"

#include "Foundation/container.h"

namespace vorela {
namespace {

using namespace AccessibilityKit;

InsertionOutcome outcomeOfFailure(AXWriteFailureReason reason)
{
    switch (reason) {
    case AXWriteFailureReason::emptyText:
        return InsertionOutcome::empty;
    case AXWriteFailureReason::accessibilityNotTrusted:
        return InsertionOutcome::disabled;
    case AXWriteFailureReason::secureFieldRefused:
        return InsertionOutcome::secureInputBlocked;
    case AXWriteFailureReason::noEditableField:
        return InsertionOutcome::noEditableField;
    case AXWriteFailureReason::focusStolenBeforeWrite:
        return InsertionOutcome::focusStolen;
    case AXWriteFailureReason::pasteKeystrokeFailed:
        return InsertionOutcome::pasteFailed;
    case AXWriteFailureReason::noFocusedElement:
    case AXWriteFailureReason::targetElementInvalid:
    case AXWriteFailureReason::clipboardWriteFailed:
    case AXWriteFailureReason::targetBusy:
    case AXWriteFailureReason::writeCancelled:
    case AXWriteFailureReason::selectionKept:
        break;
    }
    return InsertionOutcome::blocked;
}

InsertionOutcome outcomeOfUnverified(AXWriteUnverifiedReason reason)
{
    switch (reason) {
    case AXWriteUnverifiedReason::verificationWindowElapsed:
    case AXWriteUnverifiedReason::extendedVerificationWindowElapsed:
    case AXWriteUnverifiedReason::verificationUnavailable:
    case AXWriteUnverifiedReason::targetElementDestroyed:
        return InsertionOutcome::unverifiedButLikely;
    case AXWriteUnverifiedReason::focusChangedDuringVerification:
    case AXWriteUnverifiedReason::modifierKeysHeldDuringPaste:
    case AXWriteUnverifiedReason::clipboardOverwrittenBeforePaste:
    case AXWriteUnverifiedReason::accessibilityPrivilegeLost:
    case AXWriteUnverifiedReason::clipboardNotPopulated:
    case AXWriteUnverifiedReason::targetNotEditable:
        break;
    }
    return InsertionOutcome::unverifiedAndSuspicious;
}

InsertionOutcome outcomeOf(const AXWriteOutcome& outcome)
{
    switch (outcome.kind()) {
    case AXWriteOutcome::Kind::verified:
        return InsertionOutcome::verified;
    case AXWriteOutcome::Kind::failed:
        return outcomeOfFailure(outcome.failureReason().value_or(AXWriteFailureReason::writeCancelled));
    case AXWriteOutcome::Kind::unverified:
        break;
    }
    return outcomeOfUnverified(outcome.unverifiedReason().value_or(AXWriteUnverifiedReason::targetNotEditable));
}

QHash<QString, QString> analyticsOf(const AXWriteReceipt& receipt)
{
    QHash<QString, QString> metadata = receipt.analyticsProperties();
    const AXWriteTelemetry& telemetry = receipt.telemetry;
    if (!telemetry.capturePreparationRequested)
        return metadata;
    metadata.insert(QStringLiteral("capturePreparationRequested"), QStringLiteral("true"));
    metadata.insert(QStringLiteral("preInsertionSnapshotMs"),
                    QString::number(wholeMilliseconds(telemetry.preInsertionSnapshot)));
    metadata.insert(QStringLiteral("captureBoundaryPreparationMs"),
                    QString::number(wholeMilliseconds(telemetry.captureBoundaryPreparation)));
    if (telemetry.timeToPasteDispatch) {
        metadata.insert(QStringLiteral("timeToPasteDispatchMs"),
                        QString::number(wholeMilliseconds(*telemetry.timeToPasteDispatch)));
    }
    return metadata;
}

bool focusMoved(const AXWriteReceipt& receipt)
{
    if (receipt.signals.contains(AXWriteSuspicionSignal::focusChanged))
        return true;
    return receipt.telemetry.environmentBefore.focusedElementHash
        != receipt.telemetry.environmentAfter.focusedElementHash;
}

// How the field looked before the insertion, as far as the receipt and one read tell.
void describeFieldBefore(InsertionReport& report, const AXWriteReceipt& receipt,
                         const std::optional<QString>& insertedText,
                         const std::optional<InsertionFieldBeforePaste>& field,
                         const std::function<std::optional<QString>()>& readCurrentText)
{
    const std::optional<qint64> length = field && field->selectionLength ? field->selectionLength
                                                                         : receipt.telemetry.preSelectionLength;
    report.preSelectionLength = length;
    const std::optional<QString> before = field ? field->value : std::nullopt;
    const bool knownEmpty = field && before && (before->isEmpty() || field->valueWasPlaceholder);

    bool holdsExactlyInserted = false;
    if (report.outcome == InsertionOutcome::verified && (!length || *length == 0) && field && readCurrentText) {
        const std::optional<QString> now = readCurrentText();
        holdsExactlyInserted = insertedText && !insertedText->isEmpty() && now && *now == *insertedText
            && (!before || *before != *insertedText);
    }

    report.localPreInsertionFieldWasLogicallyEmpty = knownEmpty || (!length && holdsExactlyInserted);
    if ((!length || *length == 0) && (knownEmpty || holdsExactlyInserted))
        report.localPreInsertionText = QString();
    else if (length && *length == 0)
        report.localPreInsertionText = before;
    else if (field && field->selectionValueRange)
        report.localPreInsertionText = before;

    if (field && field->selectionValueRange) {
        report.localPreInsertionSelectionUTF16Location = field->selectionValueRange->location;
        report.localPreInsertionSelectionUTF16Length = field->selectionValueRange->length;
    }
    report.localInsertionTarget = receipt.captureTarget;
}

} // namespace

InsertionFieldBeforePaste InsertionFieldBeforePaste::of(const AXCaptureTarget& target)
{
    return {target.prePasteValue(), target.prePasteValueWasPlaceholder(), target.prePasteSelectionLength(),
            target.prePasteSelectionValueRange()};
}

InsertionReport insertionReportOf(const AXWriteReceipt& receipt, const std::optional<QString>& insertedText,
                                  const std::optional<InsertionFieldBeforePaste>& field,
                                  const std::function<std::optional<QString>()>& readCurrentText)
{
    const AXWriteTelemetry& telemetry = receipt.telemetry;
    InsertionReport report;
    report.analyticsMetadata = analyticsOf(receipt);
    report.pasteAttempt = InsertionReport::PasteAttempt::fromAnalyticsMetadata(report.analyticsMetadata,
                                                                               telemetry.pasteExecution);
    report.outcome = outcomeOf(receipt.outcome);
    report.verified = receipt.outcome.kind() == AXWriteOutcome::Kind::verified;
    report.success = report.outcome == InsertionOutcome::verified
        || report.outcome == InsertionOutcome::unverifiedButLikely;
    report.analyticsSuccess = report.success;
    if (report.verified) {
        if (const std::optional<AXWriteVerificationTier> tier = receipt.outcome.verificationTier())
            report.verificationTier = tier->label();
    }

    describeFieldBefore(report, receipt, insertedText, field, readCurrentText);
    report.focusMovedBeforePaste = focusMoved(receipt);

    report.targetBundleId = telemetry.targetBundleId;
    report.targetProcessIdentifier = telemetry.targetProcessIdentifier;
    if (telemetry.targetElementIdentifier)
        report.targetElementIdentifier = std::uint64_t(*telemetry.targetElementIdentifier);
    report.isSecureInputActive = telemetry.isSecureInputActive;
    report.hadFocusedElement = telemetry.hadFocusedElement;
    report.isEditableTextFocused = telemetry.isEditableTextFocused;
    report.preCaretPosition = telemetry.preCaretPosition;
    report.duration = telemetry.duration;
    report.secureInputFieldAssessment = telemetry.secureFieldAssessment;
    report.textLeftOnClipboard = receipt.fallbackEffect == AXWriteFallbackEffect::textLeftOnClipboard;
    if (const auto abort = report.analyticsMetadata.constFind(QStringLiteral("abortReason"));
        abort != report.analyticsMetadata.cend())
        report.abortReason = *abort;

    if (report.pasteAttempt) {
        report.timingBreakdown = InsertionTimingBreakdown{telemetry.clipboardWrite,
                                                          fdn::Duration::zero(),
                                                          telemetry.pasteExecution,
                                                          telemetry.preInsertionSnapshot,
                                                          telemetry.captureBoundaryPreparation,
                                                          telemetry.timeToPasteDispatch,
                                                          telemetry.capturePreparationRequested};
    }
    return report;
}

InsertionReport DictationTextInsertionAdapter::makeReport(const AXWriteReceipt& receipt,
                                                          const std::optional<QString>& insertedText)
{
    Q_ASSERT(fdn::isMainThread());
    const AXCaptureTargetRef target = receipt.captureTarget;
    if (!target)
        return insertionReportOf(receipt, insertedText, std::nullopt, {});
    // One budget for the whole read, not one per call it makes: a hung target costs it once.
    const auto readCurrentText = [&target]() -> std::optional<QString> {
        return target->withDeadline(fieldReadBudget).currentText();
    };
    return insertionReportOf(receipt, insertedText, InsertionFieldBeforePaste::of(*target), readCurrentText);
}

} // namespace vorela
