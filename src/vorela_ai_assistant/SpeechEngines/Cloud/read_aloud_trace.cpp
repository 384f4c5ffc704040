#include "SpeechEngines/Cloud/read_aloud_trace.h"

#include "Foundation/user_perceived_characters.h"
#include "PlayerEngine/tts_log_reference.h"

namespace vorela::speech {

QString readAloudTracePrefix(const QString& area)
{
    return ttsLogPrefix(QStringLiteral("TTS.") + area);
}

qsizetype characterCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

} // namespace vorela::speech
