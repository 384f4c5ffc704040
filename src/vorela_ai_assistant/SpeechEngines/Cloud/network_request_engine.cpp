#include "SpeechEngines/Cloud/network_request_engine.h"

#include "SpeechEngines/Cloud/read_aloud_trace.h"

#include "Platform/AudioOutput/audio_decoder.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/thread_pool.h"

#include <variant>

namespace vorela::speech {

namespace {

const QString networkArea = QStringLiteral("Network");

QString trace(const QString& message)
{
    return readAloudTracePrefix(networkArea) + message;
}

QString createdLine(qsizetype characters)
{
    return trace(QStringLiteral("produceSegments - creating stream+task for ") + QString::number(characters)
                 + QStringLiteral("ch"));
}

QString startedLine(qsizetype characters, const QString& voiceID)
{
    return trace(QStringLiteral("Task started (off MainActor) - ") + QString::number(characters)
                 + QStringLiteral("ch, voice=") + voiceID);
}

QString responseLine(qsizetype bytes, qsizetype marks)
{
    return trace(QStringLiteral("API response - ") + QString::number(bytes) + QStringLiteral(" bytes, ")
                 + QString::number(marks) + QStringLiteral(" marks"));
}

QString remappedLine(qsizetype marks)
{
    return trace(QStringLiteral("speech marks remapped (") + QString::number(marks) + QStringLiteral(")"));
}

QString decodedLine(double seconds, qsizetype marks)
{
    return trace(QStringLiteral("decoded audio: ") + QString::asprintf("%.2f", seconds) + QStringLiteral("s, ")
                 + QString::number(marks) + QStringLiteral(" remapped marks"));
}

QString failedLine(std::exception_ptr error)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        description = QStringLiteral("unknown error");
    }
    return trace(QStringLiteral("FAILED: ") + description);
}

QString plainLine(const char* message)
{
    return trace(QLatin1String(message));
}

bool isWordMark(const SpeechMark& mark)
{
    return mark.type.isEmpty() || mark.type == QLatin1String("word");
}

SpeechMark inSeconds(SpeechMark mark)
{
    mark.startTime /= 1000.0;
    mark.endTime /= 1000.0;
    return mark;
}

using Measurement = std::variant<double, std::exception_ptr>;

// The audio's length in seconds, or the decoder's error for bytes that are no audio. Decoding
// a whole chunk takes a while: it runs on the shared thread pool, not on the caller's thread.
fdn::OneShot<Measurement> startMeasuring(const QByteArray& audioData)
{
    fdn::OneShot<Measurement> result;
    fdn::startInThreadPool([result, audioData] {
        try {
            result.resolve(Platform::makeSndfileAudioDecoder()->decode(audioData).durationSeconds());
        } catch (...) {
            result.resolve(std::current_exception());
        }
    });
    return result;
}

QCoro::Task<void> runRequest(std::shared_ptr<AudioAPI> api, fdn::Logger log, QString text, VoiceRef voice,
                             SynthesisContext context,
                             fdn::ThrowingStreamContinuation<AudioPlayerEngine::ProducedSegment> out,
                             std::stop_token stop)
{
    const bool tracing = log.isEnabled(fdn::LogLevel::debug);
    if (tracing)
        log.debug(startedLine(characterCount(text), voice->voiceID()));
    SynthesisResponse response;
    try {
        response = co_await api->synthesize(text, *voice, AudioFormat::mp3, context, stop);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A reading that was stopped did not fail: its consumer already knows.
        if (stop.stop_requested() || fdn::isCancellation(error)) {
            if (tracing)
                log.debug(plainLine("task cancelled during API request"));
        } else {
            log.error(failedLine(error));
        }
        out.finish(error);
        co_return;
    }
    if (tracing)
        log.debug(responseLine(response.audioData.size(), response.speechMarks.size()));
    if (stop.stop_requested()) {
        if (tracing)
            log.debug(plainLine("task cancelled after API response"));
        out.finish();
        co_return;
    }
    if (tracing)
        log.debug(plainLine("remapping speech marks..."));
    const QList<SpeechMark> marks = NetworkRequestEngine::placeMarks(response.speechMarks, text);
    if (tracing) {
        log.debug(remappedLine(marks.size()));
        log.debug(plainLine("creating AVAudioPlayer..."));
    }
    const fdn::OneShot<Measurement> measuring = startMeasuring(response.audioData);
    const std::optional<Measurement> measured = co_await measuring.wait();
    if (const auto* error = std::get_if<std::exception_ptr>(&*measured)) {
        log.error(failedLine(*error));
        out.finish(*error);
        co_return;
    }
    const double duration = std::get<double>(*measured);
    if (tracing)
        log.debug(decodedLine(duration, marks.size()));
    AudioPlayerEngine::AudioSegment segment;
    segment.audioData = response.audioData;
    segment.duration = duration;
    out.yield(AudioPlayerEngine::ProducedSegment(std::move(segment), marks));
    out.finish();
}

} // namespace

NetworkRequestEngine::NetworkRequestEngine(std::shared_ptr<AudioAPI> api, QObject* parent)
    : AudioPlayerEngine(300, parent)
    , m_api(std::move(api))
    , m_log(QStringLiteral("AudioService.NetworkReqEngine"))
{
}

AudioPlayerEngine::SegmentStream NetworkRequestEngine::produceSegments(const QString& text, VoiceRef voice,
                                                                       const SynthesisContext& context)
{
    FDN_LOG(m_log, fdn::LogLevel::debug, [&] { return createdLine(characterCount(text)); });
    auto [stream, out] = fdn::makeThrowingStream<ProducedSegment>();
    auto body = [api = m_api, log = m_log, text, voice, context, sink = out](std::stop_token stop) {
        return runRequest(api, log, text, voice, context, sink, std::move(stop));
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    out.onTermination([task, log = m_log](fdn::Termination) {
        FDN_LOG(log, fdn::LogLevel::debug, [] { return plainLine("stream terminated (cancellation)"); });
        task.cancel();
    });
    return std::move(stream);
}

QList<SpeechMark> NetworkRequestEngine::placeMarks(const QList<SpeechMark>& received, const QString& text)
{
    QList<SpeechMark> placed;
    if (received.isEmpty())
        return placed;
    qint64 cursor = 0;
    for (const SpeechMark& mark : received) {
        if (!isWordMark(mark) || mark.value.trimmed().isEmpty())
            continue;
        const auto range = findWordRange(mark.value, text, cursor);
        if (!range)
            continue;
        SpeechMark found = inSeconds(mark);
        found.rangeStart = int(range->first);
        found.rangeEnd = int(range->second);
        placed.append(found);
    }
    if (!placed.isEmpty())
        return placed;
    // Nothing matched: the service's own ranges, as long as they name a part of the text.
    for (const SpeechMark& mark : received) {
        if (mark.rangeStart < 0 || mark.rangeEnd < mark.rangeStart || mark.rangeEnd > text.size())
            continue;
        placed.append(inSeconds(mark));
    }
    return placed;
}

} // namespace vorela::speech
