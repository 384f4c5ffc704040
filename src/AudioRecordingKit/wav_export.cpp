#include "AudioRecordingKit/wav_export.h"

#include "AudioRecordingKit/recording_events.h"
#include "Foundation/serial_queue.h"

#include <QtEndian>

#include <cmath>
#include <limits>

namespace AudioRecordingKit::AudioExportUtility {

namespace {

constexpr std::int64_t headerSize = 44;
constexpr std::int64_t maxUInt16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t maxUInt32 = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void refuse(const QString& reason)
{
    throw AudioRecordingError::exportEncodingFailed(QStringLiteral("wav"), reason);
}

void check(bool fits, const char* reason)
{
    if (!fits)
        refuse(QString::fromLatin1(reason));
}

void appendUInt32(QByteArray& out, std::int64_t value)
{
    char bytes[4];
    qToLittleEndian(static_cast<std::uint32_t>(value), bytes);
    out.append(bytes, 4);
}

void appendUInt16(QByteArray& out, std::int64_t value)
{
    char bytes[2];
    qToLittleEndian(static_cast<std::uint16_t>(value), bytes);
    out.append(bytes, 2);
}

std::int64_t wholeRate(double sampleRate)
{
    // Compared before the cast: casting a value out of range is undefined.
    check(std::isfinite(sampleRate), "the sample rate is not finite");
    const double whole = std::trunc(sampleRate);
    check(whole >= 1 && whole <= double(maxUInt32), "the sample rate does not fit 32 bits");
    return static_cast<std::int64_t>(whole);
}

QByteArray headed(const QByteArray& header, const QByteArray& pcmData)
{
    QByteArray file;
    file.reserve(header.size() + pcmData.size());
    file.append(header);
    file.append(pcmData);
    return file;
}

// Export work leaves the caller's thread; one thread for the process, kept to its end.
fdn::SerialQueue& exportQueue()
{
    static auto* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.AudioExport"));
    return *queue;
}

} // namespace

QByteArray wavHeader(std::int64_t dataSize, std::int64_t sampleRate, std::int64_t channels, std::int64_t bitsPerSample)
{
    check(dataSize >= 0 && dataSize <= maxUInt32 - 36, "the audio data is 4 GiB or larger");
    check(sampleRate >= 1 && sampleRate <= maxUInt32, "the sample rate does not fit 32 bits");
    check(channels >= 1 && channels <= maxUInt16, "the channel count does not fit 16 bits");
    check(bitsPerSample >= 1 && bitsPerSample <= maxUInt16, "the bits per sample do not fit 16 bits");
    // At most 2^16 * 2^16 / 8: no overflow in 64 bits.
    const std::int64_t blockAlign = channels * bitsPerSample / 8;
    check(blockAlign <= maxUInt16, "the block alignment does not fit 16 bits");
    const std::int64_t byteRate = sampleRate * channels * bitsPerSample / 8;
    check(byteRate <= maxUInt32, "the byte rate does not fit 32 bits");

    QByteArray header;
    header.reserve(headerSize);
    header.append("RIFF", 4);
    appendUInt32(header, dataSize + 36);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendUInt32(header, 16);
    appendUInt16(header, 1);
    appendUInt16(header, channels);
    appendUInt32(header, sampleRate);
    appendUInt32(header, byteRate);
    appendUInt16(header, blockAlign);
    appendUInt16(header, bitsPerSample);
    header.append("data", 4);
    appendUInt32(header, dataSize);
    return header;
}

QByteArray exportToWAV(const QByteArray& pcmData, double sampleRate, std::int64_t channels)
{
    return headed(wavHeader(pcmData.size(), wholeRate(sampleRate), channels, 16), pcmData);
}

QCoro::Task<QByteArray> exportWAV(QByteArray pcmData, double sampleRate, std::int64_t channels, ExportProgress progress)
{
    if (pcmData.isEmpty())
        throw AudioRecordingError::noAudioData();
    auto work = [pcmData = std::move(pcmData), sampleRate, channels, progress = std::move(progress)] {
        auto report = [&progress](float value) {
            if (progress)
                progress(value);
        };
        report(0.0f);
        const QByteArray header = wavHeader(pcmData.size(), wholeRate(sampleRate), channels, 16);
        report(0.5f);
        QByteArray file = headed(header, pcmData);
        report(1.0f);
        return file;
    };
    co_return co_await exportQueue().run(std::move(work));
}

QCoro::Task<QByteArray> export_(QByteArray pcmData, AudioExportFormat format, double sampleRate, std::int64_t channels)
{
    switch (format) {
    case AudioExportFormat::wav:
        break;
    }
    QCoro::Task<QByteArray> wav = exportWAV(std::move(pcmData), sampleRate, channels);
    co_return co_await std::move(wav);
}

} // namespace AudioRecordingKit::AudioExportUtility
