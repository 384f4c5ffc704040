#include "VoiceKit/voice_representable.h"

namespace voicekit {

bool VoiceRepresentable::isSameVoice(const VoiceRepresentable& other) const
{
    return hashValue() == other.hashValue();
}

bool VoiceRepresentable::isSameVoice(const VoiceRepresentable* other) const
{
    return other != nullptr && isSameVoice(*other);
}

bool VoiceRepresentable::isDifferentVoice(const VoiceRepresentable& other) const
{
    return !isSameVoice(other);
}

bool VoiceRepresentable::isDifferentVoice(const VoiceRepresentable* other) const
{
    return !isSameVoice(other);
}

bool areSameVoices(const QList<const VoiceRepresentable*>& lhs, const QList<const VoiceRepresentable*>& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (qsizetype i = 0; i < lhs.size(); ++i) {
        if (lhs[i] == nullptr || !lhs[i]->isSameVoice(rhs[i]))
            return false;
    }
    return true;
}

QString systemVoicePrefix()
{
    return QStringLiteral("espeak-ng:");
}

QString systemVoiceProvider()
{
    return QStringLiteral("system");
}

bool isSystemVoice(const VoiceRepresentable* voice)
{
    return voice && voice->provider().toLower() == systemVoiceProvider();
}

} // namespace voicekit
