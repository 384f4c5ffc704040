#include "SpeechEngines/Cloud/read_aloud_trace.h"

#include "PlayerEngine/tts_log_reference.h"

#include <QTextBoundaryFinder>

namespace vorela::speech {

QString readAloudTracePrefix(const QString& area)
{
    return ttsLogPrefix(QStringLiteral("TTS.") + area);
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace vorela::speech
