#include "DictationSession/dictation_analytic_event.h"

#include <QStringList>

namespace vorela {

QString rawName(DictationAnalyticEvent event)
{
    switch (event) {
    case DictationAnalyticEvent::dictation_started:
        return QStringLiteral("dictation_started");
    case DictationAnalyticEvent::dictation_finished:
        return QStringLiteral("dictation_finished");
    case DictationAnalyticEvent::recording_error:
        return QStringLiteral("recording_error");
    case DictationAnalyticEvent::first_transcript_ready:
        return QStringLiteral("first_transcript_ready");
    case DictationAnalyticEvent::text_inserted:
        return QStringLiteral("text_inserted");
    case DictationAnalyticEvent::text_insertion_completed:
        return QStringLiteral("text_insertion_completed");
    case DictationAnalyticEvent::text_insertion_failed:
        return QStringLiteral("text_insertion_failed");
    case DictationAnalyticEvent::dictation_fallback:
        return QStringLiteral("dictation_fallback");
    case DictationAnalyticEvent::dictation_start_blocked:
        return QStringLiteral("dictation_start_blocked");
    }
    return {};
}

QString eventName(DictationAnalyticEvent event)
{
    QStringList words = rawName(event).split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace vorela
