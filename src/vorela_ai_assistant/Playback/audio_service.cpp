#include "Playback/audio_service.h"

#include "Playback/chunk_loading_p.h"
#include "Playback/engine_failure_p.h"
#include "Playback/playback_log_p.h"
#include "Playback/reading_text_p.h"
#include "Playback/word_tracking_p.h"

#include "PlayerEngine/tts_log_reference.h"

#include "Foundation/type_name.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace vorela::playback {

// ---------------------------------------------------------------- construction and state

std::shared_ptr<AudioService> AudioService::create(AudioServiceDependencies dependencies)
{
    auto service = std::make_shared<AudioService>(Private{}, std::move(dependencies));
    std::weak_ptr<AudioSynthesisEngineDelegate> delegate = service;
    for (AudioSynthesisEngine* engine : service->engines().all())
        if (engine)
            engine->setDelegate(delegate);
    if (service->m_deps.warmUpCloudToken)
        service->m_deps.warmUpCloudToken();
    service->startNetworkObservation();
    return service;
}

AudioService::AudioService(Private, AudioServiceDependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_time(m_deps.clock ? *m_deps.clock : fdn::defaultClock())
    , m_audio(m_deps.cacheLimitBytes)
    , m_prefetcher(m_deps.firstChunkWaitTimeout, m_time)
    , m_telemetry(m_deps.observability, m_deps.analytics, m_deps.resourceSampler, m_deps.resourceSampleExecutor, m_time)
{
    if (!m_deps.chunker)
        m_deps.chunker = std::make_shared<SentenceTextChunking>();
}

AudioService::~AudioService() = default;

void AudioService::setState(AudioState state)
{
    const AudioState old = m_state;
    assign(m_state, state, "state");
    // The reading's fallbacks settled: on the prepared engine it was spoken, elsewhere it never will be.
    if (m_preparedAwaitsFallback && (state == AudioState::playing || state == AudioState::idle)) {
        if (state == AudioState::playing && engineInUse() == m_preparedEngine) {
            m_preparedAwaitsFallback = false;
            m_preparedEngine = nullptr;
        } else {
            dropPrepared();
        }
    }
    if ((old == AudioState::idle) != (state == AudioState::idle)) {
        if (state == AudioState::idle)
            m_routing.readingEnded();
        m_routing.update();
    }
    m_stateSubject.send(state);
    if (state != m_lastPublishedState) {
        m_lastPublishedState = state;
        m_stateChanges.send(state);
    }
}

fdn::AsyncStream<AudioState> AudioService::statePublisher()
{
    return m_stateChanges.subscribe(m_lastPublishedState);
}

fdn::AsyncStream<TTSRoutingState> AudioService::routingStatePublisher()
{
    return m_routing.routingStates();
}

void AudioService::modifySynthesisMode(const std::function<void(SynthesisMode&)>& change)
{
    SynthesisMode mode = m_voice.mode();
    change(mode);
    m_voice.setMode(mode);
}

bool AudioService::isSystemVoice(const VoiceRef& voice)
{
    return isSystemVoiceRef(voice);
}

bool AudioService::isInFlight() const
{
    return m_state != AudioState::idle;
}

AudioPlayerEngine* AudioService::asPlayer(AudioSynthesisEngine* engine) const
{
    return dynamic_cast<AudioPlayerEngine*>(engine);
}

std::shared_ptr<AudioPlayerEngine> AudioService::sharedPlayer(AudioSynthesisEngine* engine) const
{
    for (const auto& player : {m_deps.requestEngine, m_deps.streamEngine, m_deps.localEngine})
        if (player && player.get() == engine)
            return player;
    return nullptr;
}

qint64 AudioService::chunkSizeFor(AudioSynthesisEngine* engine) const
{
    if (AudioPlayerEngine* player = asPlayer(engine))
        return player->maxChunkSize;
    return maxChunkSizeWithoutPlayer;
}

void AudioService::dropChunkAudio()
{
    m_audio.clear();
    m_prefetcher.cancelAll();
}

void AudioService::debug(const std::function<QString()>& message) const
{
    pipelineDebug(m_log, message);
}

void AudioService::debugUntimed(const QString& message) const
{
    if (m_log.isEnabled(fdn::LogLevel::debug))
        m_log.debug(message);
}

// ---------------------------------------------------------------- routing

PlaybackEngines AudioService::engines() const
{
    return {m_deps.systemVoiceEngine.get(), m_deps.requestEngine.get(), m_deps.streamEngine.get(),
            m_deps.localEngine.get()};
}

void AudioService::dropRouteAudio()
{
    m_prefetcher.cancelAll();
    m_audio.clear();
}

void AudioService::dropRouteAudioFromCurrentChunk()
{
    m_audio.eraseFrom(m_currentChunkIndex);
    m_prefetcher.cancelAll();
}

void AudioService::captureOffsetFrom(AudioSynthesisEngine* engine)
{
    AudioPlayerEngine* player = asPlayer(engine);
    if (!player)
        return;
    const std::optional<qint64> offset = player->currentCharacterOffset();
    if (!offset)
        return;
    assign(m_currentSpokenOffset, *offset, "currentSpokenOffset");
    m_words.follow(*offset);
}

void AudioService::restartAtCurrentOffset()
{
    assign(m_pendingLatencyMeasurement, false, "pendingLatencyMeasurement");
    if (!m_currentFullText || !m_voice.voice()) {
        completeTextChunksNow();
        return;
    }
    const qint64 offset = m_currentSpokenOffset;
    const AudioState previous = m_state;
    AudioSynthesisEngine* engine = engineInUse();
    const qint64 size = chunkSizeFor(engine);
    m_audio.clear();
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    m_prefetcher.cancelAll();
    if (engine && engine == m_deps.localEngine.get()) {
        m_chunks.supersede();
        m_chunks.set(m_deps.chunker->chunkBySentences(*m_currentFullText, size));
    } else {
        m_chunks.restart(*m_currentFullText, {size, 0, true}, offset, chunksBehind());
    }
    if (textChunks().isEmpty()) {
        resetPlaybackState(false);
        return;
    }
    const qint64 index = chunkIndexAtOffset(textChunks(), offset);
    assign(m_currentChunkIndex, index, "currentChunkIndex");
    loadChunk(index, offset);
    prefetchChunks(index);
    AudioSynthesisEngine* now = engineInUse();
    if (previous == AudioState::paused) {
        if (now)
            now->pause();
        setState(AudioState::paused);
    } else if (now && now->engineState() == EngineState::playing) {
        setState(AudioState::playing);
        startPlaybackTimer();
    } else {
        setState(AudioState::buffering);
    }
}

// ---------------------------------------------------------------- starting playback

void AudioService::awaitVoice(const QString& text, std::optional<TTSPlaybackTelemetryContext> telemetryContext)
{
    const qint64 count = graphemeCount(text);
    if (m_log.isEnabled(fdn::LogLevel::info))
        m_log.info(QStringLiteral("[TTS.Service] play() waits for a voice to be set (text=%1 chars)").arg(count));
    auto expired = whileAlive([count](AudioService& self, ReadingAwaitingVoice::Request request) {
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(self.m_awaitingVoice.limit()).count();
        self.m_log.error(QStringLiteral("[TTS.Service] play() failed - no voice was set within %1 s (text=%2 chars)")
                             .arg(seconds)
                             .arg(count));
        self.m_telemetry.playWithoutVoice(request.telemetryContext, count);
        self.dropPrepared();
        self.m_playbackFailedSubject.send(nullptr);
    });
    m_awaitingVoice.hold({text, std::move(telemetryContext)},
                         [expired](ReadingAwaitingVoice::Request request) { expired(std::move(request)); });
}

void AudioService::playWhatAwaitedTheVoice()
{
    if (!m_voice.voice())
        return;
    std::optional<ReadingAwaitingVoice::Request> request = m_awaitingVoice.take();
    if (!request)
        return;
    debug([]() -> QString { return QStringLiteral("a voice is set - playing the reading that waited for it"); });
    play(request->text, request->telemetryContext);
}

void AudioService::setVoice(VoiceRef voice)
{
    m_voice.setVoice(std::move(voice));
    playWhatAwaitedTheVoice();
}

void AudioService::setVoice(VoiceRef voice, SynthesisMode mode)
{
    m_voice.setVoice(std::move(voice), mode);
    playWhatAwaitedTheVoice();
}

void AudioService::play(const QString& givenText, std::optional<TTSPlaybackTelemetryContext> telemetryContext)
{
    if (!m_voice.voice()) {
        awaitVoice(givenText, std::move(telemetryContext));
        return;
    }
    // A reading asked for now replaces one that waited for the voice.
    m_awaitingVoice.take();
    // The reading before this one ends with all it said it had.
    completeTextChunksNow();
    speech::setTtsLogReferenceTime(m_time.continuousNow());

    // One pass over the characters counts what was given and what is kept.
    qint64 uncutCount = 0;
    qint64 keptCount = 0;
    const QString text = capText(givenText, textLengthCap, uncutCount, keptCount);
    const bool truncated = uncutCount > textLengthCap;
    debug([&]() -> QString {
        return QStringLiteral("play() called - voice=%1 text=%2 chars").arg(m_voice.voice()->voiceID()).arg(uncutCount);
    });

    const bool sameText = m_currentFullText && *m_currentFullText == text;
    if (sameText) {
        AudioPlayerEngine* player = asPlayer(engineInUse());
        if (player && player->currentVoice() && player->currentVoice()->voiceID() == m_voice.voice()->voiceID()
            && m_currentChunkIndex < textChunks().size()
            && player->baseOffset() == textChunks().at(m_currentChunkIndex).globalStartOffset
            && !m_audio.contains(m_currentChunkIndex) && player->streamFinishedForChunk()
            && !player->segments().isEmpty())
            storeChunkAudio({player->segments(), player->speechMarks(), player->segmentStartTimes()},
                            m_currentChunkIndex);
    }
    if (isInFlight()) {
        m_telemetry.reading.pendingTerminalCancellationSource = QStringLiteral("new_playback");
        recordPlaybackCancellation(QStringLiteral("new_playback"));
    }
    if (!sameText) {
        m_routing.startReading();
    }
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->stop();
    m_prefetcher.cancelAll();
    ++m_playbackGeneration;
    PlaybackTelemetry::Reading& reading = m_telemetry.reading;
    reading.context = telemetryContext;
    assign(m_currentTextPlaybackSessionId,
           telemetryContext ? std::optional<QUuid>(telemetryContext->sessionId) : std::nullopt,
           "currentTextPlaybackSessionId");
    reading.pendingTerminalCancellationSource.reset();
    reading.terminalEventRecorded = false;
    assign(m_currentFullText, std::optional<QString>(text), "currentFullText");
    assign(m_currentSpokenOffset, qint64(0), "currentSpokenOffset");
    m_clock.set(0.0);
    reading.startedAt = m_time.continuousNow();
    reading.sawFirstAudio = false;
    reading.truncated = truncated;
    m_pendingLatencyMeasurement = true;

    m_words.prepare(text, m_deps.chunker, m_deps.wordTableExecutor, weak_from_this(),
                    [this](const QString& prepared) { return m_currentFullText == std::optional<QString>(prepared); });

    const bool replay = sameText && !m_audio.empty();
    if (replay) {
        debug(
            [&]() -> QString { return QStringLiteral("replaying from cache (%1 cached chunks)").arg(m_audio.size()); });
    } else {
        m_audio.clear();
        m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
        AudioSynthesisEngine* engine = engineInUse();
        const qint64 size = chunkSizeFor(engine);
        if (engine && engine == m_deps.localEngine.get()) {
            m_chunks.set(m_deps.chunker->chunkBySentences(text, size));
        } else {
            m_telemetry.dropHeldStarted();
            m_chunks.start(text, {size, firstChunkSize, false}, 0, chunksBehind());
        }
        debug([&]() -> QString {
            QStringList described;
            for (qsizetype i = 0; i < std::min<qsizetype>(5, textChunks().size()); ++i)
                described.append(chunkDescription(textChunks().at(i)));
            QString line = (m_chunks.isPending() ? QStringLiteral("chunked text, first %1 chunks: ")
                                                 : QStringLiteral("chunked text into %1 chunks: "))
                               .arg(textChunks().size())
                + described.join(QLatin1Char(' '));
            if (textChunks().size() >= 6)
                line += QStringLiteral(" \u2026");
            return line;
        });
    }
    if (textChunks().isEmpty()) {
        debug([]() -> QString { return QStringLiteral("no speakable chunks - ignoring play()"); });
        resetPlaybackState(false);
        dropPrepared();
        return;
    }

    TelemetryAttributes started = m_telemetry.playbackAttributes(
        m_voice.voice(), m_voice.mode(),
        {{QStringLiteral("tts.text_length"), keptCount},
         {QStringLiteral("tts.rate"), double(m_voice.rate())},
         {QStringLiteral("tts.truncated"), truncated},
         {QStringLiteral("tts.chunk_count"), qint64(textChunks().size())}});
    // Said once the number of chunks is known: behind the first sound for a long text.
    if (m_chunks.isPending())
        m_telemetry.holdStarted(std::move(started), telemetryContext);
    else
        m_telemetry.started(std::move(started), telemetryContext);

    assign(m_currentChunkIndex, qint64(0), "currentChunkIndex");
    // A first chunk prepared on another engine, or for another text, is not spoken; one on the
    // engine this reading's refusals fall back to waits for them.
    m_preparedAwaitsFallback = false;
    if (m_preparedEngine && m_preparedEngine != engineInUse()) {
        if (m_preparedEngine == engineAfterRefusals(text))
            m_preparedAwaitsFallback = true;
        else
            dropPrepared();
    }
    if (!m_preparedAwaitsFallback)
        m_preparedEngine = nullptr;
    loadChunk(0, std::nullopt);
    prefetchChunks(0);
    AudioSynthesisEngine* engine = engineInUse();
    if (replay || (engine && engine->engineState() == EngineState::playing)) {
        setState(AudioState::playing);
        startPlaybackTimer();
    } else {
        debug([]() -> QString { return QStringLiteral("state \u2192 buffering"); });
        setState(AudioState::buffering);
    }
}

AudioSynthesisEngine* AudioService::engineAfterRefusals(const QString& text) const
{
    RoutingInputs routing = m_routing.inputs(m_voice.mode());
    // A new text starts from the user's route, as play() does.
    if (m_currentFullText != std::optional<QString>(text)) {
        routing.fallbackOverride.reset();
        routing.pendingCloudRestore = false;
    }
    return vorela::playback::engineAfterRefusals(
        engines(), routing, m_voice.voice(),
        [this](const AudioSynthesisEngine& engine) -> std::optional<EngineFailureKind> {
            const std::exception_ptr refusal = engine.refusal();
            if (!refusal)
                return std::nullopt;
            return classifyEngineFailure(refusal);
        });
}

void AudioService::prepare(const QString& givenText)
{
    dropPrepared();
    qint64 uncutCount = 0;
    qint64 keptCount = 0;
    const QString text = capText(givenText, textLengthCap, uncutCount, keptCount);
    AudioSynthesisEngine* engine = engineAfterRefusals(text);
    // Only the voices made on this machine start before the reading is decided.
    const bool onDevice = engine && (engine == m_deps.systemVoiceEngine.get() || engine == m_deps.localEngine.get());
    if (m_state != AudioState::idle || !onDevice || !m_voice.voice())
        return;
    // The first chunk as the reading will cut it; a chunker that cannot tell cuts it whole.
    bool whole = true;
    const qint64 size = chunkSizeFor(engine);
    std::optional<QList<TextChunk>> first;
    if (engine == m_deps.localEngine.get())
        first = m_deps.chunker->chunkBySentences(text, size);
    else
        first = m_deps.chunker->leadingChunks(text, size, firstChunkSize, false, 1, whole);
    if (!first)
        first = m_deps.chunker->chunkText(text, size, firstChunkSize, false);
    if (first->isEmpty())
        return;
    m_preparedEngine = engine;
    engine->prepare(first->constFirst().text, m_voice.voice(), m_voice.rate());
}

void AudioService::dropPrepared()
{
    m_preparedAwaitsFallback = false;
    if (AudioSynthesisEngine* engine = std::exchange(m_preparedEngine, nullptr))
        engine->dropPrepared();
}

void AudioService::storeChunkAudio(const AudioPlayerEngine::ChunkAudioCache& audio, qint64 index)
{
    const int evicted = m_audio.store(audio, index, m_currentChunkIndex);
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    if (evicted > 0)
        debug([&]() -> QString {
            return QStringLiteral("audio cache over %1MB - evicted %2 chunks, %3 retained")
                .arg(m_audio.limitBytes() / (1024 * 1024))
                .arg(evicted)
                .arg(m_audio.size());
        });
}

void AudioService::storeEngineAudioIfComplete(AudioPlayerEngine* player, qint64 index)
{
    if (player && player->streamFinishedForChunk() && !player->segments().isEmpty())
        storeChunkAudio({player->segments(), player->speechMarks(), player->segmentStartTimes()}, index);
}

// ---------------------------------------------------------------- chunks of a new reading

void AudioService::textChunksCounted(qint64 count)
{
    debug([&]() -> QString { return QStringLiteral("chunked the rest: %1 chunks").arg(count); });
    m_telemetry.releaseStarted(count);
}

ReadingChunks::Behind AudioService::chunksBehind()
{
    const qint64 generation = m_playbackGeneration;
    return {m_deps.chunker, m_deps.wordTableExecutor, weak_from_this(), [this, generation](const QString& cut) {
                return m_playbackGeneration == generation && m_currentFullText == std::optional<QString>(cut);
            }};
}

void AudioService::completeTextChunksNow()
{
    if (m_currentFullText)
        m_chunks.completeNow(*m_currentFullText);
}

// ---------------------------------------------------------------- chunk loading and prefetch

SynthesisContext AudioService::synthesisContextForChunk(qint64 index) const
{
    SynthesisContext context;
    if (index + 1 < textChunks().size())
        context.forward = GenerationContext::text(textChunks().at(index + 1).text);
    return context;
}

void AudioService::loadChunk(qint64 index, std::optional<qint64> seekTo)
{
    if (index < 0 || index >= textChunks().size()) {
        resetPlaybackState(false);
        return;
    }
    if (!m_voice.voice())
        return;
    AudioSynthesisEngine* engine = engineInUse();
    silenceOrphanedEngines(engines(), engine, m_log);
    if (!engine)
        return;
    // An engine that refuses at once (told on this machine, nothing sent) falls back here as its
    // failure would, in this same turn rather than one turn of the loop per engine.
    if (const std::exception_ptr refusal = engine->refusal();
        refusal && !m_telemetry.reading.terminalEventRecorded && attemptAutoFallback(*engine, refusal))
        return;
    const ChunkAudioStore::Audio* cached = asPlayer(engine) ? m_audio.find(index) : nullptr;
    const ChunkLoad load{textChunks().at(index), m_voice.voice(), m_voice.rate(), seekTo,
                         synthesisContextForChunk(index)};
    if (!loadChunkOnEngine(*engine, load, cached, m_log))
        resetPlaybackState(false);
}

void AudioService::prefetchChunks(qint64 index)
{
    const qint64 generation = m_playbackGeneration;
    for (qint64 next : {index + 1, index + 2}) {
        if (next >= textChunks().size() || m_audio.contains(next) || m_prefetcher.isPrefetching(next))
            continue;
        std::shared_ptr<AudioPlayerEngine> engine = sharedPlayer(engineInUse());
        if (!engine || !m_voice.voice())
            return;
        // The host shares the service's ownership: a prefetch that locks it keeps the service.
        std::weak_ptr<PrefetchHost> host;
        if (std::shared_ptr<AudioService> self = weak_from_this().lock())
            host = std::shared_ptr<PrefetchHost>(self, static_cast<PrefetchHost*>(this));
        m_prefetcher.start(host, textChunks().at(next), engine, m_voice.voice(), generation);
    }
}

void AudioService::prefetched(const TextChunk& chunk, AudioPlayerEngine& engine, const VoiceRef& voice,
                              const AudioPlayerEngine::ChunkAudioCache& audio)
{
    storeChunkAudio(audio, chunk.index);
    if (chunk.index == m_currentChunkIndex && engineInUse() == &engine && engine.engineState() == EngineState::buffering
        && m_voice.voice() && m_voice.voice()->voiceID() == voice->voiceID()) {
        installChunkAudio(engine, chunk, voice, m_voice.rate(), audio);
        engine.setEngineState(EngineState::playing);
        engine.startPlayingSegment(0);
    }
}

// ---------------------------------------------------------------- engine events

bool AudioService::isActiveEngine(const AudioSynthesisEngine& engine) const
{
    const AudioSynthesisEngine* active = engineInUse();
    return active && active == &engine;
}

void AudioService::engineDidUpdateCharacterOffset(AudioSynthesisEngine& engine, qint64 offset)
{
    if (!isActiveEngine(engine))
        return;
    if (m_pendingLatencyMeasurement) {
        m_pendingLatencyMeasurement = false;
        m_telemetry.reading.sawFirstAudio = true;
        debug([offset]() -> QString {
            return QStringLiteral("\u2726 FIRST AUDIO - speech started at offset %1").arg(offset);
        });
        if (m_deps.latencyTracker)
            m_deps.latencyTracker->complete();
        m_telemetry.firstAudio(readingPosition(), m_currentChunkIndex);
    }
    assign(m_currentSpokenOffset, offset, "currentSpokenOffset");
    m_spokenCharacterOffsetSubject.send(offset);
    m_words.follow(offset);
}

void AudioService::engineDidChangeState(AudioSynthesisEngine& engine, EngineState state)
{
    if (!isActiveEngine(engine))
        return;
    debug([state]() -> QString { return QStringLiteral("engine state \u2192 ") + engineStateName(state); });
    if (state == EngineState::playing) {
        if (m_state == AudioState::buffering) {
            setState(AudioState::playing);
            startPlaybackTimer();
        }
        m_prefetcher.resumeWaiters();
    } else if (state == EngineState::buffering && m_state == AudioState::playing) {
        invalidateTimer();
        setState(AudioState::buffering);
    }
}

void AudioService::engineDidFinishPlayback(AudioSynthesisEngine& engine)
{
    if (!isActiveEngine(engine))
        return;
    completeTextChunksNow();
    debug(
        [this]() -> QString { return QStringLiteral("engineDidFinishPlayback - chunk[%1]").arg(m_currentChunkIndex); });
    storeEngineAudioIfComplete(asPlayer(&engine), m_currentChunkIndex);
    const qint64 next = m_currentChunkIndex + 1;
    if (next < textChunks().size()) {
        assign(m_currentChunkIndex, next, "currentChunkIndex");
        m_routing.applyPendingCloudRestoreIfNeeded(true);
        loadChunk(next, std::nullopt);
        prefetchChunks(next);
        return;
    }
    m_telemetry.completed(readingPosition());
    resetPlaybackState(true);
}

void AudioService::engineDidCancel(AudioSynthesisEngine& engine)
{
    if (!isActiveEngine(engine))
        return;
    completeTextChunksNow();
    m_cancellationSubject.send(std::monostate{});
    recordPlaybackCancellation(
        m_telemetry.reading.pendingTerminalCancellationSource.value_or(QStringLiteral("engine_cancelled")));
    resetPlaybackState(false);
}

void AudioService::engineDidFailWithError(AudioSynthesisEngine& engine, std::exception_ptr error)
{
    if (!isActiveEngine(engine))
        return;
    // A fall-back cuts the text anew from where it was; only a reading that ends here needs the
    // rest of its chunks first.
    if (!m_telemetry.reading.terminalEventRecorded && attemptAutoFallback(engine, error))
        return;
    completeTextChunksNow();
    if (m_telemetry.reading.terminalEventRecorded)
        return;
    m_telemetry.reading.terminalEventRecorded = true;
    if (!isCancellation(error))
        m_playbackFailedSubject.send(error);
    if (m_voice.voice())
        m_telemetry.failed(readingPosition(), error);
    resetPlaybackState(false);
}

void AudioService::resetPlaybackState(bool preservingPosition)
{
    if (!preservingPosition) {
        assign(m_currentSpokenOffset, qint64(0), "currentSpokenOffset");
        m_clock.set(0.0);
    }
    m_words.reset(preservingPosition);
    assign(m_currentChunkIndex, qint64(0), "currentChunkIndex");
    m_chunks.cancelPending();
    m_telemetry.dropHeldStarted();
    m_prefetcher.cancelAll();
    m_prefetcher.resumeWaiters();
    m_pendingLatencyMeasurement = false;
    PlaybackTelemetry::Reading& reading = m_telemetry.reading;
    reading.startedAt.reset();
    reading.context.reset();
    reading.pendingTerminalCancellationSource.reset();
    reading.sawFirstAudio = false;
    reading.truncated = false;
    invalidateTimer();
    setState(AudioState::idle);
}

// ---------------------------------------------------------------- pause, resume, speed, clock

void AudioService::pause()
{
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->pause();
    setState(AudioState::paused);
    invalidateTimer();
}

void AudioService::resume()
{
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->resume();
    AudioSynthesisEngine* engine = engineInUse();
    if (!engine)
        return;
    if (engine->engineState() == EngineState::playing) {
        setState(AudioState::playing);
        startPlaybackTimer();
    } else if (engine->engineState() == EngineState::buffering) {
        setState(AudioState::buffering);
    }
}

void AudioService::startPlaybackTimer()
{
    AudioSynthesisEngine* engine = engineInUse();
    const bool systemVoice = engine && engine == m_deps.systemVoiceEngine.get();
    m_clock.start(systemVoice, weak_from_this(), [this] { return currentPlaybackTime(); });
}

double AudioService::estimatedDurationOfChunk(qint64 index) const
{
    return m_chunks.durations().estimatedDuration(
        textChunks(), index, m_chunks.durations().measuredSecondsPerCharacter(textChunks(), m_audio));
}

double AudioService::currentPlaybackTime() const
{
    AudioSynthesisEngine* engine = engineInUse();
    if (!engine)
        return m_clock.time();
    AudioPlayerEngine* player = asPlayer(engine);
    return ReadingClock::played(textChunks(), m_chunks.durations(), m_audio, m_currentChunkIndex,
                                player ? std::optional(player->currentChunkTime()) : std::nullopt,
                                m_currentSpokenOffset, m_voice.rate());
}

// ---------------------------------------------------------------- words, sentences and seeking

void AudioService::skipToNextSentence()
{
    if (const std::optional<qint64> offset = m_words.nextSentenceOffset())
        seekToOffset(*offset);
}

void AudioService::skipToPreviousSentence()
{
    if (const std::optional<qint64> offset = m_words.previousSentenceOffset())
        seekToOffset(*offset);
}

void AudioService::seekToOffset(qint64 offset)
{
    completeTextChunksNow();
    if (!m_currentFullText || textChunks().isEmpty())
        return;
    const AudioState before = m_state;
    ++m_playbackGeneration;
    const qint64 target = chunkIndexAtOffset(textChunks(), offset);
    assign(m_currentSpokenOffset, offset, "currentSpokenOffset");
    if (target == m_currentChunkIndex) {
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->seek(offset);
    } else {
        AudioPlayerEngine* player = asPlayer(engineInUse());
        if (m_currentChunkIndex >= 0 && m_currentChunkIndex < textChunks().size() && player
            && !m_audio.contains(m_currentChunkIndex)
            && player->baseOffset() == textChunks().at(m_currentChunkIndex).globalStartOffset)
            storeEngineAudioIfComplete(player, m_currentChunkIndex);
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->stop();
        m_prefetcher.cancelAll();
        assign(m_currentChunkIndex, target, "currentChunkIndex");
        loadChunk(target, offset);
        prefetchChunks(target);
    }
    if (before == AudioState::paused) {
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->pause();
        setState(AudioState::paused);
    }
    m_words.follow(offset);
    m_clock.set(currentPlaybackTime());
}

// ---------------------------------------------------------------- stopping and clearing

void AudioService::stop()
{
    m_awaitingVoice.take();
    completeTextChunksNow();
    debug([]() -> QString { return QStringLiteral("stop() called"); });
    m_telemetry.reading.pendingTerminalCancellationSource = QStringLiteral("user_stop");
    if (isInFlight())
        recordPlaybackCancellation(QStringLiteral("user_stop"));
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->stop();
    m_prefetcher.cancelAll();
    ++m_playbackGeneration;
    resetPlaybackState(false);
}

void AudioService::clearCurrentTextIfMatches(const QString& text)
{
    if (!m_currentFullText || *m_currentFullText != text)
        return;
    completeTextChunksNow();
    assign(m_currentFullText, std::optional<QString>(), "currentFullText");
    assign(m_currentTextPlaybackSessionId, std::optional<QUuid>(), "currentTextPlaybackSessionId");
    m_chunks.set({});
    m_audio.clear();
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    debug([]() -> QString { return QStringLiteral("clearCurrentTextIfMatches: cache cleared for deleted text"); });
}

// ---------------------------------------------------------------- telemetry

ReadingPosition AudioService::readingPosition() const
{
    return {m_voice.voice(), m_voice.mode(), m_clock.time(), percentConsumedBucket()};
}

QString AudioService::percentConsumedBucket() const
{
    return playback::percentConsumedBucket(m_currentFullText, m_currentSpokenOffset);
}

void AudioService::recordPlaybackCancellation(const QString& source)
{
    m_telemetry.cancelled(readingPosition(), source);
}

// ---------------------------------------------------------------- network transitions

void AudioService::startNetworkObservation()
{
    if (!m_deps.networkMonitor)
        return;
    const auto status = [this](bool connected) {
        m_routing.setNetworkConnected(connected);
        m_routing.update();
    };
    m_connectivity.follow(m_deps.networkMonitor, m_deps.offlineDebounceInterval, weak_from_this(),
                          {status, [this] { return m_routing.fallbackOverride().has_value(); },
                           [this] { m_routing.applyOfflineTransition(); },
                           [this] { m_routing.applyOnlineTransition(); }});
}

// ---------------------------------------------------------------- automatic fallback

bool AudioService::attemptAutoFallback(AudioSynthesisEngine& failed, const std::exception_ptr& error)
{
    if (isCancellation(error))
        return false;
    if (isSystemVoice(m_voice.voice()))
        return false;
    return m_routing.attemptAutoFallback(failed, classifyEngineFailure(error), error);
}

void AudioService::handleLocalVoiceFallback(const LocalInferenceVoiceFallbackEvent& event)
{
    m_telemetry.localVoiceFallback(event, m_voice.mode());
    if (!event.fallbackVoiceID.isEmpty())
        m_routing.noteSubstitutedVoice(event.fallbackVoiceID);
}

void AudioService::handleLocalLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event)
{
    m_telemetry.localLanguageUnsupported(event, m_voice.mode());
}

} // namespace vorela::playback
