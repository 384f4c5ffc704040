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
struct AXPressPlace;
} // namespace AccessibilityKit

namespace vorela {

// The focused field's caret when the dictation's key was pressed; none where it could not be told.
using PressPlace = std::shared_ptr<const AccessibilityKit::AXPressPlace>;
using PressPlaceReading = std::function<QCoro::Task<PressPlace>()>;

// Which ends of a dictation write at the press's caret. Where the desktop shows every key, a stray
// key during the hold cancels the dictation and only the pill's Undo needs that caret; where it
// hands over the shortcut alone (Wayland), the key goes unseen, and a selection it made since the
// press over the text the field held then is let go before every end's text goes in.
enum class PressCaretUse { theUndoOnly, everyEnd };

// Where the final text may go: over the field's selection, as a dictation's text does, or at its
// caret only (a field holding a selection keeps it, and the text is left on the clipboard). At
// the caret only, a selection made since the press over the text the field held then is undone
// first: the text goes where it would have gone at the press.
class InsertionPlace
{
public:
    static const InsertionPlace caretOrSelection;
    static InsertionPlace caretOnlyAfter(PressPlace press) { return InsertionPlace(true, std::move(press)); }

    bool isCaretOnly() const { return m_caretOnly; }
    const PressPlace& press() const { return m_press; }
    friend bool operator==(const InsertionPlace&, const InsertionPlace&) = default;

private:
    InsertionPlace(bool caretOnly, PressPlace press) : m_caretOnly(caretOnly), m_press(std::move(press)) {}

    bool m_caretOnly = false;
    PressPlace m_press;
};

// Writes the final text into the target application: the text (its space before a word decided
// by the field written into), whether to use the ordinary writer (false keeps the transcript on
// the clipboard), where it may go and edit capture's hook.
using FinalTextInsertion = std::function<QCoro::Task<InsertionReport>(
    QString text, bool useStandardWriter, InsertionPlace place, std::optional<CaptureBoundaryPreparer> onWillPaste)>;

// The accessibility module's dictation insertion through the services `services` answers when
// an insertion runs, reported by `adapter` as below.
FinalTextInsertion accessibilityInsertion(std::function<AccessibilityKit::DictationAXServices&()> services,
                                          std::shared_ptr<DictationTextInsertionAdapting> adapter = nullptr);

// The focused field's caret read through the services `services` answers at the press.
PressPlaceReading accessibilityPressPlace(std::function<AccessibilityKit::DictationAXServices&()> services);

// The accessibility module's dictation insertion through `services`, which must outlive every
// insertion. The report is `adapter`'s of the writer's receipt; without one, the receipt's own,
// where every success is unverified but likely.
FinalTextInsertion accessibilityInsertion(std::shared_ptr<DictationTextInsertionAdapting> adapter,
                                          AccessibilityKit::DictationAXServices& services);

} // namespace vorela
