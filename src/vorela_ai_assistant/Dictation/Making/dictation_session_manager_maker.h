#pragma once
// The session manager a dictation runs on, built from what the session factory decided: the
// processed speech-to-text manager, its rows in the user's database when the session is kept (a
// store that keeps nothing otherwise), and the final text written through the insertion it is
// given.

#include "Dictation/Manager/processed_stt_session_manager.h"
#include "Dictation/Making/dictation_session_makers.h"

namespace vorela {

class DictationSessionManagerMaker final : public DictationSessionManagerMaking
{
public:
    // `insertText`: required; the composition's is the accessibility module's dictation insertion.
    // `readPressPlace`: where the pill's Undo (and, as `pressCaret` says, every end) writes; without
    // it, at the caret it finds.
    explicit DictationSessionManagerMaker(FinalTextInsertion insertText, PressPlaceReading readPressPlace = {},
                                          PressCaretUse pressCaret = PressCaretUse::theUndoOnly);

    std::shared_ptr<DictationSessionManaging> makeManager(DictationSessionManagerConfiguration configuration) override;

private:
    FinalTextInsertion m_insertText;
    PressPlaceReading m_readPressPlace;
    PressCaretUse m_pressCaret;
};

} // namespace vorela
