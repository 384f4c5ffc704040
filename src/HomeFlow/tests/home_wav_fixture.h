#pragma once
// WAVE files written for the recording player's tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

namespace HomeFlow::testing {

struct WavSpec
{
    int channels = 1;
    int sampleRate = 16000;
    int bitsPerSample = 16;
    quint16 formatTag = 1;
    double seconds = 0.25;
    // Written into the data chunk's size field instead of the real size, when not negative.
    qint64 claimedDataBytes = -1;
    // A chunk before "fmt " that a reader must skip (odd size, so it carries a pad byte).
    bool listChunkFirst = false;
};

inline void appendU16(QByteArray& b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

inline void appendU32(QByteArray& b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

inline QByteArray wavBytes(const WavSpec& spec)
{
    const int width = spec.bitsPerSample / 8;
    const qint64 frames = qint64(spec.seconds * spec.sampleRate);
    QByteArray data;
    for (qint64 i = 0; i < frames; ++i) {
        const double value = 0.5 * std::sin(2 * M_PI * 440.0 * double(i) / spec.sampleRate);
        for (int c = 0; c < spec.channels; ++c) {
            if (spec.formatTag == 3) {
                char raw[4];
                qToLittleEndian(float(value), raw);
                data.append(raw, 4);
            } else if (width == 2) {
                appendU16(data, quint16(qint16(value * 32767)));
            } else if (width == 3) {
                const qint32 v = qint32(value * 8388607);
                data.append(char(v & 0xFF));
                data.append(char((v >> 8) & 0xFF));
                data.append(char((v >> 16) & 0xFF));
            } else if (width == 1) {
                data.append(char(quint8(128 + value * 127)));
            } else {
                appendU32(data, quint32(qint32(value * 2147483647.0)));
            }
        }
    }
    QByteArray out("RIFF");
    appendU32(out, 0);
    out.append("WAVE");
    if (spec.listChunkFirst) {
        out.append("LIST");
        appendU32(out, 3);
        out.append("abc");
        out.append('\0');
    }
    out.append("fmt ");
    appendU32(out, 16);
    appendU16(out, spec.formatTag);
    appendU16(out, quint16(spec.channels));
    appendU32(out, quint32(spec.sampleRate));
    appendU32(out, quint32(spec.sampleRate * spec.channels * width));
    appendU16(out, quint16(spec.channels * width));
    appendU16(out, quint16(spec.bitsPerSample));
    out.append("data");
    appendU32(out, quint32(spec.claimedDataBytes >= 0 ? spec.claimedDataBytes : data.size()));
    out.append(data);
    qToLittleEndian(quint32(out.size() - 8), out.data() + 4);
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace HomeFlow::testing
