// Any bytes as the sign answer: tokenOfAnswer refuses them with a DecodingError only, or takes a
// token that is the text at "token" of the JSON object they hold.
#include "SpeechEngines/Cloud/audio_server_token_answer_p.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <QJsonObject>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString token;
    try {
        token = vorela::speech::tokenOfAnswer(body);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    const std::optional<QJsonValue> json = fdn::parseJson(body);
    if (!json || json->toObject().value(QStringLiteral("token")) != QJsonValue(token))
        fdn::fuzz::fail("taken token is not the answer's text at \"token\"", body);
    return 0;
}
