// How a voice can be previewed.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace voicekit {

class VoiceRepresentableSample
{
public:
    // The order gives the number fed to the hash.
    enum class Kind { remote, local, text, missing };

    static VoiceRepresentableSample remote(QUrl url);
    static VoiceRepresentableSample local(QUrl fileUrl);
    static VoiceRepresentableSample text(QString text);
    static VoiceRepresentableSample missing();

    Kind kind() const { return m_kind; }
    // The payload of `remote` and `local`; empty for the other kinds.
    const QUrl& url() const { return m_url; }
    // The payload of `text`; empty for the other kinds.
    const QString& text() const { return m_text; }
    // Only a `remote` sample has one.
    std::optional<QUrl> remoteURL() const;

    bool operator==(const VoiceRepresentableSample& other) const;

private:
    VoiceRepresentableSample() = default;

    Kind m_kind = Kind::missing;
    QUrl m_url;
    QString m_text;
};

size_t qHash(const VoiceRepresentableSample& sample, size_t seed = 0);

} // namespace voicekit
