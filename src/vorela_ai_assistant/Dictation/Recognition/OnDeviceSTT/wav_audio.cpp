#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorela {
namespace {

constexpr std::int64_t maximumFileBytes = std::int64_t(std::numeric_limits<std::uint32_t>::max());

std::uint32_t u32(const char* p)
{
    std::uint32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

std::uint16_t u16(const char* p)
{
    std::uint16_t value = 0;
    std::memcpy(&value, p, 2);
    return value;
}

void putU32(QByteArray& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 4);
}

void putU16(QByteArray& out, std::uint16_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 2);
}

WavReadResult failure(const char* reason)
{
    return {std::nullopt, QString::fromLatin1(reason)};
}

} // namespace

std::int64_t WavAudio::bytesPerFrame() const
{
    return channels * (encoding == Encoding::pcm16 ? 2 : 4);
}

std::int64_t WavAudio::frameCount() const
{
    const std::int64_t frame = bytesPerFrame();
    return frame > 0 ? data.size() / frame : 0;
}

std::vector<float> WavAudio::floatSamples() const
{
    const char* p = data.constData();
    if (encoding == Encoding::pcm16) {
        std::vector<float> samples(static_cast<size_t>(data.size() / 2));
        for (size_t i = 0; i < samples.size(); ++i) {
            std::int16_t value = 0;
            std::memcpy(&value, p + 2 * i, 2);
            samples[i] = static_cast<float>(value) / 32768.0f;
        }
        return samples;
    }
    std::vector<float> samples(static_cast<size_t>(data.size() / 4));
    // An empty vector's data() may be null, which memcpy may not be given even for no bytes.
    if (!samples.empty())
        std::memcpy(samples.data(), p, samples.size() * 4);
    return samples;
}

WavReadResult readWavFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    if (file.size() > maximumFileBytes)
        return failure("WAV file larger than 4 GiB");
    return parseWav(file.readAll());
}

WavReadResult parseWav(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return failure("not a RIFF/WAVE file");
    const char* base = bytes.constData();
    const std::int64_t size = bytes.size();
    std::optional<WavAudio> format;
    std::int64_t at = 12;
    while (at + 8 <= size) {
        const QByteArray id = bytes.mid(at, 4);
        const std::int64_t declared = u32(base + at + 4);
        const std::int64_t body = at + 8;
        if (id == "fmt ") {
            if (declared < 16 || body + 16 > size)
                return failure("WAV format chunk too short");
            const std::uint16_t tag = u16(base + body);
            const std::uint16_t channels = u16(base + body + 2);
            const std::uint32_t rate = u32(base + body + 4);
            const std::uint16_t bits = u16(base + body + 14);
            WavAudio audio;
            if (tag == 1 && bits == 16)
                audio.encoding = WavAudio::Encoding::pcm16;
            else if (tag == 3 && bits == 32)
                audio.encoding = WavAudio::Encoding::float32;
            else
                return failure("WAV sample format other than 16-bit PCM or 32-bit float");
            if (channels == 0 || rate == 0)
                return failure("WAV file without channels or sample rate");
            audio.channels = channels;
            audio.sampleRate = rate;
            format = std::move(audio);
        } else if (id == "data") {
            if (!format)
                return failure("WAV data before its format");
            const std::int64_t available = std::min(declared, size - body);
            const std::int64_t whole = available - available % format->bytesPerFrame();
            format->data = bytes.mid(body, whole);
            return {std::move(format), {}};
        }
        at = body + declared + (declared & 1);
    }
    return failure(format ? "WAV file without data" : "WAV file without format");
}

QByteArray wavBytes(const WavAudio& audio)
{
    const std::int64_t frame = audio.bytesPerFrame();
    if (audio.data.size() + 36 > maximumFileBytes || audio.sampleRate <= 0 || audio.sampleRate > 0xFFFFFFFFLL
        || audio.channels <= 0 || audio.channels > 0xFFFF || audio.sampleRate * frame > 0xFFFFFFFFLL)
        return {};
    const bool pcm = audio.encoding == WavAudio::Encoding::pcm16;
    QByteArray out;
    out.reserve(44 + audio.data.size());
    out.append("RIFF");
    putU32(out, static_cast<std::uint32_t>(36 + audio.data.size()));
    out.append("WAVEfmt ");
    putU32(out, 16);
    putU16(out, pcm ? 1 : 3);
    putU16(out, static_cast<std::uint16_t>(audio.channels));
    putU32(out, static_cast<std::uint32_t>(audio.sampleRate));
    putU32(out, static_cast<std::uint32_t>(audio.sampleRate * frame));
    putU16(out, static_cast<std::uint16_t>(frame));
    putU16(out, pcm ? 16 : 32);
    out.append("data");
    putU32(out, static_cast<std::uint32_t>(audio.data.size()));
    out.append(audio.data);
    return out;
}

std::vector<std::int16_t> monoSamples(const WavAudio& audio, int rate)
{
    const std::vector<float> samples = audio.floatSamples();
    const auto channels = static_cast<size_t>(audio.channels);
    const size_t frames = channels ? samples.size() / channels : 0;
    std::vector<float> mono(frames);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += samples[f * channels + c];
        mono[f] = sum / static_cast<float>(channels);
    }
    const double ratio = static_cast<double>(audio.sampleRate) / rate;
    if (ratio > 1.0) {
        // Keeps what lies above the new rate's band from folding back into it.
        const auto width = static_cast<size_t>(std::lround(ratio));
        std::vector<float> smoothed(frames);
        double running = 0;
        for (size_t f = 0; f < frames; ++f) {
            running += mono[f];
            if (f >= width)
                running -= mono[f - width];
            smoothed[f] = static_cast<float>(running / static_cast<double>(std::min(f + 1, width)));
        }
        mono = std::move(smoothed);
    }
    std::vector<std::int16_t> out;
    if (frames == 0)
        return out;
    const auto count = ratio == 1.0 ? frames : static_cast<size_t>(std::floor(static_cast<double>(frames) / ratio));
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        float value = mono[std::min(i, frames - 1)];
        if (ratio != 1.0) {
            const double position = static_cast<double>(i) * ratio;
            const auto left = static_cast<size_t>(position);
            const size_t right = std::min(left + 1, frames - 1);
            const double part = position - static_cast<double>(left);
            value = static_cast<float>(mono[left] * (1.0 - part) + mono[right] * part);
        }
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(value * 32768.0f), -32768L, 32767L));
    }
    return out;
}

} // namespace vorela
