#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"

#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/websocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace vorela {

namespace {

[[noreturn]] void throwEncodingFailed(const QString& reason)
{
    throw STTError::encodingFailed(SessionErrorValue(std::make_exception_ptr(fdn::EncodingError(reason))));
}

// The JSON writer would put '?' in place of an unpaired surrogate; what the client sends goes out
// as it is or not at all. `what` names the field, never its text (the token is one of them).
void requireUnicode(QStringView text, const char* what)
{
    if (!text.isValidUtf16())
        throwEncodingFailed(QString::fromUtf8(what) + QStringLiteral(" holds an unpaired UTF-16 surrogate"));
}

void appendText(QByteArray& out, QStringView text)
{
    fdn::appendJsonString(out, text, false);
}

void appendTime(QByteArray& out, double seconds, const char* what)
{
    // Narrowing a double beyond the float range is undefined, and JSON holds no infinity.
    if (!std::isfinite(seconds) || std::fabs(seconds) > double(std::numeric_limits<float>::max()))
        throwEncodingFailed(QString::fromUtf8(what) + QStringLiteral(" is not a finite 32-bit number: ")
                            + fdn::formatJsonDouble(seconds));
    fdn::appendJsonDouble(out, static_cast<double>(static_cast<float>(seconds)));
}

std::optional<std::int64_t> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for a number that is no whole qint64: two defaults tell.
    const qint64 a = value.toInteger(0);
    if (a != value.toInteger(1))
        return std::nullopt;
    return a;
}

// The top-level keys of a well-formed JSON object text, in the order written (QJsonObject keeps
// them sorted and drops repeated ones).
QString joinedTopLevelKeys(const QByteArray& json)
{
    QStringList keys;
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    ++i;
            }
            if (depth == 1 && expectKey) {
                const QJsonDocument key = QJsonDocument::fromJson('[' + json.mid(start, i - start + 1) + ']');
                keys << key.array().first().toString();
                expectKey = false;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys.join(QStringLiteral(", "));
}

std::optional<voice_typing::PartialTranscription> partialTranscription(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonValue chunks = value.toObject().value(QStringLiteral("chunks"));
    if (!chunks.isArray())
        return std::nullopt;
    const QJsonArray array = chunks.toArray();
    voice_typing::PartialTranscription partial;
    partial.chunks.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        // An array holding anything but objects is no chunk list.
        if (!element.isObject())
            return std::nullopt;
        if (auto chunk = parseTranscriptionChunk(element.toObject()))
            partial.chunks.push_back(std::move(*chunk));
    }
    return partial;
}

std::optional<voice_typing::Close> closeNotice(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() < 2 || !array.at(1).isString())
        return std::nullopt;
    const auto code = integerValue(array.at(0));
    if (!code)
        return std::nullopt;
    return voice_typing::Close{*code, array.at(1).toString()};
}

std::optional<VadActivityEvent> vadActivity(const QJsonValue& value)
{
    if (value == QJsonValue(QStringLiteral("SpeechStarted")))
        return VadActivityEvent::speechStarted;
    if (value == QJsonValue(QStringLiteral("SpeechEnded")))
        return VadActivityEvent::speechEnded;
    return std::nullopt;
}

QString parseFailureLine(const STTError& error)
{
    return QStringLiteral("Failed to parse server message: ") + error.errorDescription();
}

} // namespace

QByteArray encodeAuthMessage(const QString& token)
{
    requireUnicode(token, "The ID token");
    QByteArray out;
    out.reserve(token.size() + 26);
    out.append("{\"AuthToken\":{\"token\":");
    appendText(out, token);
    out.append("}}");
    return out;
}

QByteArray encodeClientInformationMessage(const VoiceTypingClientInformation& information)
{
    requireUnicode(information.clientVersion, "The client version");
    for (const QString& code : information.preferredLanguageCodes)
        requireUnicode(code, "A preferred language code");
    QByteArray out("{\"ClientInformation\":{\"client_name\":\"macos\",\"client_use_case\":\"VoiceTyping\","
                   "\"client_version\":");
    appendText(out, information.clientVersion);
    if (!information.preferredLanguageCodes.isEmpty()) {
        out.append(",\"preferred_languages\":[");
        for (qsizetype i = 0; i < information.preferredLanguageCodes.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendText(out, information.preferredLanguageCodes.at(i));
        }
        out.append(']');
    }
    out.append(",\"privacy_mode\":");
    out.append(information.privacyMode ? "true" : "false");
    if (information.useBackendVAD)
        out.append(",\"use_backend_vad\":true");
    out.append("}}");
    return out;
}

QByteArray encodeContextMessage(const QJsonObject& payload)
{
    return fdn::JsonWriter({.prettyPrinted = false, .escapeSlashes = false})
        .write(QJsonObject{{QStringLiteral("Context"), payload}});
}

QByteArray encodeAudioMessage(const QByteArray& audio, bool isFinal, VoiceTypingAudioCodec codec, double startTime,
                              double endTime)
{
    QByteArray header;
    header.reserve(112);
    header.append("{\"codec\":");
    appendText(header, fdn::rawValue(codec));
    header.append(",\"end_time\":");
    appendTime(header, endTime, "The end time");
    header.append(",\"is_final\":");
    header.append(isFinal ? "true" : "false");
    header.append(",\"start_time\":");
    appendTime(header, startTime, "The start time");
    header.append(",\"type\":\"audio\"}");

    QByteArray message(4 + header.size() + audio.size(), Qt::Uninitialized);
    qToLittleEndian(static_cast<quint32>(header.size()), message.data());
    std::memcpy(message.data() + 4, header.constData(), static_cast<size_t>(header.size()));
    if (!audio.isEmpty())
        std::memcpy(message.data() + 4 + header.size(), audio.constData(), static_cast<size_t>(audio.size()));
    return message;
}

std::optional<TranscriptionChunk> parseTranscriptionChunk(const QJsonObject& object)
{
    const QJsonValue start = object.value(QStringLiteral("start_time"));
    const QJsonValue end = object.value(QStringLiteral("end_time"));
    const QJsonValue transcript = object.value(QStringLiteral("transcript"));
    if (!start.isDouble() || !end.isDouble() || !transcript.isString())
        return std::nullopt;
    return TranscriptionChunk{start.toDouble(), end.toDouble(), transcript.toString()};
}

VoiceTypingServerMessage parseServerMessage(const QString& text)
{
    if (!text.isValidUtf16())
        throw STTError::serverError(QStringLiteral("Invalid UTF-8 in server message"));
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw STTError::serverError(QStringLiteral("Failed to parse JSON: ") + parseError.errorString());
    if (!document.isObject())
        throw STTError::serverError(QStringLiteral("Server message is not a JSON object"));
    const QJsonObject object = document.object();

    // The first test that holds decides; a key of the wrong shape leaves the later tests open.
    const QJsonValue sessionCreated = object.value(QStringLiteral("SessionCreated"));
    if (sessionCreated.isString())
        return voice_typing::SessionCreated{sessionCreated.toString()};
    if (auto partial = partialTranscription(object.value(QStringLiteral("PartialTranscription"))))
        return std::move(*partial);
    const QJsonValue final = object.value(QStringLiteral("FinalTranscription"));
    if (final.isString())
        return voice_typing::FinalTranscription{final.toString()};
    const QJsonValue error = object.value(QStringLiteral("Error"));
    if (error.isString())
        return voice_typing::Error{error.toString()};
    if (auto close = closeNotice(object.value(QStringLiteral("Close"))))
        return std::move(*close);
    if (const auto event = vadActivity(object.value(QStringLiteral("VadActivity"))))
        return voice_typing::VadActivity{*event};
    return voice_typing::UnknownMessageType{joinedTopLevelKeys(utf8)};
}

DecodedFrame decodeFrame(const fdn::WebSocketMessage& frame, const fdn::Logger& logger)
{
    QString text;
    if (const QByteArray* binary = frame.binary()) {
        // Stateless: a sequence cut off at the end is an error too. The bytes are taken as they
        // are, a leading byte-order mark included.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text = decoder.decode(*binary);
        if (decoder.hasError()) {
            logger.warning("Received non-UTF8 binary frame, skipping");
            return DecodedFrame::skip();
        }
    } else if (const QString* textFrame = frame.text()) {
        text = *textFrame;
    } else {
        logger.warning("Unknown WebSocket message type");
        return DecodedFrame::skip();
    }

    VoiceTypingServerMessage message;
    try {
        message = parseServerMessage(text);
    } catch (const STTError& error) {
        FDN_LOG(logger, fdn::LogLevel::warning, parseFailureLine(error));
        return DecodedFrame::skip();
    }
    if (auto* created = std::get_if<voice_typing::SessionCreated>(&message))
        return DecodedFrame::sessionCreated(std::move(created->sessionUUID));
    if (const auto* unknown = std::get_if<voice_typing::UnknownMessageType>(&message)) {
        FDN_LOG(logger, fdn::LogLevel::warning,
                QStringLiteral("Received unknown server message type - skipping: ") + unknown->keys);
        return DecodedFrame::skip();
    }
    return DecodedFrame::of(std::move(message));
}

} // namespace vorela
