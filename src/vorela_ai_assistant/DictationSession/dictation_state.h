#pragma once
// What a dictation is asked to do and what the user interface shows of it: the values the
// orchestrator, the session core loop and the shortcut dispatch share. The state, mode and error
// are the dictation module's; the trigger and stop method are the engine's own.

#include "DictationFlow/dictation_state_types.h"

#include <QString>

namespace vorela {

using DictationFlow::DictationActivationMode;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationState;
using DictationFlow::qualifiedName;
using DictationFlow::rawValue;

// Where a start request came from.
enum class DictationTrigger { click, hotkey };
// How a stop was asked for.
enum class DictationStopMethod { stopButton, shortcut, undo, cancel };

// The case names, which are also the raw values.
QString rawValue(DictationTrigger trigger);
QString rawValue(DictationStopMethod method);

} // namespace vorela
