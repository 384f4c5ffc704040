#pragma once
// The dictation analytics events and the names they are sent under.

#include <QString>

namespace vorela {

enum class DictationAnalyticEvent {
    dictation_started,
    dictation_finished,
    recording_error,
    first_transcript_ready,
    text_inserted,
    text_insertion_completed,
    text_insertion_failed,
    dictation_fallback,
    dictation_start_blocked
};

// The snake-case name as declared ("dictation_started").
QString rawName(DictationAnalyticEvent event);
// Sent under the raw name with each underscore a space and each word capitalised
// ("Dictation Started").
QString eventName(DictationAnalyticEvent event);

} // namespace vorela
