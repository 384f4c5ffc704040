// What dictation needs of the accessibility module: a judgement of the focused field, its
// text, insertion of a transcript with or without restoring the user's clipboard, and the
// trust state with its changes. Every operation starts from fresh reads; the focused field is
// found by resolving the frontmost application's focus as a write target (our own windows
// through Qt's focus, never over the bus).
#pragma once

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_focus_context_reader.h"
#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/ax_wake_coordinator.h"
#include "AccessibilityKit/dictation_ax_press_place.h"
#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {

class AXElementCore;

struct DictationAXFrontmostApplication
{
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    bool operator==(const DictationAXFrontmostApplication&) const = default;
};

// The focused widget of our own windows. Main thread.
struct DictationOwnProcessFocus
{
    bool hasEditableFocus = false;
    bool isSecure = false;
    bool operator==(const DictationOwnProcessFocus&) const = default;

    // From the focused object's accessible state: a password field is secure and takes no
    // dictation; a text field or editor takes it while enabled and not read-only.
    static DictationOwnProcessFocus current();
};

enum class DictationAXSecurity { notSecure, secure, undetermined };
QString rawValue(DictationAXSecurity security);
// Exact spelling only.
std::optional<DictationAXSecurity> dictationAXSecurityFromRawValue(const QString& raw);

struct DictationAXFocusState
{
    std::optional<QString> bundleIdentifier;
    bool hasFocusedField = false;
    bool isEditable = false;
    DictationAXSecurity security = DictationAXSecurity::notSecure;
    bool acceptsDictation = false;
    bool operator==(const DictationAXFocusState&) const = default;
};

enum class DictationAXFieldValueUnavailability {
    accessibilityNotTrusted,
    noFocusedField,
    secureFieldRefused,
    fieldDoesNotExposeValue,
    readFailed,
};
QString rawValue(DictationAXFieldValueUnavailability reason);
std::optional<DictationAXFieldValueUnavailability> dictationAXFieldValueUnavailabilityFromRawValue(const QString& raw);

class DictationAXFieldValue
{
public:
    // An unavailable value (noFocusedField): QCoro needs a default.
    DictationAXFieldValue() = default;
    static DictationAXFieldValue value(QString text) { return DictationAXFieldValue(std::move(text)); }
    static DictationAXFieldValue unavailable(DictationAXFieldValueUnavailability reason)
    {
        return DictationAXFieldValue(reason);
    }

    std::optional<QString> text() const;
    std::optional<DictationAXFieldValueUnavailability> unavailability() const;
    bool operator==(const DictationAXFieldValue&) const = default;

private:
    explicit DictationAXFieldValue(std::variant<QString, DictationAXFieldValueUnavailability> value)
        : m_value(std::move(value))
    {
    }
    std::variant<QString, DictationAXFieldValueUnavailability> m_value =
        DictationAXFieldValueUnavailability::noFocusedField;
};

// An element's text, or why it cannot be had.
class DictationAXFieldValueReading
{
public:
    virtual ~DictationAXFieldValueReading() = default;
    virtual QCoro::Task<AXResult<QString>> readValue(AXElementRef element) = 0;
};

// The element core's read: "AXValue" as text within the core's budget. A read that fails as a
// whole keeps its failure; a value that is missing, of another kind or failed alone is noValue.
class AXElementCoreFieldValueReader final : public DictationAXFieldValueReading
{
public:
    explicit AXElementCoreFieldValueReader(AXElementCore& core) : m_core(core) {}
    QCoro::Task<AXResult<QString>> readValue(AXElementRef element) override;

private:
    AXElementCore& m_core;
};

class DictationAXWriteTargetResolving
{
public:
    virtual ~DictationAXWriteTargetResolving() = default;
    virtual QCoro::Task<AXWriteTarget> resolveTarget() = 0;
};

// What the resolver needs of the observation center. Main thread.
class DictationAXObservation
{
public:
    virtual ~DictationAXObservation() = default;
    virtual bool isObserving(qint32 pid) const = 0;
    virtual QCoro::Task<void> ensureObserver(qint32 pid, std::optional<QString> bundleId) = 0;
    // The center's focus after refreshing it for the process.
    virtual QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 pid) = 0;
};

// Main thread.
class DictationAXWriteTargetResolver final : public DictationAXWriteTargetResolving
{
public:
    using FrontmostApplication = std::function<std::optional<DictationAXFrontmostApplication>()>;
    using OwnProcessFocus = std::function<DictationOwnProcessFocus()>;

    DictationAXWriteTargetResolver(DictationAXObservation& observation, AXWakeRequesting& wake,
                                   FrontmostApplication frontmostApplication, OwnProcessFocus ownProcessFocus,
                                   qint32 ownPid = ownProcessIdentifier());

    // One more resolution when the frontmost application changed meanwhile.
    QCoro::Task<AXWriteTarget> resolveTarget() override;
    QCoro::Task<AXWriteTarget> resolve(int retries);

    // No element, nothing focused, evaluated as not secure.
    static AXWriteTarget emptyTarget();
    static AXWriteTarget targetFrom(const AXFocusSnapshot& snapshot);

private:
    DictationAXObservation& m_observation;
    AXWakeRequesting& m_wake;
    FrontmostApplication m_frontmostApplication;
    OwnProcessFocus m_ownProcessFocus;
    qint32 m_ownPid;
};

// Runs on the main thread, before a write.
struct DictationAXBeforeWrite
{
    std::function<void()> step;
};

class DictationAXServices
{
public:
    virtual ~DictationAXServices() = default;

    virtual QCoro::Task<DictationAXFocusState> focusState() = 0;
    virtual QCoro::Task<DictationAXFieldValue> fieldValue() = 0;
    // The focused field's last character before its caret (or its selection), the empty text at
    // its start and for a focused element that takes no text; nothing when it cannot be read, as
    // for fieldValue().
    virtual QCoro::Task<std::optional<QString>> textBeforeCaret() = 0;
    virtual QCoro::Task<AXWriteReceipt> insert(QString text, AXWriteFallback fallback, bool restoresClipboard) = 0;
    virtual QCoro::Task<AXWriteReceipt> insert(QString text, AXWriteFallback fallback, bool restoresClipboard,
                                               std::optional<AXCapturePreparation> prepareCapture) = 0;
    // The focused field's caret now, for `returnToPlace` later; nothing for a selection or a field
    // that cannot be read.
    virtual QCoro::Task<std::optional<AXPressPlace>> pressPlace() = 0;
    // The focused field, where it is the place's and holds the text it held then under a selection
    // made since, with that selection collapsed to the place's caret; true when it reads back so.
    virtual QCoro::Task<bool> returnToPlace(AXPressPlace place) = 0;
    // A dictation's text, whose first `joinLength` characters only join it to the field's text: a
    // copy its fallback leaves on the clipboard goes without them. At the caret only, a field that
    // holds a selection (or whose selection cannot be read) keeps it, and the write fails
    // `selectionKept` with its fallback.
    virtual QCoro::Task<AXWriteReceipt> insertJoined(QString text, qsizetype joinLength, bool atTheCaretOnly,
                                                     AXWriteFallback fallback, bool restoresClipboard,
                                                     std::optional<AXCapturePreparation> prepareCapture) = 0;
    // Pasted with its HTML beside it (a web editor then keeps the links and emphasis it holds);
    // the user's clipboard is put back.
    virtual QCoro::Task<AXWriteReceipt> insertMarkup(QString text, QString markup, AXWriteFallback fallback) = 0;
    // The focused application's selection as the HTML its copy chord puts on the clipboard, the
    // user's clipboard given back; none where it put none there.
    virtual QCoro::Task<std::optional<QString>> copySelectionMarkup() { co_return std::nullopt; }
    // Gives back what the clipboard held before an insertion's fallback left the text there, while
    // it still holds that text.
    virtual QCoro::Task<ClipboardGiveBack> restoreClipboardReplacedByFallback() = 0;
    virtual QCoro::Task<bool> isAccessibilityTrusted() = 0;
    // Main thread.
    virtual fdn::AsyncStream<bool> accessibilityTrustChanges() = 0;

    // Runs the step first, then inserts without a capture preparation.
    QCoro::Task<AXWriteReceipt> insert(QString text, AXWriteFallback fallback, bool restoresClipboard,
                                       DictationAXBeforeWrite beforeWrite);
};

// Main thread; holds no state of its own.
class LiveDictationAXServices final : public DictationAXServices
{
public:
    struct Parts
    {
        std::shared_ptr<DictationAXWriteTargetResolving> targets;
        std::shared_ptr<AXTextWriter> writer;
        std::shared_ptr<AXTextWriter> transcriptRetainingWriter;
        std::shared_ptr<DictationAXFieldValueReading> values;
        // Without one, textBeforeCaret() answers nothing.
        std::shared_ptr<FocusContextReader> focusContext;
        // Without one, pressPlace() answers nothing.
        std::shared_ptr<DictationAXPressPlaces> pressPlaces;
        std::shared_ptr<AccessibilityTrust> trust;
        std::function<bool()> isSecureInputActive;
        std::function<AXAppProfile(std::optional<QString>)> profileForBundleIdentifier;
    };

    explicit LiveDictationAXServices(Parts parts);

    QCoro::Task<DictationAXFocusState> focusState() override;
    QCoro::Task<DictationAXFieldValue> fieldValue() override;
    // The same checks for a given element: trust, the system's secure input, then the read.
    QCoro::Task<DictationAXFieldValue> fieldValue(AXElementRef element);
    QCoro::Task<std::optional<QString>> textBeforeCaret() override;
    using DictationAXServices::insert;
    QCoro::Task<AXWriteReceipt> insert(QString text, AXWriteFallback fallback, bool restoresClipboard) override;
    QCoro::Task<AXWriteReceipt> insert(QString text, AXWriteFallback fallback, bool restoresClipboard,
                                       std::optional<AXCapturePreparation> prepareCapture) override;
    QCoro::Task<std::optional<AXPressPlace>> pressPlace() override;
    QCoro::Task<bool> returnToPlace(AXPressPlace place) override;
    QCoro::Task<AXWriteReceipt> insertJoined(QString text, qsizetype joinLength, bool atTheCaretOnly,
                                             AXWriteFallback fallback, bool restoresClipboard,
                                             std::optional<AXCapturePreparation> prepareCapture) override;
    QCoro::Task<AXWriteReceipt> insertMarkup(QString text, QString markup, AXWriteFallback fallback) override;
    QCoro::Task<std::optional<QString>> copySelectionMarkup() override;
    QCoro::Task<ClipboardGiveBack> restoreClipboardReplacedByFallback() override;
    QCoro::Task<bool> isAccessibilityTrusted() override;
    fdn::AsyncStream<bool> accessibilityTrustChanges() override;

    const Parts& parts() const { return m_parts; }

    // The judgement of a resolved target; the profile is looked up at every call.
    DictationAXFocusState focusStateOf(const AXWriteTarget& target) const;
    static DictationAXSecurity securityOf(const AXSecureInputAssessment& secureInput);
    static DictationAXFieldValueUnavailability unavailabilityOf(const AXFailure& failure);

private:
    // Trust and the system's secure input; nothing when the read may go ahead.
    std::optional<DictationAXFieldValueUnavailability> refusalBeforeRead();
    QCoro::Task<DictationAXFieldValue> readField(AXElementRef element);
    QCoro::Task<AXWriteReceipt> write(QString text, AXWriteFallback fallback, bool restoresClipboard,
                                      std::optional<AXCapturePreparation> prepareCapture, bool replacesSelection,
                                      qsizetype joinLength = 0);
    // The focused field resolved for a read: nothing when it may not or cannot be read.
    QCoro::Task<std::optional<AXWriteTarget>> readableTarget();
    // The focused field that takes text, for a press's place; nothing without the place reader.
    QCoro::Task<std::optional<AXElementRef>> placeField();

    Parts m_parts;
};

// Receipts for dictation built as the writer builds them; its clipboard fallback goes to a
// pasteboard that keeps nothing, so only the effect is obtained.
namespace DictationAXWriteReceiptFactory {
AXWriteReceipt makeReceipt(AXWriteOutcome outcome, AXWriteFallback fallback, const QString& text,
                           QList<AXWriteSuspicionSignal> signals, AXWriteTelemetry telemetry,
                           AXCaptureTargetRef captureTarget);
// Nothing measured; both environments neutral.
const AXWriteTelemetry& emptyTelemetry();
} // namespace DictationAXWriteReceiptFactory

} // namespace AccessibilityKit
