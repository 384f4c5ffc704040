#include "Database/Cleanup/captured_recording.h"

#include <QtEndian>

#include <cstring>

namespace vorela {

std::optional<CapturedRecordingLayout> capturedRecordingLayout(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < capturedRecordingHeaderBytes || fileSize < capturedRecordingHeaderBytes)
        return std::nullopt;
    const char* bytes = head.constData();
    const auto u16 = [bytes](int at) { return qFromLittleEndian<quint16>(bytes + at); };
    const auto u32 = [bytes](int at) { return qFromLittleEndian<quint32>(bytes + at); };
    const bool tags = std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0
        && std::memcmp(bytes + 12, "fmt ", 4) == 0 && std::memcmp(bytes + 36, "data", 4) == 0;
    // PCM, 16 bits.
    if (!tags || u32(16) != 16 || u16(20) != 1 || u16(34) != 16)
        return std::nullopt;
    CapturedRecordingLayout layout;
    layout.channels = u16(22);
    const quint32 rate = u32(24);
    if (layout.channels < 1 || layout.channels > 8 || rate < 1000 || rate > 384000)
        return std::nullopt;
    layout.sampleRate = int(rate);
    const qint64 available = fileSize - capturedRecordingHeaderBytes;
    layout.dataBytes = available - available % layout.frameBytes();
    return layout;
}

} // namespace vorela
