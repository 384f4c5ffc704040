// Any bytes as synthesized audio: decodedDuration refuses them with Platform::AudioDecodeError
// only, or gives a finite duration that is not negative.
#include "Foundation/fuzz/fuzz_support.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"

#include "Platform/AudioOutput/audio_decoder.h"

#include <cmath>
#include <cstdint>

using vorela::speech::LocalInferenceEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    double seconds = 0;
    try {
        seconds = LocalInferenceEngine::decodedDuration(input);
    } catch (const Platform::AudioDecodeError&) {
        return 0;
    }
    if (!std::isfinite(seconds) || seconds < 0)
        fdn::fuzz::fail("the duration is not a finite length", QByteArray::number(seconds));
    return 0;
}
