#include "DictationFlow/dictation_analytics_events.h"

#include "Foundation/json.h"

#include <QStringList>

namespace DictationFlow {

FDN_JSON_ENUM(DictationAnalyticEvent, dictation_started, dictation_finished, recording_error, first_transcript_ready,
              text_inserted, text_insertion_completed, text_insertion_failed, dictation_fallback,
              dictation_start_blocked, dictation_microphone_warning_shown, dictation_microphone_warning_dismissed,
              dictation_microphone_warning_action_selected, dictation_microphone_warning_cleared,
              dictation_microphone_warning_microphone_selection_changed, dictation_bluetooth_tip_shown,
              dictation_bluetooth_tip_action_selected, dictation_interrupted_saved_banner_shown,
              dictation_interrupted_saved_banner_action_selected, microphone_tested, dictation_model_selected,
              dictation_settings_reset_to_default, dictation_settings_changed, dictionary_word_added,
              dictionary_word_updated, dictionary_word_deleted, dictionary_imported, dictionary_page_opened,
              dictation_history_cleared, dictation_statistics_opened)

QString rawValue(DictationAnalyticEvent event)
{
    return fdn::rawValue(event);
}

std::optional<DictationAnalyticEvent> dictationAnalyticEventFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<DictationAnalyticEvent>(raw);
}

const std::array<DictationAnalyticEvent, 29>& allDictationAnalyticEvents()
{
    static constexpr auto all = fdn::allCases<DictationAnalyticEvent>();
    return all;
}

QString eventName(DictationAnalyticEvent event)
{
    if (event == DictationAnalyticEvent::dictation_settings_reset_to_default)
        return QStringLiteral("Dictation Settings Reset to Default");
    QStringList words = rawValue(event).split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString rawValue(DictionaryEntrySource source)
{
    return fdn::rawValue(source);
}

std::optional<DictionaryEntrySource> dictionaryEntrySourceFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<DictionaryEntrySource>(raw);
}

QMap<QString, QString> dictionaryWordEventProperties(const QString& word, const std::optional<QString>& replacement,
                                                     DictionaryEntrySource source)
{
    const bool isReplacement = replacement && !replacement->isEmpty();
    return {
        {QStringLiteral("source_word"), word},
        {QStringLiteral("target_word"), replacement.value_or(QString())},
        {QStringLiteral("is_replacement"), isReplacement ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("entry_source"), rawValue(source)},
    };
}

} // namespace DictationFlow
