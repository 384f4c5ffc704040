#include "AccessibilityKit/ax_write_telemetry.h"

#include <chrono>

namespace AccessibilityKit {

namespace {

QString truth(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orUnknown(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("unknown");
}

QString joined(const QList<AXWriteSuspicionSignal>& signals)
{
    QStringList names;
    for (const AXWriteSuspicionSignal signal : signals)
        names.append(rawValue(signal));
    return names.join(QLatin1Char(','));
}

QString joined(const QList<AXWriteModifierKey>& keys)
{
    QStringList names;
    for (const AXWriteModifierKey key : keys)
        names.append(rawValue(key));
    return names.join(QLatin1Char(','));
}

} // namespace

QString rawValue(AXWriteAnalyticsKey key)
{
    using K = AXWriteAnalyticsKey;
    switch (key) {
    case K::success:
        return QStringLiteral("success");
    case K::verified:
        return QStringLiteral("verified");
    case K::outcome:
        return QStringLiteral("outcome");
    case K::targetBundleId:
        return QStringLiteral("targetBundleId");
    case K::secureInput:
        return QStringLiteral("secureInput");
    case K::hadFocusedElement:
        return QStringLiteral("hadFocusedElement");
    case K::isEditable:
        return QStringLiteral("isEditable");
    case K::durationMs:
        return QStringLiteral("durationMs");
    case K::abortReason:
        return QStringLiteral("abortReason");
    case K::secureInputFieldAssessment:
        return QStringLiteral("secureInputFieldAssessment");
    case K::pasteAttempt:
        return QStringLiteral("pasteAttempt");
    case K::pasteAttemptDurationMs:
        return QStringLiteral("pasteAttemptDurationMs");
    case K::clipboardWriteMs:
        return QStringLiteral("clipboardWriteMs");
    case K::pasteExecutionMs:
        return QStringLiteral("pasteExecutionMs");
    case K::clipboardLenBefore:
        return QStringLiteral("clipboard_len_before");
    case K::clipboardLenAfter:
        return QStringLiteral("clipboard_len_after");
    case K::clipboardChangeCountBefore:
        return QStringLiteral("clipboard_change_count_before");
    case K::clipboardChangeCountAfter:
        return QStringLiteral("clipboard_change_count_after");
    case K::clipboardOwnerBefore:
        return QStringLiteral("clipboard_owner_before");
    case K::clipboardOwnerAfter:
        return QStringLiteral("clipboard_owner_after");
    case K::modifierKeysDown:
        return QStringLiteral("modifier_keys_down");
    case K::focusedHashBefore:
        return QStringLiteral("focused_hash_before");
    case K::focusedHashAfter:
        return QStringLiteral("focused_hash_after");
    case K::focusedControlChanged:
        return QStringLiteral("focused_control_changed");
    case K::hasPrivilegeIssues:
        return QStringLiteral("has_privilege_issues");
    case K::accessibilityFunctional:
        return QStringLiteral("accessibility_functional");
    case K::preSelectionLength:
        return QStringLiteral("pre_selection_length");
    case K::verificationTier:
        return QStringLiteral("verification_tier");
    case K::electronAXEnablement:
        return QStringLiteral("electron_ax_enablement");
    case K::writeReason:
        return QStringLiteral("write_reason");
    case K::writeFallback:
        return QStringLiteral("write_fallback");
    case K::writeFallbackEffect:
        return QStringLiteral("write_fallback_effect");
    case K::writeTextPreserved:
        return QStringLiteral("write_text_preserved");
    case K::writeSuspicionSignals:
        return QStringLiteral("write_suspicion_signals");
    case K::writeBlockCause:
        break;
    }
    return QStringLiteral("write_block_cause");
}

std::optional<AXWriteAnalyticsKey> writeAnalyticsKeyFromRawValue(QStringView text)
{
    for (const AXWriteAnalyticsKey key : AXAllCases<AXWriteAnalyticsKey>::values) {
        if (rawValue(key) == text)
            return key;
    }
    return std::nullopt;
}

AXWriteTelemetry AXWriteTelemetry::withTimings(fdn::Duration totalDuration, fdn::Duration clipboardWriteDuration,
                                               fdn::Duration pasteExecutionDuration) const
{
    AXWriteTelemetry copy = *this;
    copy.duration = totalDuration;
    copy.clipboardWrite = clipboardWriteDuration;
    copy.pasteExecution = pasteExecutionDuration;
    return copy;
}

namespace AXWriteAnalytics {

qint64 wholeMilliseconds(fdn::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::optional<QString> attemptResult(const AXWriteOutcome& outcome, const QList<AXWriteSuspicionSignal>& signals)
{
    switch (outcome.kind()) {
    case AXWriteOutcome::Kind::verified:
        return QStringLiteral("success");
    case AXWriteOutcome::Kind::failed: {
        const AXWriteFailureReason reason = *outcome.failureReason();
        if (reason != AXWriteFailureReason::pasteKeystrokeFailed && reason != AXWriteFailureReason::targetBusy)
            return std::nullopt;
        return QString(QStringLiteral("failure(") + failureMessage(reason) + QLatin1Char(')'));
    }
    case AXWriteOutcome::Kind::unverified:
        break;
    }
    if (signals.isEmpty())
        return QStringLiteral("success");
    return QString(QStringLiteral("failure(suspicious(") + joined(signals) + QStringLiteral("))"));
}

QString methodName(AXWriteMethod method)
{
    return method == AXWriteMethod::editableText ? editableTextMethodName : writeMethodName;
}

bool textPreserved(const AXWriteOutcome& outcome, AXWriteFallbackEffect effect)
{
    if (outcome.isVerified() || effect == AXWriteFallbackEffect::textLeftOnClipboard)
        return true;
    const std::optional<AXWriteUnverifiedReason> reason = outcome.unverifiedReason();
    return reason && isLikelyLanded(*reason);
}

QHash<QString, QString> properties(const AXWriteOutcome& outcome, AXWriteFallback fallback,
                                   AXWriteFallbackEffect fallbackEffect, const QList<AXWriteSuspicionSignal>& signals,
                                   const AXWriteTelemetry& telemetry)
{
    using K = AXWriteAnalyticsKey;
    QHash<QString, QString> values;
    const auto set = [&values](K key, const QString& value) { values.insert(rawValue(key), value); };
    const AXWriteEnvironment& before = telemetry.environmentBefore;
    const AXWriteEnvironment& after = telemetry.environmentAfter;
    const std::optional<AXWriteFailureReason> failure = outcome.failureReason();

    set(K::success, truth(outcome.countsAsSuccess()));
    set(K::verified, truth(outcome.isVerified()));
    set(K::outcome, outcome.label());
    set(K::targetBundleId, orUnknown(telemetry.targetBundleId));
    set(K::secureInput, truth(telemetry.isSecureInputActive));
    set(K::hadFocusedElement, truth(telemetry.hadFocusedElement));
    set(K::isEditable, truth(telemetry.isEditableTextFocused));
    set(K::durationMs, QString::number(wholeMilliseconds(telemetry.duration)));

    if (failure && *failure != AXWriteFailureReason::pasteKeystrokeFailed
        && *failure != AXWriteFailureReason::targetBusy)
        set(K::abortReason, failureMessage(*failure));
    if (telemetry.secureFieldAssessment)
        set(K::secureInputFieldAssessment, *telemetry.secureFieldAssessment);
    if (const std::optional<QString> attempt = attemptResult(outcome, signals)) {
        set(K::pasteAttempt, QString(methodName(telemetry.method) + QLatin1Char(':') + *attempt));
        set(K::pasteAttemptDurationMs, QString::number(wholeMilliseconds(telemetry.pasteExecution)));
        set(K::clipboardWriteMs, QString::number(wholeMilliseconds(telemetry.clipboardWrite)));
        set(K::pasteExecutionMs, QString::number(wholeMilliseconds(telemetry.pasteExecution)));
    }
    set(K::clipboardLenBefore, QString::number(before.clipboardLength));
    set(K::clipboardLenAfter, QString::number(after.clipboardLength));
    set(K::clipboardChangeCountBefore, QString::number(before.clipboardChangeCount));
    set(K::clipboardChangeCountAfter, QString::number(after.clipboardChangeCount));
    set(K::clipboardOwnerBefore, orUnknown(before.clipboardOwnerBundleId));
    set(K::clipboardOwnerAfter, orUnknown(after.clipboardOwnerBundleId));
    set(K::modifierKeysDown, joined(after.modifierKeysDown));
    set(K::focusedHashBefore, before.focusedElementHash.value_or(QStringLiteral("nil")));
    set(K::focusedHashAfter, after.focusedElementHash.value_or(QStringLiteral("nil")));
    set(K::focusedControlChanged, truth(before.focusedElementHash != after.focusedElementHash));
    set(K::hasPrivilegeIssues, truth(!after.accessibilityIsFunctioning));
    set(K::accessibilityFunctional, truth(after.accessibilityIsFunctioning));
    if (telemetry.preSelectionLength)
        set(K::preSelectionLength, QString::number(*telemetry.preSelectionLength));
    if (const std::optional<AXWriteVerificationTier> tier = outcome.verificationTier(); tier && outcome.isVerified())
        set(K::verificationTier, tier->label());
    if (telemetry.electronAXEnablement)
        set(K::electronAXEnablement, *telemetry.electronAXEnablement);
    set(K::writeReason, outcome.reasonName().value_or(QStringLiteral("none")));
    set(K::writeFallback, rawValue(fallback));
    set(K::writeFallbackEffect, rawValue(fallbackEffect));
    set(K::writeTextPreserved, truth(textPreserved(outcome, fallbackEffect)));
    if (!signals.isEmpty())
        set(K::writeSuspicionSignals, joined(signals));
    if (failure && isBlocked(*failure))
        set(K::writeBlockCause, rawValue(*failure));
    return values;
}

QString summary(const AXWriteOutcome& outcome, const QList<AXWriteSuspicionSignal>& signals,
                const AXWriteTelemetry& telemetry)
{
    const std::optional<QString> attempt = attemptResult(outcome, signals);
    const QString method = attempt
        ? QString(methodName(telemetry.method) + QLatin1Char('(') + *attempt + QLatin1Char(')'))
        : QStringLiteral("none");
    return QString(outcome.label() + QStringLiteral(" -> ") + method + QStringLiteral(" | target=")
                   + orUnknown(telemetry.targetBundleId) + QStringLiteral(" | ")
                   + QString::number(wholeMilliseconds(telemetry.duration)) + QStringLiteral("ms"));
}

} // namespace AXWriteAnalytics

QHash<QString, QString> AXWriteReceipt::analyticsProperties() const
{
    return AXWriteAnalytics::properties(outcome, fallback, fallbackEffect, signals, telemetry);
}

void reportWrite(AXWriteAnalyticsSink& sink, const AXWriteReceipt& receipt)
{
    sink.writeFinished(receipt.analyticsProperties(),
                       AXWriteAnalytics::summary(receipt.outcome, receipt.signals, receipt.telemetry));
}

} // namespace AccessibilityKit
