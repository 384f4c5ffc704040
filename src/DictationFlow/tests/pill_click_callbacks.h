#pragma once
// The pill view model's callbacks that a click or a link runs, for tests that record them.

#include "DictationFlow/dictation_pill_view_model.h"

namespace DictationFlow::testing {

inline constexpr DictationPillViewModel::Callback pillClickCallbacks[] = {
    DictationPillViewModel::Callback::onStop,
    DictationPillViewModel::Callback::onCancel,
    DictationPillViewModel::Callback::onMicTap,
    DictationPillViewModel::Callback::onUndo,
    DictationPillViewModel::Callback::onCopyText,
    DictationPillViewModel::Callback::onRestoreClipboard,
    DictationPillViewModel::Callback::onOpenSoundSettings,
    DictationPillViewModel::Callback::onOpenSpeechModelSettings,
    DictationPillViewModel::Callback::onOpenSpeechRecognitionSettings,
    DictationPillViewModel::Callback::onRetryTranscription,
    DictationPillViewModel::Callback::onTryAgain,
    DictationPillViewModel::Callback::onReportProblem};

} // namespace DictationFlow::testing
