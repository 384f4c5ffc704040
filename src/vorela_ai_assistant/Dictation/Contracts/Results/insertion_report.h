#pragma once
// The outcome of writing dictated text into another application: whether it counts as a
// success, how sure we are the text landed, where it went, how the keyboard paste went, how long
// each phase took and what the field looked like before. Plain values; copies share only the
// capture target.

#include "AccessibilityKit/ax_text_writer.h"
#include "Foundation/clock.h"
#include "Foundation/raw_value.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorela {

enum class InsertionOutcome {
    verified,
    unverifiedButLikely,
    unverifiedAndSuspicious,
    noEditableField,
    pasteFailed,
    blocked,
    empty,
    disabled,
    secureInputBlocked,
    focusStolen
};

constexpr std::array<std::string_view, 10> fdnRawValues(const InsertionOutcome*)
{
    return {"verified",
            "unverifiedButLikely",
            "unverifiedAndSuspicious",
            "noEditableField",
            "pasteFailed",
            "blocked",
            "empty",
            "disabled",
            "secureInputBlocked",
            "focusStolen"};
}

// Exact, case-sensitive raw values only.
std::optional<InsertionOutcome> insertionOutcomeFromRawValue(const QString& raw);
// The raw value with its first letter in upper case: "FocusStolen".
QString displayName(InsertionOutcome outcome);
// The hash of the raw value, so that sets and maps agree with the text form. In JSON the outcome
// is its raw value (fdn::JsonCoding), an unknown text being corrupt data.
size_t qHash(InsertionOutcome outcome, size_t seed = 0) noexcept;

// Per-phase durations of one write.
struct InsertionTimingBreakdown
{
    fdn::Duration clipboardWrite{};
    fdn::Duration focusedElementWait{};
    fdn::Duration pasteExecution{};
    fdn::Duration preInsertionSnapshot{};
    fdn::Duration captureBoundaryPreparation{};
    std::optional<fdn::Duration> timeToPasteDispatch{};
    bool capturePreparationRequested = false;

    friend bool operator==(const InsertionTimingBreakdown&, const InsertionTimingBreakdown&) = default;
};

struct InsertionReport
{
    struct PasteAttempt
    {
        class Outcome
        {
        public:
            enum class Kind { failure, success, notApplicable };

            static Outcome failure(QString reason) { return Outcome(Kind::failure, std::move(reason)); }
            static Outcome success() { return Outcome(Kind::success); }
            static Outcome notApplicable() { return Outcome(Kind::notApplicable); }

            // "success"; "failure(" reason ")" with inner parentheses kept; anything else is
            // notApplicable.
            static Outcome parse(const QString& text);

            Kind kind() const { return m_kind; }
            // Of failure.
            const QString& reason() const { return m_reason; }
            // "success", "notApplicable", "failure(" + reason + ")".
            QString description() const;

            friend bool operator==(const Outcome&, const Outcome&) = default;

        private:
            explicit Outcome(Kind kind, QString reason = {}) : m_kind(kind), m_reason(std::move(reason)) {}

            Kind m_kind;
            QString m_reason;
        };

        // "KeyboardPaste", or "EditableText" for a write into the field's accessibility interface.
        QString name;
        Outcome outcome = Outcome::notApplicable();
        fdn::Duration duration{};

        // From the writer's "pasteAttempt" entry ("KeyboardPaste:" or "EditableText:" + outcome
        // text); none when the entry is missing or has another prefix.
        static std::optional<PasteAttempt> fromAnalyticsMetadata(const QHash<QString, QString>& metadata,
                                                                 fdn::Duration pasteExecution);

        friend bool operator==(const PasteAttempt&, const PasteAttempt&) = default;
    };

    // True exactly when the outcome is verified or unverifiedButLikely.
    bool success = false;
    bool analyticsSuccess = false;
    // The writer's analytics entries; never the user's text.
    QHash<QString, QString> analyticsMetadata;
    bool verified = false;
    InsertionOutcome outcome = InsertionOutcome::empty;
    std::optional<QString> targetBundleId{};
    std::optional<std::int32_t> targetProcessIdentifier{};
    std::optional<std::uint64_t> targetElementIdentifier{};
    std::optional<PasteAttempt> pasteAttempt{};
    std::optional<bool> pasteAttemptedAtExpectedTarget{};
    std::optional<bool> pasteSafelySkippedAtExpectedTarget{};
    bool isSecureInputActive = false;
    bool hadFocusedElement = false;
    bool isEditableTextFocused = false;
    std::optional<QString> abortReason{};
    fdn::Duration duration{};
    // Present exactly when pasteAttempt is.
    std::optional<InsertionTimingBreakdown> timingBreakdown{};
    std::optional<std::int64_t> preSelectionLength{};
    std::optional<std::int64_t> preCaretPosition{};
    // The user's own field, never in analyticsMetadata: its text before the insertion, the empty
    // text when it is known to have held nothing.
    std::optional<QString> localPreInsertionText{};
    std::optional<std::int64_t> localPreInsertionSelectionUTF16Location{};
    std::optional<std::int64_t> localPreInsertionSelectionUTF16Length{};
    // Shared with the writer, not copied.
    AccessibilityKit::AXCaptureTargetRef localInsertionTarget{};
    bool localPreInsertionFieldWasLogicallyEmpty = false;
    bool focusMovedBeforePaste = false;
    std::optional<QString> verificationTier{};
    std::optional<QString> secureInputFieldAssessment{};
    // The writer's fallback left the text on the clipboard, in place of what the user had there.
    bool textLeftOnClipboard = false;

    // What the insertion amounts to as far as the accessibility module's receipt tells: its
    // failure, else a success unverified but likely; the writer's entries and its paste attempt.
    static InsertionReport ofReceipt(const AccessibilityKit::AXWriteReceipt& receipt);

    // One line for logs: "PasteFailed → KeyboardPaste(failure(x)) | target=org.x | 12ms"; "none"
    // without a paste attempt, "unknown" without a bundle identifier. Never fails.
    QString pasteAttemptSummary() const;
};

// Whole milliseconds, truncated toward zero.
std::int64_t wholeMilliseconds(fdn::Duration duration);

} // namespace vorela
