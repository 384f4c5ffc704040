#pragma once
// Turning the accessibility writer's receipt into the insertion report the rest of dictation
// reads: outcome, success flags, paste attempt, timings and the field as it was before. Main
// thread; does not suspend, though it may read the target field once.

#include "AccessibilityKit/ax_text_writer.h"
#include "Dictation/Contracts/Results/insertion_report.h"

#include <QString>

#include <optional>

namespace vorela {

class DictationTextInsertionAdapting
{
public:
    virtual ~DictationTextInsertionAdapting() = default;
    virtual InsertionReport makeReport(const AccessibilityKit::AXWriteReceipt& receipt,
                                       const std::optional<QString>& insertedText) = 0;
};

} // namespace vorela
