#include "store_voice.h"

namespace vorela::voices {

bool areSameVoices(const VoiceList& lhs, const VoiceList& rhs)
{
    if (lhs.size() != rhs.size())
        return false;
    for (qsizetype i = 0; i < lhs.size(); ++i) {
        if (lhs[i] != rhs[i] && (!lhs[i] || !lhs[i]->isSameVoice(rhs[i].get())))
            return false;
    }
    return true;
}

QString rawValue(VoiceDomain domain)
{
    switch (domain) {
    case VoiceDomain::defaultDomain:
        return QStringLiteral("default");
    case VoiceDomain::free:
        return QStringLiteral("free");
    case VoiceDomain::featured:
        return QStringLiteral("featured");
    }
    return {};
}

std::optional<VoiceDomain> voiceDomainFromRawValue(const QString& text)
{
    for (VoiceDomain domain : allVoiceDomains) {
        if (rawValue(domain) == text)
            return domain;
    }
    return std::nullopt;
}

} // namespace vorela::voices
