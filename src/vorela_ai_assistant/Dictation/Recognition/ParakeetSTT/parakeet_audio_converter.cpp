#include "Dictation/Recognition/ParakeetSTT/parakeet_audio_converter.h"

#include "Dictation/Recognition/ParakeetSTT/parakeet_audio_converter_p.h"

#include "Dictation/Recognition/ParakeetSTT/parakeet_recognizer.h"

#include "Platform/AudioOutput/audio_decoder.h"

#include <QFile>

#include <cmath>

namespace vorela {

namespace {

quint32 littleEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

} // namespace

bool isEmptyWav(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = littleEndian32(bytes, at + 4);
        if (id == "fmt ")
            format = true;
        if (id == "data")
            return format && size == 0;
        at += 8 + qsizetype(size) + qsizetype(size % 2);
    }
    return false;
}

ParakeetAudioConverter::ParakeetAudioConverter() : m_decoder(Platform::makeSndfileAudioDecoder()) {}

ParakeetAudioConverter::~ParakeetAudioConverter() = default;

std::vector<float> ParakeetAudioConverter::read(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ParakeetAudioReadError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (isEmptyWav(bytes))
        return {};
    Platform::DecodedAudio audio;
    try {
        audio = m_decoder->decode(bytes);
    } catch (const Platform::AudioDecodeError& e) {
        throw ParakeetAudioReadError(e.what());
    }
    if (audio.channels <= 0 || audio.sampleRate <= 0)
        throw ParakeetAudioReadError("audio without channels or sample rate");
    return toRecognizerInput(audio.samples.constData(), audio.frames, audio.channels, audio.sampleRate);
}

std::vector<float> ParakeetAudioConverter::toRecognizerInput(const float* interleaved, long long frames, int channels,
                                                             int sampleRate)
{
    std::vector<float> mono(static_cast<size_t>(std::max(0LL, frames)));
    for (size_t f = 0; f < mono.size(); ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        mono[f] = sum / static_cast<float>(channels);
    }
    if (sampleRate == ParakeetRecognizer::sampleRate || mono.empty())
        return mono;
    const double step = double(sampleRate) / ParakeetRecognizer::sampleRate;
    const auto count = static_cast<size_t>(std::floor(double(mono.size()) / step));
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double position = double(i) * step;
        const auto left = static_cast<size_t>(position);
        const size_t right = std::min(left + 1, mono.size() - 1);
        const auto fraction = static_cast<float>(position - double(left));
        out[i] = mono[left] + (mono[right] - mono[left]) * fraction;
    }
    return out;
}

} // namespace vorela
