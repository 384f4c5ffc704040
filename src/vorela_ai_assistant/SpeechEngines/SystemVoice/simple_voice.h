// The smallest voice value: a voice named by its identifier alone, and the identifiers of the
// system's own voices.
#pragma once

#include "VoiceKit/voice_representable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vorela::speech {

using voicekit::systemVoicePrefix;
using voicekit::systemVoiceProvider;
// The American English system voice, the one the voice lists offer first.
QString alexVoiceIdentifier();

// An installed system voice as the synthesizer lists it.
struct SystemVoiceInfo
{
    // Starts with systemVoicePrefix().
    QString identifier;
    QString name;
    // The languages it speaks as lower-case tags, the one it is made for first ("en-us", "en"),
    // and for each how much the synthesizer prefers this voice for it (lower first).
    QStringList languages;
    QList<int> languagePriorities;

    QString languageCode() const { return languages.value(0); }
};

class SimpleVoice final : public voicekit::VoiceRepresentable
{
public:
    SimpleVoice(QString id, QString provider, vms::Locale locale)
        : m_id(std::move(id))
        , m_provider(std::move(provider))
        , m_locale(std::move(locale))
    {
    }

    const QString& simpleId() const { return m_id; }

    bool operator==(const SimpleVoice& other) const
    {
        return m_id == other.m_id && m_provider == other.m_provider && m_locale == other.m_locale;
    }

    size_t hashValue() const override;
    QList<vms::VMSVoiceTag> tags() const override { return {}; }
    QString voiceID() const override { return m_id; }
    QString alternateVoiceID() const override { return m_id; }
    QString name() const override { return m_id; }
    QString provider() const override { return m_provider; }
    vms::Locale locale() const override { return m_locale; }
    vms::VMSVoiceGender gender() const override { return vms::VMSVoiceGender::unspecified; }
    voicekit::VoiceRepresentableSample sample() const override { return voicekit::VoiceRepresentableSample::missing(); }
    std::optional<QString> description() const override { return std::nullopt; }
    std::optional<qint64> intrinsicWpm() const override { return std::nullopt; }
    std::optional<double> rating() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL(const QSizeF&) const override { return std::nullopt; }
    bool isPremium() const override { return false; }
    bool isDownloadable() const override { return false; }
    bool isCloned() const override { return false; }
    bool isSafeForBooks() const override { return true; }
    bool hasVerifiedBadge() const override { return false; }
    bool isDownloaded() const override { return false; }
    bool supportsOffline() const override { return false; }

private:
    QString m_id;
    QString m_provider;
    vms::Locale m_locale;
};

size_t qHash(const SimpleVoice& voice, size_t seed = 0);

// The voice a bare identifier names, for the playback service's voice selection: a system voice
// (with the language of the installed voice, or en_US when none has that identifier) or else a
// voice of our own service in en_US.
SimpleVoice simpleVoiceForIdentifier(const QString& identifier, const QList<SystemVoiceInfo>& installed);

} // namespace vorela::speech
