// Writing text into another application's focused field: what a write is asked with, what it
// reports back, and the writer's one operation. AXWriter (ax_writer.h) implements it; a writer
// that refuses every write stands in where no desktop is at hand.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_clipboard_manager.h"
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_write_environment.h"
#include "AccessibilityKit/ax_write_outcome.h"
#include "AccessibilityKit/ax_write_target.h"
#include "Foundation/clock.h"

#include <QByteArray>
#include <QHash>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {

class AXLaneRegistry;
class AXWriteObserving;

enum class AXWriteFallback { copyToClipboard, abortAndReport };
enum class AXWriteFallbackEffect { notNeeded, textLeftOnClipboard, reportedWithoutRecovery, suppressedForPrivacy };
// How the text went in: pasted from the clipboard, or written into the field over its
// accessibility interface (EditableText), which leaves the clipboard alone.
enum class AXWriteMethod { keyboardPaste, editableText };

struct AXWriteTelemetry
{
    std::optional<QString> targetBundleId;
    std::optional<qint32> targetProcessIdentifier;
    std::optional<size_t> targetElementIdentifier;
    bool isSecureInputActive = false;
    bool hadFocusedElement = false;
    bool isEditableTextFocused = false;
    std::optional<QString> secureFieldAssessment;
    std::optional<qint64> preSelectionLength;
    std::optional<qint64> preCaretPosition;
    std::optional<QString> electronAXEnablement;
    AXWriteEnvironment environmentBefore;
    AXWriteEnvironment environmentAfter;
    fdn::Duration duration{};
    fdn::Duration clipboardWrite{};
    fdn::Duration pasteExecution{};
    bool capturePreparationRequested = false;
    fdn::Duration preInsertionSnapshot{};
    fdn::Duration captureBoundaryPreparation{};
    std::optional<fdn::Duration> timeToPasteDispatch;
    AXWriteMethod method = AXWriteMethod::keyboardPaste;

    // A copy with the three phase timings replaced.
    AXWriteTelemetry withTimings(fdn::Duration totalDuration, fdn::Duration clipboardWriteDuration,
                                 fdn::Duration pasteExecutionDuration) const;
    bool operator==(const AXWriteTelemetry&) const = default;
};

// The field that received a write, for following the user's later edits; made by the writer.
class AXCaptureTarget;
using AXCaptureTargetRef = std::shared_ptr<const AXCaptureTarget>;
// Called just before the paste with the capture target (none without a target element) and the
// id of the application written into.
using AXCapturePreparation = std::function<void(AXCaptureTargetRef, std::optional<QString>)>;

struct AXWriteReceipt
{
    AXWriteOutcome outcome = AXWriteOutcome::failed(AXWriteFailureReason::writeCancelled);
    AXWriteFallback fallback = AXWriteFallback::abortAndReport;
    AXWriteFallbackEffect fallbackEffect = AXWriteFallbackEffect::reportedWithoutRecovery;
    QList<AXWriteSuspicionSignal> signals;
    AXWriteTelemetry telemetry;
    AXCaptureTargetRef captureTarget;

    // The message of a failed outcome; nothing otherwise.
    std::optional<QString> failureMessage() const;
    bool isSecureFieldRefusal() const;
    // Whether the focused element's kind differs before and after the write (one side unknown
    // counts as a change, both unknown as none).
    bool focusedElementChanged() const;
    bool accessibilityStoppedFunctioning() const;
    // The fallback left the text on the clipboard, or only reported the failure.
    bool requiresUserNotice() const;
    bool wasSuppressedForPrivacy() const;
    // Whether the fallback's effect agrees with the outcome.
    bool isConsistent() const;
    // The write's analytics dictionary; the text written is never in it.
    QHash<QString, QString> analyticsProperties() const;

    // Capture targets compare by value.
    bool operator==(const AXWriteReceipt& other) const;
};

// The flavors that tell clipboard managers what a write is (transient, our own fallback,
// concealed) and who made it.
QList<PasteboardFlavor> pasteboardMarkers(AXPasteboardIntent intent, bool concealed,
                                          const std::optional<QString>& sourceBundleId);
PasteboardFlavor plainTextFlavor(const QString& text);

// What asking for the user's clipboard back came to.
enum class ClipboardGiveBack {
    givenBack,
    // None replaced, the user copied since, or it was kept too long.
    nothing,
    // Written, yet reading the clipboard back does not find it (the desktop ignored the write):
    // the clipboard still holds the copy, and the user's contents are kept for another try.
    refused,
};

// Main thread.
class AXTextWriter
{
public:
    virtual ~AXTextWriter() = default;

    // Whether the user's clipboard is put back after a paste (else the written text stays there).
    virtual bool restoresClipboard() const = 0;
    // Never fails: every problem is a receipt. The receipt's telemetry records whether a capture
    // preparation was given.
    virtual QCoro::Task<AXWriteReceipt> write(QString text, AXWriteTarget target, AXWriteFallback fallback,
                                              AXPasteboardSensitivity sensitivity,
                                              std::optional<AXCapturePreparation> prepareCapture) = 0;
    // The same text pasted with `markup` (HTML of it) beside it on the clipboard, for a web
    // editor that keeps the links and emphasis it holds; never written into the field directly.
    virtual QCoro::Task<AXWriteReceipt> writeMarkup(QString text, QString markup, AXWriteTarget target,
                                                    AXWriteFallback fallback) = 0;
    // Gives back what the clipboard held before this writer's fallback copies replaced it, while
    // the clipboard still holds the last of them.
    virtual QCoro::Task<ClipboardGiveBack> restoreClipboardReplacedByFallback()
    {
        co_return ClipboardGiveBack::nothing;
    }
    // The focused application's selection copied with its copy chord, as its HTML ("text/html"),
    // the user's clipboard given back as it was; none where nothing copied HTML in time.
    virtual QCoro::Task<std::optional<QString>> copySelectionMarkup() { co_return std::nullopt; }
};

// What the application gives each writer; the two writers differ only in restoresClipboard.
struct AXWriterSettings
{
    // The observation center, as the writer and its verifier use it.
    AXWriteObserving* observation = nullptr;
    // Where the writer's target reader runs its reads.
    AXLaneRegistry* lanes = nullptr;
    std::function<AXAppProfile(std::optional<QString>)> profileForBundleId;
    std::function<std::optional<QString>()> frontmostBundleId;
    std::function<std::optional<qint32>()> frontmostProcessIdentifier;
    // True where the desktop tells that no window is in front (the bare desktop, every window
    // minimised); empty, or false, where it cannot tell.
    std::function<bool()> nothingInFront;
    std::function<QCoro::Task<AXFocusRefreshAssessment>(qint32)> assessFocus;
    std::function<bool()> isTrusted;
    std::function<bool()> isSecureInputActive;
    bool restoresClipboard = true;
    fdn::Duration clipboardCommitTimeout = std::chrono::milliseconds(100);
};

using AXTextWriterFactory = std::function<std::shared_ptr<AXTextWriter>(AXWriterSettings)>;

// Stands in while the application has no text writer: writes nothing and reports every write
// as cancelled, without touching the clipboard.
class UnavailableAXTextWriter final : public AXTextWriter
{
public:
    explicit UnavailableAXTextWriter(AXWriterSettings settings) : m_settings(std::move(settings)) {}

    bool restoresClipboard() const override { return m_settings.restoresClipboard; }
    QCoro::Task<AXWriteReceipt> write(QString text, AXWriteTarget target, AXWriteFallback fallback,
                                      AXPasteboardSensitivity sensitivity,
                                      std::optional<AXCapturePreparation> prepareCapture) override;
    QCoro::Task<AXWriteReceipt> writeMarkup(QString text, QString markup, AXWriteTarget target,
                                            AXWriteFallback fallback) override;
    const AXWriterSettings& settings() const { return m_settings; }

private:
    AXWriterSettings m_settings;
};

} // namespace AccessibilityKit
