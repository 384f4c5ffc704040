#include "Database/Cleanup/interrupted_recording.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

// Bytes of the chunk's samples in the recording's format.
qint64 chunkBytes(const DictationSession::Chunk& chunk, const CapturedRecordingLayout& recording)
{
    QFile file(chunk.audioFilePath);
    if (!chunk.audioFilePath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(capturedRecordingHeaderBytes);
        const std::optional<CapturedRecordingLayout> layout = capturedRecordingLayout(head, file.size());
        if (layout && layout->sampleRate == recording.sampleRate && layout->channels == recording.channels)
            return layout->dataBytes;
    }
    const double frames = std::round(std::max(0.0, chunk.endTime - chunk.startTime) * recording.sampleRate);
    return std::isfinite(frames) ? qint64(frames) * recording.frameBytes() : 0;
}

} // namespace

QCoro::Task<DictationSession> withCapturedTail(DictationAudioFileStorageProtocol& storage, DictationSession session)
{
    QCoro::Task<std::optional<CapturedRecording>> read = storage.readCapturedAudio(session.id);
    const std::optional<CapturedRecording> captured = co_await std::move(read);
    if (!captured)
        co_return session;
    const CapturedRecordingLayout& layout = captured->layout;
    qint64 covered = 0;
    qint64 nextIndex = 0;
    double tailStart = 0;
    for (const DictationSession::Chunk& chunk : session.chunks) {
        covered += chunkBytes(chunk, layout);
        nextIndex = std::max(nextIndex, chunk.index + 1);
        tailStart = std::max(tailStart, chunk.endTime);
    }
    covered -= covered % layout.frameBytes();
    const qint64 tailBytes = captured->pcmData.size() - covered;
    const double tailSeconds = double(tailBytes / layout.frameBytes()) / layout.sampleRate;
    if (tailBytes <= 0 || tailSeconds < shortestRecoveredTail)
        co_return session;
    QCoro::Task<QString> save = storage.saveChunk(session.id, nextIndex, captured->pcmData.mid(covered),
                                                  layout.sampleRate, layout.channels);
    DictationSession::Chunk tail;
    tail.id = QUuid::createUuid();
    tail.index = nextIndex;
    tail.audioFilePath = co_await std::move(save);
    tail.startTime = tailStart;
    tail.endTime = tailStart + tailSeconds;
    co_return session.appendingChunk(tail);
}

} // namespace vorela
