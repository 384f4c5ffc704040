// Any text as the audio-server token: isTokenValid reads its expiry without failing, and a token
// valid at some moment is valid at every earlier one.
#include "Foundation/fuzz/fuzz_support.h"
#include "SpeechEngines/Cloud/audio_server_token_provider.h"

#include <QDateTime>

#include <cstdint>

using vorela::speech::AudioServerTokenProvider;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString token = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    if (AudioServerTokenProvider::isTokenValid(token, now)
        && !AudioServerTokenProvider::isTokenValid(token, now.addSecs(-3600)))
        fdn::fuzz::fail("a token valid now is not valid an hour earlier", token);
    return 0;
}
