#include "VoiceKit/voice_sample.h"

#include <QHashFunctions>

namespace voicekit {

VoiceRepresentableSample VoiceRepresentableSample::remote(QUrl url)
{
    VoiceRepresentableSample sample;
    sample.m_kind = Kind::remote;
    sample.m_url = std::move(url);
    return sample;
}

VoiceRepresentableSample VoiceRepresentableSample::local(QUrl fileUrl)
{
    VoiceRepresentableSample sample;
    sample.m_kind = Kind::local;
    sample.m_url = std::move(fileUrl);
    return sample;
}

VoiceRepresentableSample VoiceRepresentableSample::text(QString text)
{
    VoiceRepresentableSample sample;
    sample.m_kind = Kind::text;
    sample.m_text = std::move(text);
    return sample;
}

VoiceRepresentableSample VoiceRepresentableSample::missing()
{
    return {};
}

std::optional<QUrl> VoiceRepresentableSample::remoteURL() const
{
    if (m_kind != Kind::remote)
        return std::nullopt;
    return m_url;
}

bool VoiceRepresentableSample::operator==(const VoiceRepresentableSample& other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::remote:
    case Kind::local:
        return m_url == other.m_url;
    case Kind::text:
        return m_text == other.m_text;
    case Kind::missing:
        return true;
    }
    return false;
}

size_t qHash(const VoiceRepresentableSample& sample, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(sample.kind()));
    switch (sample.kind()) {
    case VoiceRepresentableSample::Kind::remote:
    case VoiceRepresentableSample::Kind::local:
        return combine(seed, sample.url());
    case VoiceRepresentableSample::Kind::text:
        return combine(seed, sample.text());
    case VoiceRepresentableSample::Kind::missing:
        break;
    }
    return seed;
}

} // namespace voicekit
