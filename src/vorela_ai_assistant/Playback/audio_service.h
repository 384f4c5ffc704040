// The one speech playback service: reads a text aloud chunk by chunk on the engine the routing
// selects, keeps the audio of finished and prefetched chunks, tracks the spoken word, and moves
// to another engine when the network goes or an engine fails. Confined to the main thread.
// The service coordinates its parts: the routing and its fall-backs, the voice, mode and rate,
// the reading's chunks and its words, the chunk audio store and prefetch, the clock, the network
// watch, the engines' error rules and the telemetry.
#pragma once

#include "Playback/chunk_audio_store_p.h"
#include "Playback/chunk_prefetch_p.h"
#include "Playback/connectivity_watch_p.h"
#include "Playback/engine_failure_p.h"
#include "Playback/engine_routing_p.h"
#include "Playback/playback_clock_p.h"
#include "Playback/playback_routing_p.h"
#include "Playback/playback_services.h"
#include "Playback/playback_telemetry_p.h"
#include "Playback/playback_types.h"
#include "Playback/reading_awaiting_voice_p.h"
#include "Playback/reading_chunks_p.h"
#include "Playback/reading_clock_p.h"
#include "Playback/reading_voice_p.h"
#include "Playback/spoken_words_p.h"

#include "PlayerEngine/audio_player_engine.h"
#include "PlayerEngine/audio_synthesis_engine.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace vorela::playback {

using speech::AudioPlayerEngine;
using speech::AudioPlayerEngineError;
using speech::GenerationContext;
using speech::SpeechMark;
using speech::SynthesisContext;

// What a reader of the text, a transport control or a display sees of the service.
class AudioServiceProtocol
{
public:
    virtual ~AudioServiceProtocol() = default;

    virtual fdn::AsyncStream<AudioState> statePublisher() = 0;
    virtual fdn::AsyncStream<float> speedPublisher() = 0;
    virtual fdn::AsyncStream<QString> voiceIdPublisher() = 0;
    virtual fdn::AsyncStream<qint64> wordIndexPublisher() = 0;
    virtual fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() = 0;
    virtual fdn::AsyncStream<std::monostate> cancellationPublisher() = 0;
    virtual fdn::AsyncStream<TTSRoutingState> routingStatePublisher() = 0;
    virtual fdn::AsyncStream<TTSRoutingReason> fallbackRecoveryPublisher() = 0;
    virtual fdn::AsyncStream<std::monostate> fallbackUserResetPublisher() = 0;
    // A reading that ended in failure, with the engine's error (null when no voice came in time).
    virtual fdn::AsyncStream<std::exception_ptr> playbackFailedPublisher() = 0;

    virtual AudioState state() const = 0;
    virtual VoiceRef currentVoice() const = 0;
    virtual float currentRate() const = 0;
    virtual QString formattedPlaybackTime() const = 0;
    virtual std::optional<QString> currentFullText() const = 0;
    virtual std::optional<QUuid> currentTextPlaybackSessionId() const = 0;
    virtual QStringList currentWords() const = 0;
    virtual std::optional<qint64> currentWordIndex() const = 0;
    virtual std::optional<WordRange> currentWordRange() const = 0;
    virtual qint64 currentSpokenOffset() const = 0;
    virtual SynthesisMode synthesisMode() const = 0;
    virtual void setSynthesisMode(SynthesisMode mode) = 0;
    virtual void modifySynthesisMode(const std::function<void(SynthesisMode&)>& change) = 0;
    virtual TTSRoutingState routingState() const = 0;
    virtual bool isNetworkConnected() const = 0;

    virtual void play(const QString& text, std::optional<TTSPlaybackTelemetryContext> telemetryContext) = 0;
    // A reading of `text` may follow: its first chunk is made ready without a sound, on a voice
    // that stays on this machine (nothing goes to the cloud); `play` of the same text starts
    // from it. Nothing else is kept or reported.
    virtual void prepare(const QString& text) { Q_UNUSED(text); }
    // The prepared reading will not follow: its work stops.
    virtual void dropPrepared() {}
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void skipToNextSentence() = 0;
    virtual void skipToPreviousSentence() = 0;
    virtual void setVoice(VoiceRef voice) = 0;
    virtual void setVoice(VoiceRef voice, SynthesisMode mode) = 0;
    virtual void setRate(float rate) = 0;
    virtual void clearCurrentTextIfMatches(const QString& text) = 0;

    void play(const QString& text) { play(text, std::nullopt); }
};

// Everything the service is built from. The four engines are owned for the service's life.
struct AudioServiceDependencies
{
    std::shared_ptr<AudioSynthesisEngine> systemVoiceEngine;
    std::shared_ptr<AudioPlayerEngine> requestEngine;
    std::shared_ptr<AudioPlayerEngine> streamEngine;
    std::shared_ptr<AudioPlayerEngine> localEngine;
    // Starts making a picked voice's on-device model files available; never awaited.
    std::function<void(const VoiceRef&)> downloadLocalVoiceFiles;
    // Asks the cloud token provider once at construction; the outcome is not looked at.
    std::function<void()> warmUpCloudToken;

    std::shared_ptr<AppObservability> observability;
    std::shared_ptr<AnalyticsEventLogging> analytics;
    std::shared_ptr<NetworkMonitoring> networkMonitor;
    std::shared_ptr<LatencyTracking> latencyTracker;
    // The sentence chunker of the speech engines when null.
    std::shared_ptr<TextChunking> chunker;
    std::shared_ptr<ProcessResourceSampling> resourceSampler;
    // Where the word and sentence tables are built; the calling executor when null.
    std::shared_ptr<fdn::Executor> wordTableExecutor;
    // Where resource samples are taken; none are taken when null.
    std::shared_ptr<fdn::Executor> resourceSampleExecutor;

    // The engines' own error types: a kind, or nothing to use the built-in rules. A wrapped
    // on-device "language not supported" must answer languageUnsupported.
    std::function<std::optional<EngineFailureKind>(const std::exception_ptr&)> classifyEngineError;
    // True for an engine error that wraps a cancellation.
    std::function<bool(const std::exception_ptr&)> isEngineCancellation;

    fdn::Duration offlineDebounceInterval = std::chrono::seconds(10);
    qint64 cacheLimitBytes = 50LL * 1024 * 1024;
    fdn::Duration firstChunkWaitTimeout = std::chrono::milliseconds(200);
    // How long a reading asked for before any voice was set waits for one before it fails.
    fdn::Duration voiceWaitTimeout = std::chrono::seconds(5);
    // Times the readings, their waits and debounces; the system clock when null.
    fdn::Clock* clock = nullptr;
};

class AudioService final : public AudioServiceProtocol,
                           public AudioSynthesisEngineDelegate,
                           private PrefetchHost,
                           private RoutingHost,
                           public std::enable_shared_from_this<AudioService>
{
    struct Private
    {
    };

public:
    static constexpr qint64 textLengthCap = 500000;
    static constexpr qint64 maxChunkSizeWithoutPlayer = 3000;
    static constexpr qint64 firstChunkSize = ReadingChunks::firstChunkSize;
    static constexpr double speakingPace = ChunkDurations::speakingPace;

    // Installs itself as the engines' delegate and starts watching the network.
    static std::shared_ptr<AudioService> create(AudioServiceDependencies dependencies);
    AudioService(Private, AudioServiceDependencies dependencies);
    ~AudioService() override;

    // AudioServiceProtocol
    fdn::AsyncStream<AudioState> statePublisher() override;
    fdn::AsyncStream<float> speedPublisher() override { return m_voice.speeds(); }
    fdn::AsyncStream<QString> voiceIdPublisher() override { return m_voice.voiceIds(); }
    fdn::AsyncStream<qint64> wordIndexPublisher() override { return m_words.wordIndices(); }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override
    {
        return m_spokenCharacterOffsetSubject.subscribe();
    }
    fdn::AsyncStream<std::monostate> cancellationPublisher() override { return m_cancellationSubject.subscribe(); }
    fdn::AsyncStream<TTSRoutingState> routingStatePublisher() override;
    fdn::AsyncStream<TTSRoutingReason> fallbackRecoveryPublisher() override { return m_routing.recoveries(); }
    fdn::AsyncStream<std::monostate> fallbackUserResetPublisher() override { return m_routing.userResets(); }
    fdn::AsyncStream<std::exception_ptr> playbackFailedPublisher() override
    {
        return m_playbackFailedSubject.subscribe();
    }
    // Every assignment of the state, repeats included.
    fdn::AsyncStream<AudioState> stateSubject() { return m_stateSubject.subscribe(); }
    // The name of an observable property each time its value changes.
    fdn::AsyncStream<QString> propertyChanges() { return m_propertyChanges.subscribe(); }

    AudioState state() const override { return m_state; }
    VoiceRef currentVoice() const override { return m_voice.voice(); }
    float currentRate() const override { return m_voice.rate(); }
    QString formattedPlaybackTime() const override { return m_clock.formatted(); }
    std::optional<QString> currentFullText() const override { return m_currentFullText; }
    std::optional<QUuid> currentTextPlaybackSessionId() const override { return m_currentTextPlaybackSessionId; }
    QStringList currentWords() const override { return m_words.words(); }
    std::optional<qint64> currentWordIndex() const override { return m_words.currentWordIndex(); }
    std::optional<WordRange> currentWordRange() const override { return m_words.currentWordRange(); }
    qint64 currentSpokenOffset() const override { return m_currentSpokenOffset; }
    SynthesisMode synthesisMode() const override { return m_voice.mode(); }
    void setSynthesisMode(SynthesisMode mode) override { m_voice.setMode(mode); }
    void modifySynthesisMode(const std::function<void(SynthesisMode&)>& change) override;
    TTSRoutingState routingState() const override { return m_routing.routingState(); }
    bool isNetworkConnected() const override { return m_routing.isNetworkConnected(); }

    void play(const QString& text, std::optional<TTSPlaybackTelemetryContext> telemetryContext) override;
    using AudioServiceProtocol::play;
    void prepare(const QString& text) override;
    void dropPrepared() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void skipToNextSentence() override;
    void skipToPreviousSentence() override;
    // The first voice plays a reading that waited for one.
    void setVoice(VoiceRef voice) override;
    void setVoice(VoiceRef voice, SynthesisMode mode) override;
    void setRate(float rate) override { m_voice.setRate(rate); }
    void clearCurrentTextIfMatches(const QString& text) override;

    // AudioSynthesisEngineDelegate
    void engineDidUpdateCharacterOffset(AudioSynthesisEngine& engine, qint64 offset) override;
    void engineDidChangeState(AudioSynthesisEngine& engine, EngineState state) override;
    void engineDidFinishPlayback(AudioSynthesisEngine& engine) override;
    void engineDidCancel(AudioSynthesisEngine& engine) override;
    void engineDidFailWithError(AudioSynthesisEngine& engine, std::exception_ptr error) override;

    // The on-device engine's reports, installed by the composition root on that engine.
    void handleLocalVoiceFallback(const LocalInferenceVoiceFallbackEvent& event);
    void handleLocalLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event);

    // The engine a mode and voice route to now; null without a voice.
    AudioSynthesisEngine* engineFor(SynthesisMode mode, const VoiceRef& voice) const
    {
        return m_voice.engineFor(mode, voice);
    }
    LatencyTracking* latencyTracker() const { return m_deps.latencyTracker.get(); }
    void seekToOffset(qint64 offset);
    // Keeps a chunk's audio and trims the cache to its byte limit, farthest chunks first; the
    // chunk stored and the current one are never evicted.
    void storeChunkAudio(const AudioPlayerEngine::ChunkAudioCache& audio, qint64 index);

    // Read-outs for displays, diagnostics and tests.
    const QList<TextChunk>& textChunks() const { return m_chunks.chunks(); }
    qint64 currentChunkIndex() const { return m_currentChunkIndex; }
    const std::map<qint64, AudioPlayerEngine::ChunkAudioCache>& chunkAudioCache() const { return m_audio.entries(); }
    qint64 chunkAudioCacheBytes() const { return m_audio.totalBytes(); }
    QList<qint64> prefetchingChunks() const { return m_prefetcher.prefetchingChunks(); }
    qint64 playbackGeneration() const { return m_playbackGeneration; }
    double playbackTime() const { return m_clock.time(); }
    double currentPlaybackTime() const;
    double estimatedDurationOfChunk(qint64 index) const;
    const QList<WordRange>& wordRanges() const { return m_words.ranges(); }
    const QList<qint64>& sentenceFirstWordIndices() const { return m_words.sentenceFirstWordIndices(); }
    std::optional<TTSRoutingReason> fallbackOverride() const { return m_routing.fallbackOverride(); }
    bool pendingCloudRestore() const { return m_routing.pendingCloudRestore(); }
    bool currentPlaybackWasTruncated() const { return m_telemetry.reading.truncated; }
    bool isPlaybackTimerRunning() const { return m_clock.isRunning(); }
    // "0" ... "95_100" from the spoken share of the text.
    QString percentConsumedBucket() const;

    static bool isSystemVoice(const VoiceRef& voice);
    bool isCancellation(const std::exception_ptr& error) const { return m_errorRules.isCancellation(error); }
    EngineFailureKind classifyEngineFailure(const std::exception_ptr& error) const
    {
        return m_errorRules.classify(error);
    }
    // The rules for the runtime's and the voices framework's errors, used after the hooks.
    static bool isBuiltInCancellation(const std::exception_ptr& error) { return isBuiltInEngineCancellation(error); }
    static EngineFailureKind builtInEngineFailureKind(const std::exception_ptr& error)
    {
        return builtInEngineFailure(error);
    }

private:
    // A callback that runs `step` on the service while it lives and answers whether it did: a
    // task holding it keeps the service only for the step.
    template<typename Step>
    auto whileAlive(Step step)
    {
        return [weak = weak_from_this(), step](auto... args) {
            const std::shared_ptr<AudioService> self = weak.lock();
            if (self)
                step(*self, args...);
            return self != nullptr;
        };
    }
    // Sets an observable property, announcing a real change by name.
    template<typename T>
    void assign(T& field, const T& value, const char* name)
    {
        if (field == value)
            return;
        field = value;
        m_propertyChanges.send(QString::fromLatin1(name));
    }
    void setState(AudioState state);
    // A reading asked for without a voice waits for the first one, or fails once it is overdue.
    void awaitVoice(const QString& text, std::optional<TTSPlaybackTelemetryContext> telemetryContext);
    void playWhatAwaitedTheVoice();

    // Routing
    PlaybackEngines engines() const;
    void restartAtCurrentOffset() override;
    void captureOffsetFrom(AudioSynthesisEngine* engine) override;
    bool isInFlight() const;
    AudioSynthesisEngine* engineInUse() const { return engineFor(m_voice.mode(), m_voice.voice()); }
    // Where a reading of `text` begun now ends up once the engines that refuse it at once (told on
    // this machine, nothing sent) have fallen back, as the reading's own failures would.
    AudioSynthesisEngine* engineAfterRefusals(const QString& text) const;

    // RoutingHost
    PlaybackEngines routedEngines() const override { return engines(); }
    SynthesisMode routedMode() const override { return m_voice.mode(); }
    AudioState routedState() const override { return m_state; }
    VoiceRef routedVoice() const override { return m_voice.voice(); }
    bool isReadingInFlight() const override { return isInFlight(); }
    void dropRouteAudio() override;
    void dropRouteAudioFromCurrentChunk() override;
    PlaybackTelemetry& routingTelemetry() override { return m_telemetry; }
    AudioPlayerEngine* asPlayer(AudioSynthesisEngine* engine) const;
    qint64 chunkSizeFor(AudioSynthesisEngine* engine) const;
    // Forgets the audio of the reading and what is being fetched for it.
    void dropChunkAudio() override;

    // Chunks, cache and prefetch
    void storeEngineAudioIfComplete(AudioPlayerEngine* player, qint64 index);
    void loadChunk(qint64 index, std::optional<qint64> seekTo);
    void prefetchChunks(qint64 index);
    SynthesisContext synthesisContextForChunk(qint64 index) const;
    std::shared_ptr<AudioPlayerEngine> sharedPlayer(AudioSynthesisEngine* engine) const;

    // PrefetchHost
    ChunkPrefetcher& prefetcher() override { return m_prefetcher; }
    AudioState readingState() const override { return m_state; }
    qint64 prefetchGeneration() const override { return m_playbackGeneration; }
    SynthesisContext prefetchContext(qint64 index) const override { return synthesisContextForChunk(index); }
    void prefetched(const TextChunk& chunk, AudioPlayerEngine& engine, const VoiceRef& voice,
                    const AudioPlayerEngine::ChunkAudioCache& audio) override;

    // Engine events
    bool isActiveEngine(const AudioSynthesisEngine& engine) const;
    void resetPlaybackState(bool preservingPosition);

    // The reading's first cut is complete: "tts.started" can name its number.
    void textChunksCounted(qint64 count);
    // The rest of a reading's chunks cut on the word-table executor while this reading lasts.
    ReadingChunks::Behind chunksBehind();
    void completeTextChunksNow();

    // Clock
    void startPlaybackTimer();
    void invalidateTimer() { m_clock.stop(); }

    // Network
    void startNetworkObservation();

    // Fallback
    bool attemptAutoFallback(AudioSynthesisEngine& failed, const std::exception_ptr& error);

    // Telemetry
    ReadingPosition readingPosition() const;
    void recordPlaybackCancellation(const QString& source);

    void debug(const std::function<QString()>& message) const;
    void debugUntimed(const QString& message) const;

    AudioServiceDependencies m_deps;
    fdn::Clock& m_time;

    AudioState m_state = AudioState::idle;
    std::optional<QUuid> m_currentTextPlaybackSessionId;
    fdn::Broadcaster<AudioState> m_stateSubject;
    fdn::Broadcaster<AudioState> m_stateChanges;
    AudioState m_lastPublishedState = AudioState::idle;
    fdn::Broadcaster<std::monostate> m_cancellationSubject;
    fdn::Broadcaster<qint64> m_spokenCharacterOffsetSubject;
    fdn::Broadcaster<std::exception_ptr> m_playbackFailedSubject;
    fdn::Broadcaster<QString> m_propertyChanges;
    PlaybackRouting m_routing{*this, m_propertyChanges};
    SpokenWords m_words{m_propertyChanges};
    ConnectivityWatch m_connectivity{m_time};
    std::optional<QString> m_currentFullText;
    qint64 m_currentSpokenOffset = 0;
    qint64 m_currentChunkIndex = 0;
    ChunkAudioStore m_audio;
    ChunkPrefetcher m_prefetcher;
    qint64 m_playbackGeneration = 0;
    ReadingChunks m_chunks{m_propertyChanges, [this](qint64 count) { textChunksCounted(count); }};
    bool m_pendingLatencyMeasurement = false;
    ReadingClock m_clock{m_propertyChanges, m_time};
    EngineErrorRules m_errorRules{m_deps.classifyEngineError, m_deps.isEngineCancellation};
    PlaybackTelemetry m_telemetry;
    ReadingVoice m_voice{*this, m_routing, m_telemetry, m_propertyChanges, {m_deps.downloadLocalVoiceFiles, [this] {
                                                                                ++m_playbackGeneration;
                                                                            }}};
    fdn::Logger m_log{QStringLiteral("AudioService.Pipeline")};
    ReadingAwaitingVoice m_awaitingVoice{m_time, m_deps.voiceWaitTimeout};
    // The engine holding a prepared first chunk.
    AudioSynthesisEngine* m_preparedEngine = nullptr;
    // A reading began on another engine whose refusal falls back to the prepared one.
    bool m_preparedAwaitsFallback = false;
};

// The one shared playback service, made on first resolve on the main thread; the composition
// root registers its recipe (engines, monitor, telemetry, chunker).
inline const fdn::Key<AudioServiceProtocol> audioServiceKey{
    QStringLiteral("audioService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela::playback
