#include "Dictation/Results/EmptyTranscription/saved_chunk_speech.h"

#include "Foundation/oneshot.h"
#include "Foundation/thread_pool.h"

#include <QFile>

namespace vorela {

ChunkSpeechDetecting savedChunkSpeechDetector(std::shared_ptr<EmptyTranscriptionClassifying> classifier)
{
    return [classifier](DictationChunkInfo chunk) -> QCoro::Task<bool> {
        const QString path = chunk.audioFilePath.value_or(QString());
        fdn::OneShot<QByteArray> read;
        fdn::startInThreadPool([read, path] {
            QFile file(path);
            read.resolve(!path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        });
        const QByteArray bytes = (co_await read.wait()).value_or(QByteArray());
        const EmptyTranscriptionVerdict verdict = co_await classifier->classify(bytes, chunk.sampleRate,
                                                                                static_cast<int>(chunk.channels));
        co_return verdict == EmptyTranscriptionVerdict::speechPresent;
    };
}

} // namespace vorela
