// What the cloud speech service is sent: the SSML document, the JSON bodies of the whole and the
// streamed synthesis, and the client headers.
#pragma once

#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vorela::speech {

enum class AudioFormat { mp3, ogg, wav };

constexpr std::array<std::string_view, 3> fdnRawValues(const AudioFormat*)
{
    return {"mp3", "ogg", "wav"};
}

// Exact lower-case raw values only.
std::optional<AudioFormat> audioFormatFromRawValue(QStringView text);
size_t qHash(AudioFormat format, size_t seed = 0);

// Context the service may take into account around the synthesized text.
class GenerationContext
{
public:
    enum class Kind { contextToken, text };

    static GenerationContext contextToken(QString token);
    static GenerationContext text(QString text);

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    // {"type": "context_token" or "text", "data": payload}
    QJsonObject toJson() const;

    bool operator==(const GenerationContext&) const = default;

private:
    GenerationContext(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

struct SynthesisContext
{
    std::optional<GenerationContext> backward;
    std::optional<GenerationContext> forward;
};

// The text escaped for XML and wrapped in <speak>; nothing else is changed.
QString ssmlDocument(const QString& text);

// The body of a whole-request synthesis; an absent context leaves its key out.
struct SynthesisPayload
{
    QString ssml;
    QString voice;
    AudioFormat forcedAudioFormat = AudioFormat::mp3;
    std::optional<GenerationContext> backwardContext;
    std::optional<GenerationContext> forwardContext;

    static SynthesisPayload make(const QString& text, const QString& voiceID, AudioFormat format,
                                 const SynthesisContext& context);
    QJsonObject toJson() const;
    QByteArray encoded() const;
};

// The body of a streamed synthesis, which carries no context.
struct StreamingPayload
{
    QString ssml;
    QString voice;
    QString forcedAudioFormat;

    static StreamingPayload make(const QString& text, const QString& voiceID, AudioFormat format);
    QJsonObject toJson() const;
    QByteArray encoded() const;
};

// The speech service knows the client by this value: it stays as the service expects.
inline constexpr auto clientName = "macOS";
inline constexpr auto clientVersion = "1.0.0";

using RequestHeaders = QList<QPair<QByteArray, QByteArray>>;

// The two client headers; a streamed request also accepts protobuf frames.
RequestHeaders synthesisHeaders(bool streamed);

} // namespace vorela::speech
