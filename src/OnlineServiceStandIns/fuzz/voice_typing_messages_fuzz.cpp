// Any bytes as a message of a voice-typing session, as the stand-in reads it: as text, its token
// comes only from the "AuthToken" object's "token" text; as an audio frame, it is split only when
// its length fits the frame, into a header of exactly that length and the audio after it.
#include "OnlineServiceStandIns/voice_typing_service_fake_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QtEndian>

#include <cstdint>

using namespace Platform::ServiceFakes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString text = fdn::fuzz::decodeText(data, size);
    const VoiceTypingText read = readVoiceTypingText(text);
    const QJsonValue token = read.message.value(QStringLiteral("AuthToken")).toObject().value(QStringLiteral("token"));
    if (!read.authToken.isEmpty() && (!token.isString() || token.toString() != read.authToken))
        fdn::fuzz::fail("a token is read from what is not the token", text);
    if (read.hasClientInformation != read.message.contains(QStringLiteral("ClientInformation")))
        fdn::fuzz::fail("the client's information is misread", text);

    const std::optional<VoiceTypingAudioFrame> split = splitVoiceTypingAudioFrame(frame);
    if (frame.size() < 4) {
        if (split)
            fdn::fuzz::failWithBytes("a frame without its length is split", frame);
        return 0;
    }
    const quint64 length = qFromLittleEndian<quint32>(frame.constData());
    if (split.has_value() != (length <= quint64(frame.size() - 4)))
        fdn::fuzz::failWithBytes("a frame is split against its length", frame);
    if (split) {
        if (qsizetype(4 + length) + split->audio.size() != frame.size() || !frame.endsWith(split->audio))
            fdn::fuzz::failWithBytes("the audio is not what follows the header", frame);
        if (split->header != QJsonDocument::fromJson(frame.mid(4, qsizetype(length))).object())
            fdn::fuzz::failWithBytes("the header is not the bytes its length names", frame);
    }
    return 0;
}
