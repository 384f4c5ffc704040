#include "AccessibilityKit/ax_write_outcome.h"

#include <limits>

namespace AccessibilityKit {

QString rawValue(AXWriteSuspicionSignal signal)
{
    switch (signal) {
    case AXWriteSuspicionSignal::focusChanged:
        return QStringLiteral("focusChanged");
    case AXWriteSuspicionSignal::modifierKeysHeld:
        return QStringLiteral("modifierKeysHeld");
    case AXWriteSuspicionSignal::clipboardOverwritten:
        return QStringLiteral("clipboardOverwritten");
    case AXWriteSuspicionSignal::privilegeIssues:
        return QStringLiteral("privilegeIssues");
    case AXWriteSuspicionSignal::clipboardNotPopulated:
        return QStringLiteral("clipboardNotPopulated");
    case AXWriteSuspicionSignal::targetNotEditable:
        return QStringLiteral("targetNotEditable");
    }
    return {};
}

QString rawValue(AXWriteFailureReason reason)
{
    switch (reason) {
    case AXWriteFailureReason::emptyText:
        return QStringLiteral("emptyText");
    case AXWriteFailureReason::accessibilityNotTrusted:
        return QStringLiteral("accessibilityNotTrusted");
    case AXWriteFailureReason::secureFieldRefused:
        return QStringLiteral("secureFieldRefused");
    case AXWriteFailureReason::noFocusedElement:
        return QStringLiteral("noFocusedElement");
    case AXWriteFailureReason::noEditableField:
        return QStringLiteral("noEditableField");
    case AXWriteFailureReason::targetElementInvalid:
        return QStringLiteral("targetElementInvalid");
    case AXWriteFailureReason::clipboardWriteFailed:
        return QStringLiteral("clipboardWriteFailed");
    case AXWriteFailureReason::focusStolenBeforeWrite:
        return QStringLiteral("focusStolenBeforeWrite");
    case AXWriteFailureReason::pasteKeystrokeFailed:
        return QStringLiteral("pasteKeystrokeFailed");
    case AXWriteFailureReason::targetBusy:
        return QStringLiteral("targetBusy");
    case AXWriteFailureReason::writeCancelled:
        return QStringLiteral("writeCancelled");
    case AXWriteFailureReason::selectionKept:
        return QStringLiteral("selectionKept");
    }
    return {};
}

QString rawValue(AXWriteUnverifiedReason reason)
{
    switch (reason) {
    case AXWriteUnverifiedReason::verificationWindowElapsed:
        return QStringLiteral("verificationWindowElapsed");
    case AXWriteUnverifiedReason::extendedVerificationWindowElapsed:
        return QStringLiteral("extendedVerificationWindowElapsed");
    case AXWriteUnverifiedReason::verificationUnavailable:
        return QStringLiteral("verificationUnavailable");
    case AXWriteUnverifiedReason::targetElementDestroyed:
        return QStringLiteral("targetElementDestroyed");
    case AXWriteUnverifiedReason::focusChangedDuringVerification:
        return QStringLiteral("focusChangedDuringVerification");
    case AXWriteUnverifiedReason::modifierKeysHeldDuringPaste:
        return QStringLiteral("modifierKeysHeldDuringPaste");
    case AXWriteUnverifiedReason::clipboardOverwrittenBeforePaste:
        return QStringLiteral("clipboardOverwrittenBeforePaste");
    case AXWriteUnverifiedReason::accessibilityPrivilegeLost:
        return QStringLiteral("accessibilityPrivilegeLost");
    case AXWriteUnverifiedReason::clipboardNotPopulated:
        return QStringLiteral("clipboardNotPopulated");
    case AXWriteUnverifiedReason::targetNotEditable:
        return QStringLiteral("targetNotEditable");
    }
    return {};
}

QString failureMessage(AXWriteFailureReason reason)
{
    switch (reason) {
    case AXWriteFailureReason::emptyText:
        return QStringLiteral("nothing to insert");
    case AXWriteFailureReason::accessibilityNotTrusted:
        return QStringLiteral("accessibility permission is not granted");
    case AXWriteFailureReason::secureFieldRefused:
        return QStringLiteral("focused field is secure");
    case AXWriteFailureReason::noFocusedElement:
        return QStringLiteral("no focused element");
    case AXWriteFailureReason::noEditableField:
        return QStringLiteral("focused element is not editable");
    case AXWriteFailureReason::targetElementInvalid:
        return QStringLiteral("focused element is no longer valid");
    case AXWriteFailureReason::clipboardWriteFailed:
        return QStringLiteral("clipboard write did not commit");
    case AXWriteFailureReason::focusStolenBeforeWrite:
        return QStringLiteral("frontmost app changed before paste");
    case AXWriteFailureReason::pasteKeystrokeFailed:
        return QStringLiteral("paste key event failed");
    case AXWriteFailureReason::targetBusy:
        return QStringLiteral("target app did not answer accessibility reads");
    case AXWriteFailureReason::writeCancelled:
        return QStringLiteral("write was cancelled");
    case AXWriteFailureReason::selectionKept:
        return QStringLiteral("a selection the text may not replace");
    }
    return {};
}

QString failureLabel(AXWriteFailureReason reason)
{
    switch (reason) {
    case AXWriteFailureReason::emptyText:
        return QStringLiteral("Empty");
    case AXWriteFailureReason::accessibilityNotTrusted:
        return QStringLiteral("Disabled");
    case AXWriteFailureReason::secureFieldRefused:
        return QStringLiteral("SecureInputBlocked");
    case AXWriteFailureReason::noEditableField:
        return QStringLiteral("NoEditableField");
    case AXWriteFailureReason::focusStolenBeforeWrite:
        return QStringLiteral("FocusStolen");
    case AXWriteFailureReason::pasteKeystrokeFailed:
        return QStringLiteral("PasteFailed");
    case AXWriteFailureReason::noFocusedElement:
    case AXWriteFailureReason::targetElementInvalid:
    case AXWriteFailureReason::clipboardWriteFailed:
    case AXWriteFailureReason::targetBusy:
    case AXWriteFailureReason::writeCancelled:
    case AXWriteFailureReason::selectionKept:
        return QStringLiteral("Blocked");
    }
    return {};
}

bool isBlocked(AXWriteFailureReason reason)
{
    return failureLabel(reason) == QLatin1String("Blocked");
}

bool isSecureFieldRefusal(AXWriteFailureReason reason)
{
    return reason == AXWriteFailureReason::secureFieldRefused;
}

QList<AXWriteFailureReason> secureFieldRefusals()
{
    QList<AXWriteFailureReason> refusals;
    for (const AXWriteFailureReason reason : AXAllCases<AXWriteFailureReason>::values) {
        if (isSecureFieldRefusal(reason))
            refusals.append(reason);
    }
    return refusals;
}

bool isLikelyLanded(AXWriteUnverifiedReason reason)
{
    return static_cast<int>(reason) < static_cast<int>(AXWriteUnverifiedReason::focusChangedDuringVerification);
}

QString unverifiedLabel(AXWriteUnverifiedReason reason)
{
    return isLikelyLanded(reason) ? QStringLiteral("UnverifiedButLikely") : QStringLiteral("UnverifiedAndSuspicious");
}

AXWriteUnverifiedReason unverifiedReason(AXWriteSuspicionSignal signal)
{
    switch (signal) {
    case AXWriteSuspicionSignal::focusChanged:
        return AXWriteUnverifiedReason::focusChangedDuringVerification;
    case AXWriteSuspicionSignal::modifierKeysHeld:
        return AXWriteUnverifiedReason::modifierKeysHeldDuringPaste;
    case AXWriteSuspicionSignal::clipboardOverwritten:
        return AXWriteUnverifiedReason::clipboardOverwrittenBeforePaste;
    case AXWriteSuspicionSignal::privilegeIssues:
        return AXWriteUnverifiedReason::accessibilityPrivilegeLost;
    case AXWriteSuspicionSignal::clipboardNotPopulated:
        return AXWriteUnverifiedReason::clipboardNotPopulated;
    case AXWriteSuspicionSignal::targetNotEditable:
        return AXWriteUnverifiedReason::targetNotEditable;
    }
    return AXWriteUnverifiedReason::focusChangedDuringVerification;
}

QString AXWriteVerificationTier::label() const
{
    switch (kind) {
    case Kind::read:
        return readTier ? rawValue(*readTier) : QString();
    case Kind::extendedRead:
        return readTier ? rawValue(*readTier) + QStringLiteral("+extended") : QString();
    case Kind::notification:
        return QStringLiteral("notification");
    }
    return {};
}

bool AXWriteOutcome::countsAsSuccess() const
{
    switch (m_kind) {
    case Kind::verified:
        return true;
    case Kind::failed:
        return false;
    case Kind::unverified:
        return isLikelyLanded(*m_unverified);
    }
    return false;
}

QString AXWriteOutcome::label() const
{
    switch (m_kind) {
    case Kind::verified:
        return QStringLiteral("Verified");
    case Kind::failed:
        return failureLabel(*m_failure);
    case Kind::unverified:
        return unverifiedLabel(*m_unverified);
    }
    return {};
}

std::optional<QString> AXWriteOutcome::reasonName() const
{
    switch (m_kind) {
    case Kind::verified:
        return std::nullopt;
    case Kind::failed:
        return rawValue(*m_failure);
    case Kind::unverified:
        return rawValue(*m_unverified);
    }
    return std::nullopt;
}

namespace AXWriteSuspicionComposer {

QList<AXWriteSuspicionSignal> signals(const AXWriteEnvironment& before, const AXWriteEnvironment& after,
                                      bool isEditableFocus, bool observationArmed)
{
    QList<AXWriteSuspicionSignal> raised;
    if (before.focusedElementHash && after.focusedElementHash
        && *before.focusedElementHash != *after.focusedElementHash)
        raised.append(AXWriteSuspicionSignal::focusChanged);
    if (!after.modifierKeysDown.isEmpty())
        raised.append(AXWriteSuspicionSignal::modifierKeysHeld);
    // Our own payload moves the count by one; more means someone else wrote meanwhile. A
    // difference too large to hold is the same suspicion.
    qint64 rise = 0;
    if (__builtin_sub_overflow(after.clipboardChangeCount, before.clipboardChangeCount, &rise) || rise >= 2)
        raised.append(AXWriteSuspicionSignal::clipboardOverwritten);
    if (!after.accessibilityIsFunctioning)
        raised.append(AXWriteSuspicionSignal::privilegeIssues);
    if (after.clipboardLength == 0)
        raised.append(AXWriteSuspicionSignal::clipboardNotPopulated);
    if (observationArmed && !isEditableFocus)
        raised.append(AXWriteSuspicionSignal::targetNotEditable);
    return raised;
}

} // namespace AXWriteSuspicionComposer

} // namespace AccessibilityKit
