#include "SpeechEngines/SystemVoice/simple_voice.h"

#include "VMSCore/locale.h"

#include <QHashFunctions>

namespace vorela::speech {

QString alexVoiceIdentifier()
{
    return QStringLiteral("espeak-ng:gmw/en-US");
}

size_t qHash(const SimpleVoice& voice, size_t seed)
{
    return qHashMulti(seed, voice.voiceID(), voice.provider(), voice.locale());
}

size_t SimpleVoice::hashValue() const
{
    return qHash(*this, 0);
}

SimpleVoice simpleVoiceForIdentifier(const QString& identifier, const QList<SystemVoiceInfo>& installed)
{
    const QString fallbackLocale = QStringLiteral("en_US");
    if (identifier.startsWith(systemVoicePrefix())) {
        for (const SystemVoiceInfo& voice : installed) {
            if (voice.identifier == identifier && !voice.languageCode().isEmpty())
                return SimpleVoice(identifier, systemVoiceProvider(),
                                   vms::Locale(vms::canonicalLocaleIdentifier(voice.languageCode())));
        }
        return SimpleVoice(identifier, systemVoiceProvider(), vms::Locale(fallbackLocale));
    }
    return SimpleVoice(identifier, QStringLiteral("vorela"), vms::Locale(fallbackLocale));
}

} // namespace vorela::speech
