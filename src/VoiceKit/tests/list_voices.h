#pragma once

#include "VoiceKit/voice_observable.h"

#include <QStringList>

#include <memory>

namespace voicekit::testing {

// A catalogue-like voice; its identity is its id unless the test gives another hash.
struct ListVoice final : VoiceRepresentable
{
    QString id;
    QString displayName;
    QString localeID = QStringLiteral("en_US");
    vms::VMSVoiceGender voiceGender = vms::VMSVoiceGender::unspecified;
    bool premium = false;
    bool verified = false;
    QList<vms::VMSVoiceTag> voiceTags;
    std::optional<size_t> hash;

    size_t hashValue() const override { return hash ? *hash : qHash(id); }
    QList<vms::VMSVoiceTag> tags() const override { return voiceTags; }
    QString voiceID() const override { return id; }
    QString alternateVoiceID() const override { return id; }
    QString name() const override { return displayName; }
    QString provider() const override { return QStringLiteral("test"); }
    vms::Locale locale() const override { return vms::Locale(localeID); }
    vms::VMSVoiceGender gender() const override { return voiceGender; }
    VoiceRepresentableSample sample() const override { return VoiceRepresentableSample::missing(); }
    std::optional<QString> description() const override { return std::nullopt; }
    std::optional<qint64> intrinsicWpm() const override { return std::nullopt; }
    std::optional<double> rating() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL(const QSizeF&) const override { return std::nullopt; }
    bool isPremium() const override { return premium; }
    bool isDownloadable() const override { return false; }
    bool isCloned() const override { return false; }
    bool isSafeForBooks() const override { return true; }
    bool hasVerifiedBadge() const override { return verified; }
    bool isDownloaded() const override { return false; }
    bool supportsOffline() const override { return false; }
};

inline std::shared_ptr<ListVoice> listVoice(const QString& id, const QString& locale = QStringLiteral("en_US"),
                                            bool premium = false)
{
    auto voice = std::make_shared<ListVoice>();
    voice->id = id;
    voice->displayName = id;
    voice->localeID = locale;
    voice->premium = premium;
    return voice;
}

inline QStringList idsOf(const VoiceList& voices)
{
    QStringList ids;
    for (const auto& voice : voices)
        ids.append(voice->voiceID());
    return ids;
}

} // namespace voicekit::testing
