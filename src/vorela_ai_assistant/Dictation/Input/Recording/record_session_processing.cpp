// The recording session's audio road: each recorder chunk through the detector, the no-signal
// policy and both accumulators, and out on the session's streams.
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/executor.h"

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

constexpr double detectorRate = 16000;
// Chunks ending this early are passed on without asking the detector.
constexpr double detectorStartTime = 0.1;
constexpr float normalisationFloor = 0.001f;
constexpr float normalisationTarget = 0.1f;
constexpr float normalisationMaxGain = 20.0f;

SegmentAccumulatorConfiguration accumulatorConfiguration(const RecordSessionConfiguration& configuration,
                                                         SegmentAccumulatorConfiguration::CompletionPolicy policy)
{
    SegmentAccumulatorConfiguration accumulator;
    accumulator.minDuration = 0.5;
    accumulator.maxDuration = 60.0;
    accumulator.sampleRate = configuration.audioConfiguration.sampleRate;
    accumulator.channels = configuration.audioConfiguration.channels;
    accumulator.completionPolicy = policy;
    return accumulator;
}

} // namespace

RecordSession::RecordSession(Private, std::shared_ptr<Recorder> recorder, std::shared_ptr<Detector> vad,
                             RecordSessionConfiguration configuration)
    : m_configuration(std::move(configuration))
    , m_recorder(std::move(recorder))
    , m_vad(std::move(vad))
    , m_segmentAccumulator(
          accumulatorConfiguration(m_configuration, SegmentAccumulatorConfiguration::CompletionPolicy::vadBoundary()))
{
    if (m_configuration.transportChunkInterval) {
        m_transportAccumulator = std::make_unique<SegmentAccumulator>(accumulatorConfiguration(
            m_configuration,
            SegmentAccumulatorConfiguration::CompletionPolicy::fixedInterval(*m_configuration.transportChunkInterval)));
    }
}

RecordSession::~RecordSession()
{
    cancelBackgroundTasks();
    m_processedChunkContinuations.finish();
    finishOutputStreams();
}

fdn::AsyncStream<RecordChunkResult> RecordSession::processedChunks()
{
    return m_processedChunkContinuations.subscribe();
}

fdn::AsyncStream<RecordSessionState> RecordSession::states()
{
    return m_stateContinuations.subscribe(m_state);
}

fdn::AsyncStream<AudioSegment> RecordSession::segments()
{
    return m_segmentContinuations.subscribe();
}

fdn::AsyncStream<AudioSegment> RecordSession::transportChunks()
{
    if (!m_transportAccumulator) {
        auto [stream, continuation] = fdn::makeStream<AudioSegment>();
        continuation.finish();
        return std::move(stream);
    }
    return m_transportChunkContinuations.subscribe();
}

void RecordSession::log(SessionLogCategory category, const QString& message, const Metadata& metadata) const
{
    if (m_sessionLogger)
        m_sessionLogger->log(category, message, metadata);
}

void RecordSession::setState(RecordSessionState state)
{
    log(SessionLogCategory::session, QStringLiteral("setState"),
        {{QStringLiteral("from"), m_state.textForm()}, {QStringLiteral("to"), state.textForm()}});
    m_state = std::move(state);
    m_stateContinuations.send(m_state);
}

void RecordSession::finishOutputStreams()
{
    m_stateContinuations.finish();
    m_segmentContinuations.finish();
    m_transportChunkContinuations.finish();
}

QCoro::Task<void> RecordSession::runProcessingLoop(std::weak_ptr<RecordSession> weak,
                                                   fdn::AsyncStream<AudioRecordingKit::AudioSampleChunk> chunks,
                                                   std::stop_token token)
{
    if (auto self = weak.lock())
        self->log(SessionLogCategory::audio, QStringLiteral("audio processing loop started"));
    QString reason = QStringLiteral("streamFinished");
    while (true) {
        auto chunk = co_await chunks.next(token);
        if (!chunk)
            break;
        if (token.stop_requested()) {
            reason = QStringLiteral("cancelled");
            break;
        }
        auto self = weak.lock();
        if (!self)
            co_return;
        RecordChunkResult result = co_await self->processChunk(std::move(*chunk));
        // A cancel or torn-down capture during the detector's hop has reset the accumulators; the
        // chunk must not seed the next recording.
        if (token.stop_requested()) {
            reason = QStringLiteral("cancelled");
            break;
        }
        self->m_hasHeardSpeech = self->m_hasHeardSpeech || result.isSpeech();
        self->publishProcessed(result);
        self->evaluateMicrophoneSignal(result);
        if (auto segment = self->m_segmentAccumulator.append(result))
            self->emitSegment(*segment);
        if (self->m_transportAccumulator) {
            if (auto transport = self->m_transportAccumulator->append(result))
                self->emitTransportChunk(*transport);
        }
    }
    if (auto self = weak.lock())
        self->log(SessionLogCategory::audio, QStringLiteral("audio processing loop exited"),
                  {{QStringLiteral("reason"), reason}});
}

QCoro::Task<RecordChunkResult> RecordSession::processChunk(AudioRecordingKit::AudioSampleChunk chunk)
{
    RecordChunkResult result;
    result.pcmData = chunk.pcmData;
    result.startTime = chunk.startTime;
    result.endTime = chunk.endTime;
    result.level = chunk.level;
    if (chunk.endTime <= detectorStartTime) {
        result.floatSamples = std::move(chunk.floatSamples);
        result.vadState = VADKit::VADState::silence;
        result.isStateTransition = false;
        result.speechProbability = 0;
        result.isSilenceConfirmed = false;
        co_return result;
    }
    std::vector<float> prepared = downsampleForDetector(chunk.floatSamples,
                                                        m_configuration.audioConfiguration.sampleRate);
    normalizeForDetector(prepared);
    auto vad = m_vad;
    const VADKit::VADProcessResult verdict = co_await vad->process(std::move(prepared));
    result.isStateTransition = verdict.state != m_previousVADState;
    m_cachedVADState = verdict.state;
    m_previousVADState = verdict.state;
    result.floatSamples = std::move(chunk.floatSamples);
    result.vadState = verdict.state;
    result.speechProbability = verdict.probability;
    result.isSilenceConfirmed = verdict.shouldFlush;
    co_return result;
}

void RecordSession::publishProcessed(const RecordChunkResult& result)
{
    m_processedChunkContinuations.send(result);
}

void RecordSession::emitSegment(const AudioSegment& segment)
{
    m_accumulatedPCMData.append(segment.pcmData);
    m_segmentContinuations.send(segment);
}

void RecordSession::emitTransportChunk(const AudioSegment& chunk)
{
    m_transportChunkContinuations.send(chunk);
}

std::vector<float> RecordSession::downsampleForDetector(std::vector<float> samples, double sampleRate)
{
    if (samples.empty() || !(sampleRate > detectorRate))
        return samples;
    const double factor = std::floor(sampleRate / detectorRate);
    if (!std::isfinite(factor) || factor < 2)
        return samples;
    const auto n = static_cast<std::size_t>(factor);
    if (samples.size() < n)
        return {};
    std::vector<float> out(samples.size() / n);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = samples[i * n];
    return out;
}

float RecordSession::rootMeanSquare(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (float sample : samples)
        sum += sample * sample;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

void RecordSession::normalizeForDetector(std::vector<float>& samples)
{
    const float rms = rootMeanSquare(samples);
    if (!(rms > normalisationFloor))
        return;
    const float gain = std::min(normalisationTarget / rms, normalisationMaxGain);
    for (float& sample : samples)
        sample *= gain;
}

} // namespace vorela
