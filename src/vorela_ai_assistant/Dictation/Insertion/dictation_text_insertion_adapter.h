#pragma once
// Turns the accessibility writer's receipt into the insertion report the rest of dictation reads.
// Main thread. The one field read (whether the field now holds exactly the inserted text) is
// bounded by `fieldReadBudget`, so a hung target stalls the main thread for no longer.

#include "AccessibilityKit/ax_capture_target.h"
#include "Dictation/Contracts/Results/dictation_text_insertion_adapting.h"

#include <functional>

namespace vorela {

// What the report needs of the captured field as it was before the paste.
struct InsertionFieldBeforePaste
{
    std::optional<QString> value{};
    bool valueWasPlaceholder = false;
    std::optional<qint64> selectionLength{};
    std::optional<AccessibilityKit::AXRange> selectionValueRange{};

    static InsertionFieldBeforePaste of(const AccessibilityKit::AXCaptureTarget& target);
};

// The report of one receipt. `field` describes the receipt's capture target (none without one);
// `readCurrentText` is called at most once, only for a verified write with no selection known
// to have been replaced.
InsertionReport insertionReportOf(const AccessibilityKit::AXWriteReceipt& receipt,
                                  const std::optional<QString>& insertedText,
                                  const std::optional<InsertionFieldBeforePaste>& field,
                                  const std::function<std::optional<QString>()>& readCurrentText);

class DictationTextInsertionAdapter final : public DictationTextInsertionAdapting
{
public:
    static constexpr fdn::Duration fieldReadBudget = AccessibilityKit::AXImmediateElementAccess::defaultCallBudget;

    InsertionReport makeReport(const AccessibilityKit::AXWriteReceipt& receipt,
                               const std::optional<QString>& insertedText) override;
};

} // namespace vorela
