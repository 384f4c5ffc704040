#include "SpeechEngines/Cloud/network_stream_engine.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace vorela::speech {

namespace {

using Output = fdn::ThrowingStreamContinuation<AudioPlayerEngine::ProducedSegment>;

std::exception_ptr serviceError(const QString& message)
{
    return std::make_exception_ptr(NetworkStreamEngineError(message));
}

AudioPlayerEngine::ProducedSegment segmentOf(const StreamChunk& chunk, QList<SpeechMark> marks)
{
    AudioPlayerEngine::AudioSegment segment;
    segment.audioData = chunk.audioData;
    segment.duration = chunk.audioDurationMs / 1000.0;
    return AudioPlayerEngine::ProducedSegment(std::move(segment), std::move(marks));
}

QCoro::Task<void> runStream(std::shared_ptr<AudioAPI> api, QString text, VoiceRef voice, Output out,
                            std::stop_token stop)
{
    fdn::AsyncThrowingStream<StreamChunk> chunks;
    try {
        chunks = co_await api->synthesizeStream(text, *voice, AudioFormat::mp3);
    } catch (...) {
        if (!stop.stop_requested())
            out.finish(std::current_exception());
        co_return;
    }
    qint64 cursor = 0;
    while (true) {
        std::optional<StreamChunk> chunk;
        try {
            chunk = co_await chunks.next(stop);
        } catch (...) {
            if (!stop.stop_requested())
                out.finish(std::current_exception());
            co_return;
        }
        if (stop.stop_requested() || !chunk) {
            out.finish();
            co_return;
        }
        if (chunk->error) {
            out.finish(serviceError(*chunk->error));
            co_return;
        }
        if (chunk->audioData.isEmpty())
            continue;
        QList<SpeechMark> marks = NetworkStreamEngine::makeMarks(chunk->speechMarks, text, cursor);
        out.yield(segmentOf(*chunk, std::move(marks)));
    }
}

} // namespace

NetworkStreamEngineError::NetworkStreamEngineError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

NetworkStreamEngine::NetworkStreamEngine(std::shared_ptr<AudioAPI> api, QObject* parent)
    : AudioPlayerEngine(300, parent)
    , m_api(std::move(api))
{
}

AudioPlayerEngine::SegmentStream NetworkStreamEngine::produceSegments(const QString& text, VoiceRef voice,
                                                                      const SynthesisContext&)
{
    auto [stream, out] = fdn::makeThrowingStream<ProducedSegment>();
    auto body = [api = m_api, text, voice, sink = out](std::stop_token stop) {
        return runStream(api, text, voice, sink, std::move(stop));
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    out.onTermination([task](fdn::Termination) { task.cancel(); });
    return std::move(stream);
}

QList<SpeechMark> NetworkStreamEngine::makeMarks(const QList<StreamChunk::Mark>& received, const QString& text,
                                                 qint64& cursor)
{
    QList<SpeechMark> marks;
    for (const StreamChunk::Mark& mark : received) {
        if (mark.value.trimmed().isEmpty())
            continue;
        SpeechMark made;
        made.type = QStringLiteral("word");
        made.value = mark.value;
        made.startTime = mark.startTime / 1000.0;
        made.endTime = mark.endTime / 1000.0;
        if (const auto range = findWordRange(mark.value, text, cursor)) {
            made.rangeStart = int(range->first);
            made.rangeEnd = int(range->second);
        } else {
            // The service's own range, only when it names a part of the text.
            if (mark.start < 0 || mark.end < mark.start || mark.end > text.size())
                continue;
            made.rangeStart = mark.start;
            made.rangeEnd = mark.end;
        }
        marks.append(made);
    }
    return marks;
}

} // namespace vorela::speech
