#pragma once
// The final text's way out of the session: inserted where the user dictated (through the
// standard writer when auto-copy is off) unless the stop only wants the text back, and the
// stop's result made from the recording, the text, the insertion and the service's summary.
// Main thread only.

#include "Dictation/Insertion/final_text_insertion.h"
#include "Dictation/Contracts/Manager/dictation_session_manager_configuration.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vorela {

class FinalTextDelivery final
{
public:
    using PastePreparer = std::function<std::optional<CaptureBoundaryPreparer>()>;

    FinalTextDelivery(FinalTextInsertion insertText, PastePreparer onWillPaste, SettingPtr<bool> autoCopy,
                      PressPlaceReading readPressPlace = {}, PressCaretUse pressCaret = PressCaretUse::theUndoOnly);

    // For a stop that only wants the text back.
    void skipInsertion() { m_inserts = false; }
    // At the dictation's press: where its text would go, read in a task of its own for the pill's
    // Undo (a key pressed meanwhile may select the field's text).
    void notePress();
    // For the stop of the pill's Undo: at the caret of the press where the field still holds its
    // text, else at the caret only.
    void insertAtTheCaretOnly() { m_caretOnly = true; }
    // The auto-copy setting, read in a task of its own; off without a setting.
    fdn::TaskHandle<bool> readAutoCopy() const;
    // The insertion's report; none for a blank text or a skipped insertion.
    QCoro::Task<std::optional<InsertionReport>> deliver(QString text, bool autoCopyEnabled) const;

    static StopRecordingResult stopResult(const RecordSessionResult& recording, const QString& text,
                                          const std::optional<InsertionReport>& report,
                                          const STTSessionTelemetryContext& summary,
                                          std::optional<STTError> terminalError,
                                          std::optional<double> screenContextSeconds);

private:
    const FinalTextInsertion m_insertText;
    const PastePreparer m_onWillPaste;
    const SettingPtr<bool> m_autoCopy;
    const PressPlaceReading m_readPressPlace;
    const PressCaretUse m_pressCaret;
    std::optional<fdn::TaskHandle<PressPlace>> m_press;
    bool m_inserts = true;
    bool m_caretOnly = false;
};

} // namespace vorela
