#include "Playback/playback_telemetry_p.h"

#include "Playback/ResourceSamples/resource_sample_recording.h"
#include "Playback/engine_failure_p.h"
#include "Playback/engine_routing_p.h"

#include <cmath>

namespace vorela::playback {

namespace {

// Every playback event goes to the cloud signal as operational data.
ObservabilityEventSpec event(const QString& name, TelemetrySeverity severity,
                             TelemetryCardinality cardinality = TelemetryCardinality::medium)
{
    return {TelemetryEventName(name), severity, TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
            cardinality};
}

qint64 durationMs(const ReadingPosition& position)
{
    return qint64(std::round(position.playbackTime * 1000.0));
}

} // namespace

QString percentConsumedBucket(const std::optional<QString>& text, qint64 spokenOffset)
{
    if (!text || text->isEmpty())
        return QStringLiteral("0");
    const double r = double(spokenOffset) / double(text->size());
    if (r <= 0)
        return QStringLiteral("0_5");
    if (r > 1)
        return QStringLiteral("95_100");
    if (r < 0.05)
        return QStringLiteral("0_5");
    if (r < 0.25)
        return QStringLiteral("5_25");
    if (r < 0.5)
        return QStringLiteral("25_50");
    if (r < 0.75)
        return QStringLiteral("50_75");
    if (r < 0.95)
        return QStringLiteral("75_95");
    return QStringLiteral("95_100");
}

PlaybackTelemetry::PlaybackTelemetry(std::shared_ptr<AppObservability> observability,
                                     std::shared_ptr<AnalyticsEventLogging> analytics,
                                     std::shared_ptr<ProcessResourceSampling> resourceSampler,
                                     std::shared_ptr<fdn::Executor> resourceSampleExecutor, fdn::Clock& clock)
    : m_clock(clock)
    , m_observability(std::move(observability))
    , m_analytics(std::move(analytics))
    , m_resourceSampler(std::move(resourceSampler))
    , m_resourceSampleExecutor(std::move(resourceSampleExecutor))
{
}

ObservabilityScope PlaybackTelemetry::playbackScope(const std::optional<TTSPlaybackTelemetryContext>& context) const
{
    std::optional<QUuid> session;
    if (context)
        session = context->sessionId;
    else if (reading.context)
        session = reading.context->sessionId;
    return m_observability->makeScope(TelemetryFeatureArea::tts, session);
}

ObservabilityScope PlaybackTelemetry::routingScope() const
{
    return m_observability->makeScope(TelemetryFeatureArea::tts);
}

void PlaybackTelemetry::playWithoutVoice(const std::optional<TTSPlaybackTelemetryContext>& context,
                                         qint64 textLength) const
{
    playbackScope(context).emit(event(QStringLiteral("tts.failed"), TelemetrySeverity::error),
                                {{QStringLiteral("tts.failure_reason"), QStringLiteral("no_current_voice")},
                                 {QStringLiteral("tts.text_length"), textLength}});
}

TelemetryAttributes PlaybackTelemetry::playbackAttributes(const VoiceRef& voice, SynthesisMode mode,
                                                          const TelemetryAttributes& extra) const
{
    TelemetryAttributes attributes{{QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)},
                                   {QStringLiteral("tts.first_audio_seen"), reading.sawFirstAudio},
                                   {QStringLiteral("tts.truncated"), reading.truncated}};
    if (voice) {
        attributes[QStringLiteral("tts.voice_id")] = voice->voiceID();
        attributes[QStringLiteral("tts.voice_provider")] = voice->provider();
        attributes[QStringLiteral("tts.voice_tier")] = voice->isPremium() ? QStringLiteral("premium")
                                                                          : QStringLiteral("standard");
    }
    if (const auto& context = reading.context) {
        attributes[QStringLiteral("flow.entrypoint")] = context->entrypoint;
        attributes[QStringLiteral("tts.entrypoint")] = context->entrypoint;
        attributes[QStringLiteral("tts.source_type")] = context->sourceType;
        attributes[QStringLiteral("tts.text_length_bucket")] = context->textLengthBucket;
        if (context->extractionMethod)
            attributes[QStringLiteral("tts.extraction_method")] = *context->extractionMethod;
        if (context->sourceAppFamily)
            attributes[QStringLiteral("tts.source_app_family")] = *context->sourceAppFamily;
    }
    for (const auto& [key, value] : extra)
        attributes[key] = value;
    return attributes;
}

void PlaybackTelemetry::started(TelemetryAttributes attributes,
                                const std::optional<TTSPlaybackTelemetryContext>& context) const
{
    playbackScope(context).emit(event(QStringLiteral("tts.started"), TelemetrySeverity::info), attributes);
    recordResourceSample(QStringLiteral("tts_playback"), QStringLiteral("started"), std::move(attributes),
                         context ? std::optional<QUuid>(context->sessionId) : std::nullopt);
}

void PlaybackTelemetry::emitPlaybackEvent(const char* name, TelemetrySeverity severity, const char* phase,
                                          const ReadingPosition& position, const TelemetryAttributes& specific) const
{
    const TelemetryAttributes attributes = playbackAttributes(position.voice, position.mode, specific);
    playbackScope(std::nullopt).emit(event(QString::fromLatin1(name), severity), attributes);
    std::optional<QUuid> session;
    if (reading.context)
        session = reading.context->sessionId;
    recordResourceSample(QStringLiteral("tts_playback"), QString::fromLatin1(phase), attributes, session);
}

void PlaybackTelemetry::completed(const ReadingPosition& position)
{
    if (!position.voice || reading.terminalEventRecorded)
        return;
    reading.terminalEventRecorded = true;
    emitPlaybackEvent("tts.completed", TelemetrySeverity::info, "completed", position,
                      {{QStringLiteral("duration_ms"), durationMs(position)},
                       {QStringLiteral("tts.percent_consumed_bucket"), position.percentConsumedBucket}});
}

void PlaybackTelemetry::cancelled(const ReadingPosition& position, const QString& source)
{
    if (!position.voice || reading.terminalEventRecorded)
        return;
    reading.terminalEventRecorded = true;
    emitPlaybackEvent("tts.cancelled", TelemetrySeverity::info, "cancelled", position,
                      {{QStringLiteral("tts.cancel_source"), source},
                       {QStringLiteral("duration_ms"), durationMs(position)},
                       {QStringLiteral("tts.percent_consumed_bucket"), position.percentConsumedBucket}});
}

void PlaybackTelemetry::firstAudio(const ReadingPosition& position, qint64 chunkIndex) const
{
    if (!position.voice || !reading.startedAt)
        return;
    const double latencyMs =
        std::chrono::duration<double, std::milli>(m_clock.continuousNow() - *reading.startedAt).count();
    emitPlaybackEvent("tts.first_audio", TelemetrySeverity::info, "first_audio", position,
                      {{QStringLiteral("tts.latency_ms"), latencyMs}, {QStringLiteral("tts.chunk_index"), chunkIndex}});
}

void PlaybackTelemetry::failed(const ReadingPosition& position, const std::exception_ptr& error) const
{
    emitPlaybackEvent("tts.failed", TelemetrySeverity::error, "failed", position,
                      {{QStringLiteral("tts.failure_stage"), QStringLiteral("engine_playback")},
                       {QStringLiteral("error.type"), shortErrorTypeName(error)},
                       {QStringLiteral("duration_ms"), durationMs(position)},
                       {QStringLiteral("tts.percent_consumed_bucket"), position.percentConsumedBucket}});
}

void PlaybackTelemetry::voiceChanged(const VoiceRef& previous, const VoiceRef& voice, bool inFlight,
                                     SynthesisMode mode) const
{
    routingScope().emit(
        event(QStringLiteral("tts.voice.changed"), TelemetrySeverity::info),
        {{QStringLiteral("tts.previous_voice_id"), previous ? previous->voiceID() : QStringLiteral("none")},
         {QStringLiteral("tts.previous_voice_provider"), previous ? previous->provider() : QStringLiteral("none")},
         {QStringLiteral("tts.voice_id"), voice->voiceID()},
         {QStringLiteral("tts.voice_provider"), voice->provider()},
         {QStringLiteral("tts.voice_tier"),
          voice->isPremium() ? QStringLiteral("premium") : QStringLiteral("standard")},
         {QStringLiteral("tts.in_flight"), inFlight},
         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)}});
}

void PlaybackTelemetry::modeChanged(SynthesisMode previous, SynthesisMode mode, bool inFlight,
                                    const VoiceRef& voice) const
{
    routingScope().emit(event(QStringLiteral("tts.mode.changed"), TelemetrySeverity::info),
                        {{QStringLiteral("tts.previous_mode"), synthesisModeTelemetryName(previous)},
                         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)},
                         {QStringLiteral("tts.in_flight"), inFlight},
                         {QStringLiteral("tts.voice_id"), voice->voiceID()},
                         {QStringLiteral("tts.voice_provider"), voice->provider()}});
}

void PlaybackTelemetry::autoFallback(TTSRoutingReason reason, const QString& fromEngine, SynthesisMode mode,
                                     const std::exception_ptr& error, const VoiceRef& voice) const
{
    TelemetryAttributes attributes{{QStringLiteral("tts.fallback_from_engine"), fromEngine},
                                   {QStringLiteral("tts.fallback_to_engine"), fallbackTargetName(reason, mode)},
                                   {QStringLiteral("tts.fallback_reason"), fallbackReasonValue(reason)},
                                   {QStringLiteral("error.type"), shortErrorTypeName(error)}};
    if (voice) {
        attributes[QStringLiteral("tts.voice_id")] = voice->voiceID();
        attributes[QStringLiteral("tts.voice_provider")] = voice->provider();
    }
    const bool cascaded = reason == TTSRoutingReason::localUnavailableCascade
        || reason == TTSRoutingReason::localLanguageUnsupportedSystemVoice;
    routingScope().emit(cascaded ? event(QStringLiteral("tts.auto_fallback.cascaded"), TelemetrySeverity::error,
                                         TelemetryCardinality::low)
                                 : event(QStringLiteral("tts.auto_fallback.triggered"), TelemetrySeverity::warning),
                        attributes);
}

void PlaybackTelemetry::fallbackRecovered(const QString& recovery, SynthesisMode mode) const
{
    routingScope().emit(event(QStringLiteral("tts.auto_fallback.recovered"), TelemetrySeverity::info),
                        {{QStringLiteral("tts.recovery_reason"), recovery},
                         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)}});
}

void PlaybackTelemetry::localVoiceFallback(const LocalInferenceVoiceFallbackEvent& report, SynthesisMode mode) const
{
    const TelemetryAttributes attributes{
        {QStringLiteral("tts.requested_voice_id"), report.requestedVoiceID},
        {QStringLiteral("tts.requested_voice_provider"), report.requestedVoiceProvider},
        {QStringLiteral("tts.requested_voice_gender"), report.requestedVoiceGender},
        {QStringLiteral("tts.requested_ml_voice_id"), report.requestedMLVoiceID},
        {QStringLiteral("tts.requested_file_status"), report.requestedFileStatus},
        {QStringLiteral("tts.fallback_voice_id"), report.fallbackVoiceID},
        {QStringLiteral("tts.fallback_reason"), report.fallbackReason},
        {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)}};
    routingScope().emit(event(QStringLiteral("tts.fallback"), TelemetrySeverity::warning), attributes);
    recordResourceSample(QStringLiteral("tts_local_voice_fallback"), report.fallbackReason, attributes, std::nullopt);
}

void PlaybackTelemetry::localLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& report,
                                                 SynthesisMode mode) const
{
    const QString modeName = synthesisModeTelemetryName(mode);
    routingScope().emit(event(QStringLiteral("tts.local_inference.language_unsupported"), TelemetrySeverity::error),
                        {{QStringLiteral("tts.requested_voice_id"), report.requestedVoiceID},
                         {QStringLiteral("tts.requested_voice_provider"), report.requestedVoiceProvider},
                         {QStringLiteral("tts.requested_voice_gender"), report.requestedVoiceGender},
                         {QStringLiteral("tts.resolved_ml_voice_id"), report.resolvedMLVoiceID},
                         {QStringLiteral("tts.detected_language"), report.detectedLanguage},
                         {QStringLiteral("tts.text_character_count_bucket"), report.textCharacterCountBucket},
                         {QStringLiteral("tts.failure_reason"), QStringLiteral("language_not_supported")},
                         {QStringLiteral("tts.mode"), modeName}});
    if (m_analytics)
        m_analytics->logRawEvent(QStringLiteral("TTS Local Language Unsupported"),
                                 {{QStringLiteral("requested_voice_id"), report.requestedVoiceID},
                                  {QStringLiteral("requested_voice_provider"), report.requestedVoiceProvider},
                                  {QStringLiteral("requested_voice_gender"), report.requestedVoiceGender},
                                  {QStringLiteral("resolved_ml_voice_id"), report.resolvedMLVoiceID},
                                  {QStringLiteral("detected_language"), report.detectedLanguage},
                                  {QStringLiteral("text_character_count_bucket"), report.textCharacterCountBucket},
                                  {QStringLiteral("failure_reason"), QStringLiteral("language_not_supported")},
                                  {QStringLiteral("mode"), modeName}});
}

void PlaybackTelemetry::recordResourceSample(const QString& operation, const QString& phase,
                                             TelemetryAttributes attributes, std::optional<QUuid> sessionId) const
{
    if (!m_resourceSampler || !m_resourceSampleExecutor || !m_observability)
        return;
    std::shared_ptr<ProcessResourceSampling> sampler = m_resourceSampler;
    std::shared_ptr<AppObservability> observability = m_observability;
    m_resourceSampleExecutor->post([sampler, observability, operation, phase, attributes, sessionId] {
        recordResourceSampleNow(*sampler, operation, phase, TelemetryFeatureArea::tts, attributes, *observability,
                                sessionId);
    });
}

void PlaybackTelemetry::holdStarted(TelemetryAttributes attributes,
                                    const std::optional<TTSPlaybackTelemetryContext>& context)
{
    m_heldStarted.emplace(std::move(attributes), context);
}

void PlaybackTelemetry::releaseStarted(qint64 chunkCount)
{
    if (auto event = std::exchange(m_heldStarted, std::nullopt)) {
        event->first[QStringLiteral("tts.chunk_count")] = chunkCount;
        started(std::move(event->first), event->second);
    }
}

} // namespace vorela::playback
