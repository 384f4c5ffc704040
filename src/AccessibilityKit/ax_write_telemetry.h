// What a finished write tells logs and analytics: the flat text dictionary of its outcome,
// fallback, signals and measurements, and a one-line summary. Neither ever holds text of the
// target application or the written text. Pure values, any thread; the application decides
// where they go through a sink.
#pragma once

#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/ax_write_fallback.h"
#include "AccessibilityKit/ax_write_outcome.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace AccessibilityKit {

enum class AXWriteAnalyticsKey {
    success,
    verified,
    outcome,
    targetBundleId,
    secureInput,
    hadFocusedElement,
    isEditable,
    durationMs,
    abortReason,
    secureInputFieldAssessment,
    pasteAttempt,
    pasteAttemptDurationMs,
    clipboardWriteMs,
    pasteExecutionMs,
    clipboardLenBefore,
    clipboardLenAfter,
    clipboardChangeCountBefore,
    clipboardChangeCountAfter,
    clipboardOwnerBefore,
    clipboardOwnerAfter,
    modifierKeysDown,
    focusedHashBefore,
    focusedHashAfter,
    focusedControlChanged,
    hasPrivilegeIssues,
    accessibilityFunctional,
    preSelectionLength,
    verificationTier,
    electronAXEnablement,
    writeReason,
    writeFallback,
    writeFallbackEffect,
    writeTextPreserved,
    writeSuspicionSignals,
    writeBlockCause,
};

template<>
struct AXAllCases<AXWriteAnalyticsKey>
{
    using K = AXWriteAnalyticsKey;
    static constexpr std::array values{
        K::success,
        K::verified,
        K::outcome,
        K::targetBundleId,
        K::secureInput,
        K::hadFocusedElement,
        K::isEditable,
        K::durationMs,
        K::abortReason,
        K::secureInputFieldAssessment,
        K::pasteAttempt,
        K::pasteAttemptDurationMs,
        K::clipboardWriteMs,
        K::pasteExecutionMs,
        K::clipboardLenBefore,
        K::clipboardLenAfter,
        K::clipboardChangeCountBefore,
        K::clipboardChangeCountAfter,
        K::clipboardOwnerBefore,
        K::clipboardOwnerAfter,
        K::modifierKeysDown,
        K::focusedHashBefore,
        K::focusedHashAfter,
        K::focusedControlChanged,
        K::hasPrivilegeIssues,
        K::accessibilityFunctional,
        K::preSelectionLength,
        K::verificationTier,
        K::electronAXEnablement,
        K::writeReason,
        K::writeFallback,
        K::writeFallbackEffect,
        K::writeTextPreserved,
        K::writeSuspicionSignals,
        K::writeBlockCause,
    };
};

// The dictionary key ("durationMs", "clipboard_len_before").
QString rawValue(AXWriteAnalyticsKey key);
std::optional<AXWriteAnalyticsKey> writeAnalyticsKeyFromRawValue(QStringView text);

namespace AXWriteAnalytics {

// The write method under which "pasteAttempt" reports a paste; its values start with it and ":".
inline const QString writeMethodName = QStringLiteral("KeyboardPaste");
// The same for a write into the field's EditableText interface.
inline const QString editableTextMethodName = QStringLiteral("EditableText");
QString methodName(AXWriteMethod method);

// Whole milliseconds, the fraction dropped.
qint64 wholeMilliseconds(fdn::Duration duration);
// "success", "failure(<message>)" or "failure(suspicious(<signals>))"; nothing for a failure
// before the paste was tried.
std::optional<QString> attemptResult(const AXWriteOutcome& outcome, const QList<AXWriteSuspicionSignal>& signals);
// Whether the user still has the text: it arrived (or most likely did), or it was left on the
// clipboard.
bool textPreserved(const AXWriteOutcome& outcome, AXWriteFallbackEffect effect);

QHash<QString, QString> properties(const AXWriteOutcome& outcome, AXWriteFallback fallback,
                                   AXWriteFallbackEffect fallbackEffect, const QList<AXWriteSuspicionSignal>& signals,
                                   const AXWriteTelemetry& telemetry);
// "Verified -> KeyboardPaste(success) | target=org.example.editor | 42ms".
QString summary(const AXWriteOutcome& outcome, const QList<AXWriteSuspicionSignal>& signals,
                const AXWriteTelemetry& telemetry);

} // namespace AXWriteAnalytics

// Where the application sends what each write reports (its telemetry service lives above this
// module). Main thread.
class AXWriteAnalyticsSink
{
public:
    virtual ~AXWriteAnalyticsSink() = default;
    virtual void writeFinished(const QHash<QString, QString>& properties, const QString& summary) = 0;
};

class AXNoOpWriteAnalyticsSink final : public AXWriteAnalyticsSink
{
public:
    void writeFinished(const QHash<QString, QString>&, const QString&) override {}
};

// Hands a finished write's dictionary and summary to `sink`.
void reportWrite(AXWriteAnalyticsSink& sink, const AXWriteReceipt& receipt);

} // namespace AccessibilityKit
