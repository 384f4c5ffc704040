#include "AccessibilityKit/ax_write_telemetry.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Key = AXWriteAnalyticsKey;
using Signal = AXWriteSuspicionSignal;
using Failure = AXWriteFailureReason;
using Unverified = AXWriteUnverifiedReason;
using Effect = AXWriteFallbackEffect;
using Properties = QHash<QString, QString>;

// Keys every dictionary has.
const QList<Key> alwaysPresent{
    Key::success,
    Key::verified,
    Key::outcome,
    Key::targetBundleId,
    Key::secureInput,
    Key::hadFocusedElement,
    Key::isEditable,
    Key::durationMs,
    Key::clipboardLenBefore,
    Key::clipboardLenAfter,
    Key::clipboardChangeCountBefore,
    Key::clipboardChangeCountAfter,
    Key::clipboardOwnerBefore,
    Key::clipboardOwnerAfter,
    Key::modifierKeysDown,
    Key::focusedHashBefore,
    Key::focusedHashAfter,
    Key::focusedControlChanged,
    Key::hasPrivilegeIssues,
    Key::accessibilityFunctional,
    Key::writeReason,
    Key::writeFallback,
    Key::writeFallbackEffect,
    Key::writeTextPreserved,
};

AXWriteTelemetry telemetry()
{
    AXWriteTelemetry telemetry;
    telemetry.targetBundleId = QStringLiteral("org.example.editor");
    telemetry.hadFocusedElement = true;
    telemetry.isEditableTextFocused = true;
    telemetry.environmentBefore.clipboardLength = 12;
    telemetry.environmentBefore.clipboardChangeCount = 40;
    telemetry.environmentBefore.clipboardOwnerBundleId = QStringLiteral("org.example.editor");
    telemetry.environmentBefore.focusedElementHash = QStringLiteral("00000000000000aa");
    telemetry.environmentAfter = telemetry.environmentBefore;
    telemetry.environmentAfter.clipboardChangeCount = 41;
    return telemetry.withTimings(std::chrono::microseconds(42999), 3ms, std::chrono::microseconds(7500));
}

QString value(const Properties& properties, Key key)
{
    return properties.value(rawValue(key), QStringLiteral("<absent>"));
}

TEST(AXWriteAnalyticsKeyTest, keysAreTheirRawValuesInOrder)
{
    QStringList keys;
    for (const Key key : AXAllCases<Key>::values) {
        keys.append(rawValue(key));
        EXPECT_EQ(writeAnalyticsKeyFromRawValue(rawValue(key)), key);
    }
    EXPECT_EQ(keys.size(), 35);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.first(), QStringLiteral("success"));
    EXPECT_EQ(keys[13], QStringLiteral("pasteExecutionMs"));
    EXPECT_EQ(keys[14], QStringLiteral("clipboard_len_before"));
    EXPECT_EQ(keys.last(), QStringLiteral("write_block_cause"));
    EXPECT_EQ(writeAnalyticsKeyFromRawValue(u"clipboardLenBefore"), std::nullopt);
}

TEST(AXWriteAnalyticsTest, dictionariesOfTypicalWrites)
{
    const QString absent = QStringLiteral("<absent>");
    struct Case
    {
        const char* name;
        AXWriteOutcome outcome;
        QList<Signal> signals;
        Effect effect;
        QList<std::pair<Key, QString>> expected;
    };
    const Case cases[] = {
        {"verified by text marker",
         AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::textMarker)),
         {},
         Effect::notNeeded,
         {{Key::success, "true"},
          {Key::verified, "true"},
          {Key::outcome, "Verified"},
          {Key::verificationTier, "textMarker"},
          {Key::writeReason, "none"},
          {Key::pasteAttempt, "KeyboardPaste:success"},
          {Key::pasteAttemptDurationMs, "7"},
          {Key::clipboardWriteMs, "3"},
          {Key::pasteExecutionMs, "7"},
          {Key::writeTextPreserved, "true"},
          {Key::abortReason, absent},
          {Key::writeBlockCause, absent},
          {Key::writeSuspicionSignals, absent}}},
        {"no focused element",
         AXWriteOutcome::failed(Failure::noFocusedElement),
         {},
         Effect::reportedWithoutRecovery,
         {{Key::outcome, "Blocked"},
          {Key::success, "false"},
          {Key::abortReason, "no focused element"},
          {Key::writeBlockCause, "noFocusedElement"},
          {Key::writeReason, "noFocusedElement"},
          {Key::pasteAttempt, absent},
          {Key::pasteAttemptDurationMs, absent},
          {Key::clipboardWriteMs, absent},
          {Key::pasteExecutionMs, absent},
          {Key::verificationTier, absent},
          {Key::writeTextPreserved, "false"}}},
        {"paste keystroke failed",
         AXWriteOutcome::failed(Failure::pasteKeystrokeFailed),
         {},
         Effect::reportedWithoutRecovery,
         {{Key::outcome, "PasteFailed"},
          {Key::abortReason, absent},
          {Key::pasteAttempt, "KeyboardPaste:failure(paste key event failed)"},
          {Key::writeBlockCause, absent}}},
        {"target busy",
         AXWriteOutcome::failed(Failure::targetBusy),
         {},
         Effect::reportedWithoutRecovery,
         {{Key::outcome, "Blocked"},
          {Key::writeBlockCause, "targetBusy"},
          {Key::abortReason, absent},
          {Key::pasteAttempt, "KeyboardPaste:failure(target app did not answer accessibility reads)"}}},
        {"unverified but likely",
         AXWriteOutcome::unverified(Unverified::verificationWindowElapsed),
         {},
         Effect::notNeeded,
         {{Key::success, "true"},
          {Key::verified, "false"},
          {Key::outcome, "UnverifiedButLikely"},
          {Key::pasteAttempt, "KeyboardPaste:success"},
          {Key::writeTextPreserved, "true"},
          {Key::writeSuspicionSignals, absent},
          {Key::writeReason, "verificationWindowElapsed"}}},
        {"clipboard overwritten, nothing kept",
         AXWriteOutcome::unverified(Unverified::clipboardOverwrittenBeforePaste),
         {Signal::clipboardOverwritten},
         Effect::notNeeded,
         {{Key::success, "false"},
          {Key::writeTextPreserved, "false"},
          {Key::writeSuspicionSignals, "clipboardOverwritten"},
          {Key::pasteAttempt, "KeyboardPaste:failure(suspicious(clipboardOverwritten))"}}},
        {"clipboard overwritten, text left on the clipboard",
         AXWriteOutcome::unverified(Unverified::clipboardOverwrittenBeforePaste),
         {Signal::clipboardOverwritten},
         Effect::textLeftOnClipboard,
         {{Key::writeTextPreserved, "true"}, {Key::writeFallbackEffect, "textLeftOnClipboard"}}},
        {"two signals",
         AXWriteOutcome::unverified(Unverified::focusChangedDuringVerification),
         {Signal::focusChanged, Signal::modifierKeysHeld},
         Effect::reportedWithoutRecovery,
         {{Key::pasteAttempt, "KeyboardPaste:failure(suspicious(focusChanged,modifierKeysHeld))"},
          {Key::writeSuspicionSignals, "focusChanged,modifierKeysHeld"}}},
        {"secure field refused, text kept private",
         AXWriteOutcome::failed(Failure::secureFieldRefused),
         {},
         Effect::suppressedForPrivacy,
         {{Key::outcome, "SecureInputBlocked"},
          {Key::abortReason, "focused field is secure"},
          {Key::writeTextPreserved, "false"},
          {Key::writeFallbackEffect, "suppressedForPrivacy"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Properties properties = AXWriteAnalytics::properties(c.outcome, AXWriteFallback::copyToClipboard,
                                                                   c.effect, c.signals, telemetry());
        for (const Key key : alwaysPresent)
            EXPECT_TRUE(properties.contains(rawValue(key))) << rawValue(key).toStdString();
        for (const auto& [key, expected] : c.expected)
            EXPECT_EQ(value(properties, key), expected) << rawValue(key).toStdString();
        EXPECT_EQ(value(properties, Key::writeFallback), QStringLiteral("copyToClipboard"));
    }
}

TEST(AXWriteAnalyticsTest, environmentAndTelemetryValues)
{
    AXWriteTelemetry measured = telemetry();
    measured.environmentBefore.focusedElementHash.reset();
    measured.environmentAfter.modifierKeysDown = {AXWriteModifierKey::shift, AXWriteModifierKey::capsLock};
    measured.environmentAfter.accessibilityIsFunctioning = false;
    measured.environmentAfter.clipboardOwnerBundleId.reset();
    measured.secureFieldAssessment = QStringLiteral("notSecure");
    measured.preSelectionLength = -1;
    measured.electronAXEnablement = QStringLiteral("awake");
    measured.targetBundleId.reset();
    const Properties properties = AXWriteAnalytics::properties(
        AXWriteOutcome::verified(AXWriteVerificationTier::extendedRead(AXVerificationReadTier::containment)),
        AXWriteFallback::abortAndReport, Effect::notNeeded, {}, measured);

    const std::pair<Key, QString> expected[] = {
        {Key::targetBundleId, "unknown"},
        {Key::durationMs, "42"},
        {Key::secureInput, "false"},
        {Key::hadFocusedElement, "true"},
        {Key::isEditable, "true"},
        {Key::secureInputFieldAssessment, "notSecure"},
        {Key::clipboardLenBefore, "12"},
        {Key::clipboardLenAfter, "12"},
        {Key::clipboardChangeCountBefore, "40"},
        {Key::clipboardChangeCountAfter, "41"},
        {Key::clipboardOwnerBefore, "org.example.editor"},
        {Key::clipboardOwnerAfter, "unknown"},
        {Key::modifierKeysDown, "shift,capsLock"},
        {Key::focusedHashBefore, "nil"},
        {Key::focusedHashAfter, "00000000000000aa"},
        // The composer raises no focusChanged for a hash that only appeared; analytics record it.
        {Key::focusedControlChanged, "true"},
        {Key::hasPrivilegeIssues, "true"},
        {Key::accessibilityFunctional, "false"},
        {Key::preSelectionLength, "-1"},
        {Key::verificationTier, "containment+extended"},
        {Key::electronAXEnablement, "awake"},
        {Key::writeFallback, "abortAndReport"},
        {Key::writeFallbackEffect, "notNeeded"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(value(properties, key), text) << rawValue(key).toStdString();

    const Properties quiet = AXWriteAnalytics::properties(AXWriteOutcome::failed(Failure::emptyText),
                                                          AXWriteFallback::abortAndReport,
                                                          Effect::reportedWithoutRecovery, {}, AXWriteTelemetry());
    EXPECT_EQ(value(quiet, Key::modifierKeysDown), QString());
    EXPECT_EQ(value(quiet, Key::focusedControlChanged), QStringLiteral("false"));
    EXPECT_EQ(value(quiet, Key::focusedHashAfter), QStringLiteral("nil"));
    for (const Key key : {Key::secureInputFieldAssessment, Key::preSelectionLength, Key::electronAXEnablement})
        EXPECT_EQ(value(quiet, key), QStringLiteral("<absent>")) << rawValue(key).toStdString();
}

TEST(AXWriteAnalyticsTest, millisecondsDropTheFraction)
{
    EXPECT_EQ(AXWriteAnalytics::wholeMilliseconds(std::chrono::nanoseconds(1999900)), 1);
    EXPECT_EQ(AXWriteAnalytics::wholeMilliseconds(0ns), 0);
    EXPECT_EQ(AXWriteAnalytics::wholeMilliseconds(std::chrono::seconds(3) + 999999ns), 3000);
}

TEST(AXWriteAnalyticsTest, withTimingsReplacesOnlyThePhaseTimings)
{
    AXWriteTelemetry original = telemetry();
    original.preInsertionSnapshot = 4ms;
    original.timeToPasteDispatch = 9ms;
    const AXWriteTelemetry timed = original.withTimings(100ms, 10ms, 20ms);
    EXPECT_EQ(timed.duration, 100ms);
    EXPECT_EQ(timed.clipboardWrite, 10ms);
    EXPECT_EQ(timed.pasteExecution, 20ms);
    AXWriteTelemetry restored = timed.withTimings(original.duration, original.clipboardWrite, original.pasteExecution);
    EXPECT_EQ(restored, original);
}

TEST(AXWriteAnalyticsTest, summaryLine)
{
    EXPECT_EQ(
        AXWriteAnalytics::summary(AXWriteOutcome::verified(AXWriteVerificationTier::notification()), {}, telemetry()),
        QStringLiteral("Verified -> KeyboardPaste(success) | target=org.example.editor | 42ms"));
    EXPECT_EQ(AXWriteAnalytics::summary(AXWriteOutcome::unverified(Unverified::modifierKeysHeldDuringPaste),
                                        {Signal::modifierKeysHeld}, AXWriteTelemetry()),
              QStringLiteral("UnverifiedAndSuspicious -> KeyboardPaste(failure(suspicious(modifierKeysHeld))) | "
                             "target=unknown | 0ms"));
    EXPECT_EQ(AXWriteAnalytics::summary(AXWriteOutcome::failed(Failure::noEditableField), {}, telemetry()),
              QStringLiteral("NoEditableField -> none | target=org.example.editor | 42ms"));
}

class RecordingSink final : public AXWriteAnalyticsSink
{
public:
    void writeFinished(const QHash<QString, QString>& properties, const QString& summary) override
    {
        reports.append({properties, summary});
    }
    QList<std::pair<Properties, QString>> reports;
};

TEST(AXWriteAnalyticsTest, aReceiptReportsItsOwnFields)
{
    AXWriteReceipt receipt;
    receipt.outcome = AXWriteOutcome::unverified(Unverified::clipboardOverwrittenBeforePaste);
    receipt.fallback = AXWriteFallback::copyToClipboard;
    receipt.fallbackEffect = Effect::textLeftOnClipboard;
    receipt.signals = {Signal::clipboardOverwritten};
    receipt.telemetry = telemetry();
    const Properties expected = AXWriteAnalytics::properties(receipt.outcome, receipt.fallback, receipt.fallbackEffect,
                                                             receipt.signals, receipt.telemetry);
    EXPECT_EQ(receipt.analyticsProperties(), expected);
    EXPECT_EQ(value(expected, Key::writeTextPreserved), QStringLiteral("true"));

    RecordingSink sink;
    reportWrite(sink, receipt);
    ASSERT_EQ(sink.reports.size(), 1);
    EXPECT_EQ(sink.reports.first().first, expected);
    EXPECT_EQ(sink.reports.first().second,
              AXWriteAnalytics::summary(receipt.outcome, receipt.signals, receipt.telemetry));
}

} // namespace
} // namespace AccessibilityKit
