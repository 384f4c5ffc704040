#pragma once
// The messages of the cloud voice-typing service, both ways: the client's control messages and
// framed audio, and the recognition of what the server sends. Pure functions, safe on any thread.

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace fdn {
class Logger;
struct WebSocketMessage;
} // namespace fdn

namespace vorela {

// --- what the client sends -------------------------------------------------------------------

// The fields of the "ClientInformation" message.
struct VoiceTypingClientInformation
{
    QString clientVersion;
    bool privacyMode = false;
    // Sent only when not empty, in this order.
    QStringList preferredLanguageCodes{};
    // Sent as true when on, left out when off.
    bool useBackendVAD = false;
};

enum class VoiceTypingAudioCodec { opus, pcm };

constexpr std::array<std::string_view, 2> fdnRawValues(const VoiceTypingAudioCodec*)
{
    return {"opus", "pcm"};
}

// Compact JSON. These throw STTError::encodingFailed when a text cannot be written as it is (an
// unpaired UTF-16 surrogate) or a time is no finite 32-bit number; the error never quotes the text.
QByteArray encodeAuthMessage(const QString& token);
QByteArray encodeClientInformationMessage(const VoiceTypingClientInformation& information);
// {"Context": payload}. Screen text is other applications' and may hold an unpaired surrogate:
// it goes out with '?' in its place rather than the context not at all.
QByteArray encodeContextMessage(const QJsonObject& payload);
// Header length (32-bit little-endian), the JSON header, then `audio` unchanged. The times are
// carried at 32-bit float precision.
QByteArray encodeAudioMessage(const QByteArray& audio, bool isFinal, VoiceTypingAudioCodec codec, double startTime,
                              double endTime);

// --- what the server sends -------------------------------------------------------------------

struct TranscriptionChunk
{
    double startTime = 0;
    double endTime = 0;
    QString transcript;

    friend bool operator==(const TranscriptionChunk&, const TranscriptionChunk&) = default;
};

namespace voice_typing {
struct SessionCreated
{
    QString sessionUUID;
    friend bool operator==(const SessionCreated&, const SessionCreated&) = default;
};
struct PartialTranscription
{
    std::vector<TranscriptionChunk> chunks;
    friend bool operator==(const PartialTranscription&, const PartialTranscription&) = default;
};
struct FinalTranscription
{
    QString text;
    friend bool operator==(const FinalTranscription&, const FinalTranscription&) = default;
};
struct VadActivity
{
    VadActivityEvent event = VadActivityEvent::speechStarted;
    friend bool operator==(const VadActivity&, const VadActivity&) = default;
};
struct Error
{
    QString message;
    friend bool operator==(const Error&, const Error&) = default;
};
struct Close
{
    std::int64_t code = 0;
    QString reason;
    friend bool operator==(const Close&, const Close&) = default;
};
struct UnknownMessageType
{
    // Every top-level key, joined with ", ".
    QString keys;
    friend bool operator==(const UnknownMessageType&, const UnknownMessageType&) = default;
};
} // namespace voice_typing

using VoiceTypingServerMessage =
    std::variant<voice_typing::SessionCreated, voice_typing::PartialTranscription, voice_typing::FinalTranscription,
                 voice_typing::VadActivity, voice_typing::Error, voice_typing::Close, voice_typing::UnknownMessageType>;

// What one received frame gives the client: a message for its consumer (never SessionCreated or
// UnknownMessageType), the session's identifier, or nothing.
struct DecodedFrame
{
    enum class Kind { message, sessionCreated, skip };

    static DecodedFrame skip() { return {}; }
    static DecodedFrame of(VoiceTypingServerMessage message) { return {Kind::message, std::move(message), {}}; }
    static DecodedFrame sessionCreated(QString sessionUUID)
    {
        return {Kind::sessionCreated, {}, std::move(sessionUUID)};
    }

    Kind kind = Kind::skip;
    std::optional<VoiceTypingServerMessage> message{};
    QString sessionUUID{};
};

// Throws STTError::serverError for text holding an unpaired surrogate, text that is not JSON and
// JSON that is not an object.
VoiceTypingServerMessage parseServerMessage(const QString& text);
// Nothing unless the object has a number "start_time", a number "end_time" and a string
// "transcript".
std::optional<TranscriptionChunk> parseTranscriptionChunk(const QJsonObject& object);
// Never throws: what cannot be read is logged at warning and skipped.
DecodedFrame decodeFrame(const fdn::WebSocketMessage& frame, const fdn::Logger& logger);

} // namespace vorela
