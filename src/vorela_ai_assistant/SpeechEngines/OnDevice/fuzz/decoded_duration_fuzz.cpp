// Any bytes as synthesized audio: decodedDuration refuses them with Platform::AudioDecodeError
// only, or gives a finite duration that is not negative.
#include "SpeechEngines/OnDevice/local_inference_engine.h"

#include "Platform/AudioOutput/audio_decoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    if (!std::isfinite(seconds) || seconds < 0) {
        std::fprintf(stderr, "duration %g is not a finite length\n", seconds);
        std::abort();
    }
    return 0;
}
