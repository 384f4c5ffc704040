// A chunk file as the on-device engines read it. What is read holds whole frames only, never
// more bytes than the file has after its headers; written back it reads as the same audio; and
// turning it into a recognizer's mono samples stays within the frames there are.
#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vorela::WavReadResult read = vorela::parseWav(bytes);
    if (!read.audio) {
        if (read.error.isEmpty())
            fail("refused without a reason", bytes);
        return 0;
    }
    const vorela::WavAudio& audio = *read.audio;
    if (!read.error.isEmpty())
        fail("read with an error", bytes);
    if (audio.channels <= 0 || audio.sampleRate <= 0)
        fail("read without channels or rate", bytes);
    if (audio.data.size() % audio.bytesPerFrame() != 0 || audio.data.size() > bytes.size() - 44)
        fail("read a part frame or more than the file holds", bytes);
    if (audio.floatSamples().size() != size_t(audio.frameCount() * audio.channels))
        fail("samples other than frames times channels", bytes);

    const QByteArray written = vorela::wavBytes(audio);
    if (!written.isEmpty()) {
        const vorela::WavReadResult again = vorela::parseWav(written);
        if (!again.audio || again.audio->data != audio.data || again.audio->channels != audio.channels
            || again.audio->sampleRate != audio.sampleRate || again.audio->encoding != audio.encoding)
            fail("written audio read back as other audio", bytes);
    }

    // The rates the recognizers ask for. Output grows with the rate's ratio by design: a file of
    // a few hertz would only make the run slow, so such ones are left out.
    for (const int rate : {16000, 8000}) {
        const double ratio = double(audio.sampleRate) / rate;
        if (double(audio.frameCount()) / ratio > double(1 << 20))
            continue;
        const std::vector<std::int16_t> mono = vorela::monoSamples(audio, rate);
        if (double(mono.size()) > double(audio.frameCount()) / ratio + 1.0)
            fail("more mono samples than the frames make at that rate", bytes);
    }
    return 0;
}
