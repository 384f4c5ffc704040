#pragma once
// Voices made for tests: every member has a plain answer, and a test sets only the ones it reads.

#include "VoiceKit/voice_representable.h"

namespace voicekit::testing {

struct TestVoiceValues
{
    QString id{};
    QString name{}; // empty: the id
    QString provider = QStringLiteral("test");
    vms::Locale locale{};
    QList<vms::VMSVoiceTag> tags{};
    std::optional<QUrl> avatar{};
    vms::VMSVoiceGender gender = vms::VMSVoiceGender::unspecified;
    bool premium = false;
    bool offline = false;
    std::optional<size_t> hash{}; // empty: the id's hash
};

class TestVoice : public VoiceRepresentable
{
public:
    explicit TestVoice(TestVoiceValues values) : m_values(std::move(values)) {}

    size_t hashValue() const override { return m_values.hash.value_or(qHash(m_values.id)); }
    QList<vms::VMSVoiceTag> tags() const override { return m_values.tags; }
    QString voiceID() const override { return m_values.id; }
    QString alternateVoiceID() const override { return m_values.id; }
    QString name() const override { return m_values.name.isEmpty() ? m_values.id : m_values.name; }
    QString provider() const override { return m_values.provider; }
    vms::Locale locale() const override { return m_values.locale; }
    vms::VMSVoiceGender gender() const override { return m_values.gender; }
    VoiceRepresentableSample sample() const override { return VoiceRepresentableSample::missing(); }
    std::optional<QString> description() const override { return std::nullopt; }
    std::optional<qint64> intrinsicWpm() const override { return std::nullopt; }
    std::optional<double> rating() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL() const override { return m_values.avatar; }
    // The sized avatar carries its width as "w", so a test can tell which size was asked for.
    std::optional<QUrl> avatarURL(const QSizeF& size) const override
    {
        if (!m_values.avatar)
            return std::nullopt;
        QUrl sized = *m_values.avatar;
        sized.setQuery(QStringLiteral("w=%1").arg(size.width()));
        return sized;
    }
    bool isPremium() const override { return m_values.premium; }
    bool isDownloadable() const override { return false; }
    bool isCloned() const override { return false; }
    bool isSafeForBooks() const override { return true; }
    bool hasVerifiedBadge() const override { return false; }
    bool isDownloaded() const override { return false; }
    bool supportsOffline() const override { return m_values.offline; }

private:
    TestVoiceValues m_values;
};

// A voice whose identity is whatever hash the test gives it.
class HashedVoice final : public TestVoice
{
public:
    HashedVoice(QString id, size_t hash) : TestVoice({.id = std::move(id), .hash = hash}) {}
};

} // namespace voicekit::testing
