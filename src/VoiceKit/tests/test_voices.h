#pragma once

#include "VoiceKit/voice_representable.h"

namespace voicekit::testing {

// A voice whose identity is whatever hash the test gives it.
class HashedVoice final : public VoiceRepresentable
{
public:
    HashedVoice(QString id, size_t hash) : m_id(std::move(id)), m_hash(hash) {}

    size_t hashValue() const override { return m_hash; }
    QList<vms::VMSVoiceTag> tags() const override { return {}; }
    QString voiceID() const override { return m_id; }
    QString alternateVoiceID() const override { return m_id; }
    QString name() const override { return m_id; }
    QString provider() const override { return QStringLiteral("test"); }
    vms::Locale locale() const override { return {}; }
    vms::VMSVoiceGender gender() const override { return vms::VMSVoiceGender::unspecified; }
    VoiceRepresentableSample sample() const override { return VoiceRepresentableSample::missing(); }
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
    size_t m_hash;
};

} // namespace voicekit::testing
