#include "TextToSpeechFlow/text_to_speech_flow_strings.h"

#include "Foundation/l10n.h"

#include <QtGlobal>

#include <mutex>

namespace TextToSpeechFlow {

namespace {
const QString& table()
{
    static const QString name = QStringLiteral("TextToSpeechFlow_TextToSpeechFlow");
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(name, QStringLiteral(":/TextToSpeechFlow_TextToSpeechFlow/en.json")))
            qFatal("unable to find bundle named TextToSpeechFlow_TextToSpeechFlow");
    });
    return name;
}
} // namespace

QString ttsString(const QString& key)
{
    return fdn::l10n::string(table(), key);
}

QString ttsFormat(const QString& key, const QStringList& args)
{
    return fdn::l10n::format(table(), key, args);
}

} // namespace TextToSpeechFlow
