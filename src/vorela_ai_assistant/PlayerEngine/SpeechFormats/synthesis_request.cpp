#include "PlayerEngine/SpeechFormats/synthesis_request.h"

#include <QHashFunctions>
#include <QJsonDocument>

namespace vorela::speech {

std::optional<AudioFormat> audioFormatFromRawValue(QStringView text)
{
    return fdn::fromRawValue<AudioFormat>(text);
}

size_t qHash(AudioFormat format, size_t seed)
{
    return ::qHash(fdn::rawValue(format), seed);
}

GenerationContext GenerationContext::contextToken(QString token)
{
    return GenerationContext(Kind::contextToken, std::move(token));
}

GenerationContext GenerationContext::text(QString text)
{
    return GenerationContext(Kind::text, std::move(text));
}

QJsonObject GenerationContext::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("type"),
                  m_kind == Kind::contextToken ? QStringLiteral("context_token") : QStringLiteral("text"));
    object.insert(QLatin1String("data"), m_payload);
    return object;
}

QString ssmlDocument(const QString& text)
{
    QString escaped = text;
    // The ampersand first, so the entities brought in later are not escaped again.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return QString(QLatin1String("<speak>") + escaped + QLatin1String("</speak>"));
}

SynthesisPayload SynthesisPayload::make(const QString& text, const QString& voiceID, AudioFormat format,
                                        const SynthesisContext& context)
{
    return {ssmlDocument(text), voiceID, format, context.backward, context.forward};
}

QJsonObject SynthesisPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("ssml"), ssml);
    object.insert(QLatin1String("voice"), voice);
    object.insert(QLatin1String("forcedAudioFormat"), fdn::rawValue(forcedAudioFormat));
    if (backwardContext)
        object.insert(QLatin1String("backwardContext"), backwardContext->toJson());
    if (forwardContext)
        object.insert(QLatin1String("forwardContext"), forwardContext->toJson());
    return object;
}

QByteArray SynthesisPayload::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

StreamingPayload StreamingPayload::make(const QString& text, const QString& voiceID, AudioFormat format)
{
    return {ssmlDocument(text), voiceID, fdn::rawValue(format)};
}

QJsonObject StreamingPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("ssml"), ssml);
    object.insert(QLatin1String("voice"), voice);
    object.insert(QLatin1String("forcedAudioFormat"), forcedAudioFormat);
    return object;
}

QByteArray StreamingPayload::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

RequestHeaders synthesisHeaders(bool streamed)
{
    RequestHeaders headers{{QByteArrayLiteral("X-Vorela-Client"), QByteArray(clientName)},
                           {QByteArrayLiteral("X-Vorela-Client-Version"), QByteArray(clientVersion)}};
    if (!streamed)
        return headers;
    const QPair<QByteArray, QByteArray> accept{QByteArrayLiteral("Accept"),
                                               QByteArrayLiteral("application/x-protobuf")};
    for (auto& header : headers) {
        if (header.first == accept.first) {
            header.second = accept.second;
            return headers;
        }
    }
    headers.append(accept);
    return headers;
}

} // namespace vorela::speech
