#pragma once
// The dictation's final text written into the target application through the accessibility
// module, and the report of what the write amounts to.

#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Results/dictation_text_insertion_adapting.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {
class DictationAXServices;
} // namespace AccessibilityKit

namespace vorela {

// Where the final text may go: over the field's selection, as a dictation's text does, or at its
// caret only (a field holding a selection keeps it, and the text is left on the clipboard).
enum class InsertionPlace { caretOrSelection, caretOnly };

// Writes the final text into the target application: the text (its space before a word decided
// by the field written into), whether to use the ordinary writer (false keeps the transcript on
// the clipboard), where it may go and edit capture's hook.
using FinalTextInsertion = std::function<QCoro::Task<InsertionReport>(
    QString text, bool useStandardWriter, InsertionPlace place, std::optional<CaptureBoundaryPreparer> onWillPaste)>;

// The accessibility module's dictation insertion through the services `services` answers when
// an insertion runs, reported by `adapter` as below.
FinalTextInsertion accessibilityInsertion(std::function<AccessibilityKit::DictationAXServices&()> services,
                                          std::shared_ptr<DictationTextInsertionAdapting> adapter = nullptr);

// The accessibility module's dictation insertion through `services`, which must outlive every
// insertion. The report is `adapter`'s of the writer's receipt; without one, the receipt's own,
// where every success is unverified but likely.
FinalTextInsertion accessibilityInsertion(std::shared_ptr<DictationTextInsertionAdapting> adapter,
                                          AccessibilityKit::DictationAXServices& services);

} // namespace vorela
