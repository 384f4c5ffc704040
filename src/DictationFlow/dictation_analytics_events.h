#pragma once
// Every product-analytics event about dictation is named from this one catalogue, wherever in
// the application it arises, and sent as a name with text properties.

#include "Foundation/raw_value.h"

#include <QHashFunctions>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace DictationFlow {

// The raw value is the case name.
enum class DictationAnalyticEvent {
    dictation_started,
    dictation_finished,
    recording_error,
    first_transcript_ready,
    text_inserted,
    text_insertion_completed,
    text_insertion_failed,
    dictation_fallback,
    dictation_start_blocked,
    dictation_microphone_warning_shown,
    dictation_microphone_warning_dismissed,
    dictation_microphone_warning_action_selected,
    dictation_microphone_warning_cleared,
    dictation_microphone_warning_microphone_selection_changed,
    dictation_bluetooth_tip_shown,
    dictation_bluetooth_tip_action_selected,
    dictation_interrupted_saved_banner_shown,
    dictation_interrupted_saved_banner_action_selected,
    microphone_tested,
    dictation_model_selected,
    dictation_settings_reset_to_default,
    dictation_settings_changed,
    dictionary_word_added,
    dictionary_word_updated,
    dictionary_word_deleted,
    dictionary_imported,
    dictionary_page_opened,
    dictation_history_cleared,
    dictation_statistics_opened,
};

QString rawValue(DictationAnalyticEvent event);
// Exact raw values only: a display name converts to no case.
std::optional<DictationAnalyticEvent> dictationAnalyticEventFromRawValue(const QString& raw);
// The name sent: the raw value's words with blanks and capitals ("Microphone Tested"); the reset
// keeps its own lower-case "to".
QString eventName(DictationAnalyticEvent event);
const std::array<DictationAnalyticEvent, 29>& allDictationAnalyticEvents();

// One event as handed to the analytics service; property keys are snake case.
struct DictationAnalyticsEvent
{
    QString name;
    QMap<QString, QString> properties;

    friend bool operator==(const DictationAnalyticsEvent&, const DictationAnalyticsEvent&) = default;
};

enum class DictionaryEntrySource { manual, autoLearn };

constexpr std::array<std::string_view, 2> fdnRawValues(const DictionaryEntrySource*)
{
    return {"manual", "auto_learn"};
}
QString rawValue(DictionaryEntrySource source);
std::optional<DictionaryEntrySource> dictionaryEntrySourceFromRawValue(const QString& raw);

// The four properties every dictionary word event carries: source_word, target_word (empty
// without a replacement), is_replacement and entry_source.
QMap<QString, QString> dictionaryWordEventProperties(const QString& word, const std::optional<QString>& replacement,
                                                     DictionaryEntrySource source);

} // namespace DictationFlow
