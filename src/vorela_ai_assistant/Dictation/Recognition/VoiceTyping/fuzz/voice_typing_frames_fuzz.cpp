// A frame from the voice-typing service: decodeFrame never throws and agrees with
// parseServerMessage (a typed error or an unknown message is a skip, SessionCreated gives the
// session, anything else the message itself); a binary frame of valid UTF-8 reads as the text
// frame of the same text; an unknown message names every top-level key.
//
// Input: one byte (even: text frame, odd: binary frame), then the frame.
#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/log.h"
#include "Foundation/websocket.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace {

using fdn::fuzz::fail;
using namespace vorela;

class SilentHandler final : public fdn::LogHandler
{
public:
    void log(fdn::LogLevel, const QString&, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
    }
};

const fdn::Logger& logger()
{
    static const fdn::Logger silent(QStringLiteral("fuzz"), std::make_shared<SilentHandler>());
    return silent;
}

DecodedFrame decoded(const fdn::WebSocketMessage& frame)
{
    try {
        return decodeFrame(frame, logger());
    } catch (...) {
        fail("decodeFrame threw");
    }
}

void checkAgainstParse(const QString& text, const DecodedFrame& frame)
{
    std::optional<VoiceTypingServerMessage> parsed;
    try {
        parsed = parseServerMessage(text);
    } catch (const STTError& error) {
        if (error.errorCase() != STTError::Case::serverError)
            fail("parseServerMessage threw another case", error.textForm());
    } catch (...) {
        fail("parseServerMessage threw something else than STTError");
    }
    if (!parsed) {
        if (frame.kind != DecodedFrame::Kind::skip)
            fail("a refused text was not skipped", text);
        return;
    }
    if (const auto* created = std::get_if<voice_typing::SessionCreated>(&*parsed)) {
        if (frame.kind != DecodedFrame::Kind::sessionCreated || frame.sessionUUID != created->sessionUUID)
            fail("SessionCreated did not name the session", text);
        return;
    }
    if (const auto* unknown = std::get_if<voice_typing::UnknownMessageType>(&*parsed)) {
        if (frame.kind != DecodedFrame::Kind::skip)
            fail("an unknown message was not skipped", text);
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        for (const QString& key : object.keys()) {
            if (!unknown->keys.contains(key))
                fail("an unknown message's keys miss one", key);
        }
        return;
    }
    if (frame.kind != DecodedFrame::Kind::message || !frame.message || *frame.message != *parsed)
        fail("a message did not reach the consumer as parsed", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool binary = data[0] % 2 == 1;
    if (binary) {
        const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
        const DecodedFrame frame = decoded(fdn::WebSocketMessage{bytes});
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            if (frame.kind != DecodedFrame::Kind::skip)
                fail("a binary frame of invalid UTF-8 was not skipped");
            return 0;
        }
        checkAgainstParse(text, frame);
        const DecodedFrame asText = decoded(fdn::WebSocketMessage{text});
        if (asText.kind != frame.kind || asText.message != frame.message || asText.sessionUUID != frame.sessionUUID)
            fail("a binary frame read otherwise than its text", bytes);
        return 0;
    }
    const QString text = fdn::fuzz::decodeText(data + 1, size - 1);
    checkAgainstParse(text, decoded(fdn::WebSocketMessage{text}));
    return 0;
}
