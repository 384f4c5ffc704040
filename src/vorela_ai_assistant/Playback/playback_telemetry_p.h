// The telemetry of readings and routing: a reading's context, first-audio and terminal-event
// state, the events' attributes, and resource samples taken off the caller's thread.
#pragma once

#include "Playback/playback_services.h"
#include "Playback/playback_types.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include <memory>
#include <optional>

namespace vorela::playback {

// Where a reading stands when one of its events is said.
struct ReadingPosition
{
    VoiceRef voice;
    SynthesisMode mode = SynthesisMode::networkRequest;
    double playbackTime = 0;
    QString percentConsumedBucket;
};

// "0" without text, else "0_5" ... "95_100" from the spoken share of it.
QString percentConsumedBucket(const std::optional<QString>& text, qint64 spokenOffset);

class PlaybackTelemetry
{
public:
    // What is known of the reading under way.
    struct Reading
    {
        std::optional<TTSPlaybackTelemetryContext> context;
        std::optional<fdn::ContinuousInstant> startedAt;
        std::optional<QString> pendingTerminalCancellationSource;
        bool terminalEventRecorded = false;
        bool sawFirstAudio = false;
        bool truncated = false;
    };

    PlaybackTelemetry(std::shared_ptr<AppObservability> observability, std::shared_ptr<AnalyticsEventLogging> analytics,
                      std::shared_ptr<ProcessResourceSampling> resourceSampler,
                      std::shared_ptr<fdn::Executor> resourceSampleExecutor, fdn::Clock& clock = fdn::defaultClock());

    Reading reading;

    // "tts.failed" for a play() without a voice.
    void playWithoutVoice(const std::optional<TTSPlaybackTelemetryContext>& context, qint64 textLength) const;
    TelemetryAttributes playbackAttributes(const VoiceRef& voice, SynthesisMode mode,
                                           const TelemetryAttributes& extra) const;
    void started(TelemetryAttributes attributes, const std::optional<TTSPlaybackTelemetryContext>& context) const;
    // "tts.started" held until the reading's chunks are counted, then said with their number.
    void holdStarted(TelemetryAttributes attributes, const std::optional<TTSPlaybackTelemetryContext>& context);
    void releaseStarted(qint64 chunkCount);
    void dropHeldStarted() { m_heldStarted.reset(); }
    // Each at most once a reading, and only with a voice.
    void completed(const ReadingPosition& position);
    void cancelled(const ReadingPosition& position, const QString& source);
    void firstAudio(const ReadingPosition& position, qint64 chunkIndex) const;
    void failed(const ReadingPosition& position, const std::exception_ptr& error) const;

    // Routing events.
    void voiceChanged(const VoiceRef& previous, const VoiceRef& voice, bool inFlight, SynthesisMode mode) const;
    void modeChanged(SynthesisMode previous, SynthesisMode mode, bool inFlight, const VoiceRef& voice) const;
    void autoFallback(TTSRoutingReason reason, const QString& fromEngine, SynthesisMode mode,
                      const std::exception_ptr& error, const VoiceRef& voice) const;
    void fallbackRecovered(const QString& recovery, SynthesisMode mode) const;
    void localVoiceFallback(const LocalInferenceVoiceFallbackEvent& event, SynthesisMode mode) const;
    void localLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event, SynthesisMode mode) const;

private:
    ObservabilityScope playbackScope(const std::optional<TTSPlaybackTelemetryContext>& context) const;
    ObservabilityScope routingScope() const;
    void emitPlaybackEvent(const char* name, TelemetrySeverity severity, const char* phase,
                           const ReadingPosition& position, const TelemetryAttributes& specific) const;
    void recordResourceSample(const QString& operation, const QString& phase, TelemetryAttributes attributes,
                              std::optional<QUuid> sessionId) const;

    fdn::Clock& m_clock;
    std::shared_ptr<AppObservability> m_observability;
    std::shared_ptr<AnalyticsEventLogging> m_analytics;
    std::shared_ptr<ProcessResourceSampling> m_resourceSampler;
    std::shared_ptr<fdn::Executor> m_resourceSampleExecutor;
    std::optional<std::pair<TelemetryAttributes, std::optional<TTSPlaybackTelemetryContext>>> m_heldStarted;
};

} // namespace vorela::playback
