#include "HomeFlow/home_recording_player.h"

#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace HomeFlow {

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;
// Audio kept queued ahead of what has been heard.
constexpr std::chrono::milliseconds queueAhead{1000};
constexpr std::chrono::milliseconds feedInterval{100};
// Frames read per write; a tenth of a second at 48 kHz.
constexpr qint64 framesPerBlock = 4800;

[[noreturn]] void fail(const QString& what)
{
    throw HomeRecordingError(what.toStdString());
}

QByteArray readExactly(QFile& file, qint64 size)
{
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        fail(QStringLiteral("truncated WAVE header"));
    return bytes;
}

quint16 u16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

WavLayout readWavLayout(QFile& file)
{
    const qint64 fileSize = file.size();
    if (fileSize < 12)
        fail(QStringLiteral("not a WAVE file"));
    file.seek(0);
    const QByteArray riff = readExactly(file, 12);
    if (std::memcmp(riff.constData(), "RIFF", 4) != 0 || std::memcmp(riff.constData() + 8, "WAVE", 4) != 0)
        fail(QStringLiteral("not a WAVE file"));

    WavLayout layout;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= fileSize) {
        file.seek(at);
        const QByteArray head = readExactly(file, 8);
        const qint64 size = u32(head, 4);
        const qint64 body = at + 8;
        if (std::memcmp(head.constData(), "fmt ", 4) == 0) {
            if (size < 16 || body + size > fileSize)
                fail(QStringLiteral("bad format chunk"));
            const QByteArray fmt = readExactly(file, 16);
            quint16 tag = u16(fmt, 0);
            if (tag == formatExtensible && size >= 40) {
                file.seek(body + 24);
                tag = u16(readExactly(file, 2), 0);
            }
            layout.channels = u16(fmt, 2);
            layout.sampleRate = int(u32(fmt, 4));
            layout.bitsPerSample = u16(fmt, 14);
            layout.isFloat = tag == formatFloat;
            const bool pcmBits = layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24
                || layout.bitsPerSample == 32;
            if ((tag != formatPcm && tag != formatFloat) || !pcmBits || (layout.isFloat && layout.bitsPerSample != 32))
                fail(QStringLiteral("unsupported WAVE encoding"));
            if (layout.channels < 1 || layout.channels > 8 || layout.sampleRate < 1000 || layout.sampleRate > 384000)
                fail(QStringLiteral("unsupported WAVE format"));
            haveFormat = true;
        } else if (std::memcmp(head.constData(), "data", 4) == 0) {
            if (!haveFormat)
                fail(QStringLiteral("data before format"));
            layout.dataOffset = body;
            // Recorders that were cut off leave the size unwritten: trust the file, not the field.
            const qint64 available = fileSize - body;
            const qint64 bytes = std::min(size, available);
            layout.dataBytes = bytes - bytes % layout.bytesPerFrame();
            return layout;
        }
        at = body + size + (size & 1);
    }
    fail(QStringLiteral("no sample data"));
}

QVector<float> wavSamplesToFloat(const WavLayout& layout, const QByteArray& bytes)
{
    const int width = layout.bitsPerSample / 8;
    const qsizetype count = width > 0 ? bytes.size() / width : 0;
    QVector<float> samples(count);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < count; ++i, p += width) {
        switch (layout.bitsPerSample) {
        case 8:
            samples[i] = (float(p[0]) - 128.0f) / 128.0f;
            break;
        case 16:
            samples[i] = float(qFromLittleEndian<qint16>(p)) / 32768.0f;
            break;
        case 24: {
            qint32 v = qint32(p[0]) | (qint32(p[1]) << 8) | (qint32(p[2]) << 16);
            if (v & 0x800000)
                v |= ~0xFFFFFF;
            samples[i] = float(v) / 8388608.0f;
            break;
        }
        default:
            if (layout.isFloat)
                samples[i] = qFromLittleEndian<float>(p);
            else
                samples[i] = float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
            break;
        }
    }
    return samples;
}

StreamingRecordingPlayer::StreamingRecordingPlayer(Platform::AudioOutput& output, const QString& path)
    : m_output(output)
    , m_file(path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        fail(QStringLiteral("no such recording"));
    if (!m_file.open(QIODevice::ReadOnly))
        fail(m_file.errorString());
    m_layout = readWavLayout(m_file);
    m_feeder.setInterval(feedInterval);
    QObject::connect(&m_feeder, &QTimer::timeout, &m_feeder, [this] { feed(); });
}

StreamingRecordingPlayer::~StreamingRecordingPlayer()
{
    m_feeder.stop();
    if (m_stream)
        m_stream->stop();
}

void StreamingRecordingPlayer::play()
{
    if (m_stream)
        return;
    Platform::AudioStreamCallbacks callbacks;
    callbacks.executor = fdn::mainExecutor().shared_from_this();
    // The stream is destroyed with the player, and it posts nothing after that.
    callbacks.onEnded = [this](Platform::AudioStreamState state) {
        m_endState = state;
        m_feeder.stop();
    };
    try {
        m_stream = m_output.openStream(Platform::AudioFormat{m_layout.channels, m_layout.sampleRate},
                                       std::move(callbacks));
    } catch (const Platform::AudioOutputError& error) {
        throw HomeRecordingError(error.what());
    }
    feed();
    if (!m_endState && m_framesWritten < m_layout.frameCount())
        m_feeder.start();
}

void StreamingRecordingPlayer::stop()
{
    m_feeder.stop();
    if (m_stream && !m_endState)
        m_stream->stop();
}

void StreamingRecordingPlayer::feed()
{
    if (!m_stream || m_endState)
        return;
    const qint64 total = m_layout.frameCount();
    const auto heard = m_stream->playedTime();
    const qint64 wanted = (std::chrono::duration_cast<std::chrono::microseconds>(queueAhead).count() + heard.count())
        * m_layout.sampleRate / 1000000;
    while (m_framesWritten < total && m_framesWritten < wanted) {
        const qint64 frames = std::min(framesPerBlock, total - m_framesWritten);
        m_file.seek(m_layout.dataOffset + m_framesWritten * m_layout.bytesPerFrame());
        const QByteArray bytes = m_file.read(frames * m_layout.bytesPerFrame());
        const qint64 got = bytes.size() / m_layout.bytesPerFrame();
        if (got <= 0) {
            // The file shrank under us: play what was read.
            m_framesWritten = total;
            break;
        }
        m_stream->write(wavSamplesToFloat(m_layout, bytes.left(got * m_layout.bytesPerFrame())));
        m_framesWritten += got;
    }
    if (m_framesWritten >= total) {
        m_feeder.stop();
        m_stream->drain();
    }
}

StreamingRecordingPlayerFactory::StreamingRecordingPlayerFactory(std::function<Platform::AudioOutput&()> output)
    : m_output(std::move(output))
{
}

std::unique_ptr<HomeRecordingPlayer> StreamingRecordingPlayerFactory::open(const QString& path)
{
    Platform::AudioOutput* output = nullptr;
    try {
        output = &m_output();
    } catch (const Platform::AudioOutputError& error) {
        throw HomeRecordingError(error.what());
    }
    auto player = std::make_unique<StreamingRecordingPlayer>(*output, path);
    return player;
}

} // namespace HomeFlow
