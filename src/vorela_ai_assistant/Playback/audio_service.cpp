// One file for now: the playback service is one main-thread object whose steps all read and
// write the same generation, chunk and engine state. Its seams (engine routing and fallback,
// prefetch and cache, the playback clock and word tracking) are to become parts of their own.

#include "Playback/audio_service.h"

#include "Playback/ResourceSamples/resource_sample_recording.h"

#include "PlayerEngine/tts_log_reference.h"

#include "Foundation/errors.h"
#include "Foundation/http.h"
#include "Foundation/json.h"
#include "Foundation/type_name.h"
#include "Tessaline/speech_types.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace vorela::playback {

QString audioStateName(AudioState state)
{
    switch (state) {
    case AudioState::idle:
        return QStringLiteral("idle");
    case AudioState::playing:
        return QStringLiteral("playing");
    case AudioState::paused:
        return QStringLiteral("paused");
    case AudioState::buffering:
        return QStringLiteral("buffering");
    }
    return {};
}

QString routingReasonName(TTSRoutingReason reason)
{
    switch (reason) {
    case TTSRoutingReason::userSelection:
        return QStringLiteral("userSelection");
    case TTSRoutingReason::offlineAutoFallback:
        return QStringLiteral("offlineAutoFallback");
    case TTSRoutingReason::cloudFailureAutoFallback:
        return QStringLiteral("cloudFailureAutoFallback");
    case TTSRoutingReason::localUnavailableCascade:
        return QStringLiteral("localUnavailableCascade");
    case TTSRoutingReason::localFailureCloudRecovery:
        return QStringLiteral("localFailureCloudRecovery");
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return QStringLiteral("localLanguageUnsupportedCloud");
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return QStringLiteral("localLanguageUnsupportedSystemVoice");
    }
    return {};
}

QString synthesisModeTelemetryName(SynthesisMode mode)
{
    switch (mode) {
    case SynthesisMode::networkRequest:
        return QStringLiteral("network_request");
    case SynthesisMode::networkStream:
        return QStringLiteral("network_stream");
    case SynthesisMode::localInference:
        return QStringLiteral("local_inference");
    }
    return {};
}

namespace {

QString engineStateName(EngineState state)
{
    switch (state) {
    case EngineState::idle:
        return QStringLiteral("idle");
    case EngineState::playing:
        return QStringLiteral("playing");
    case EngineState::paused:
        return QStringLiteral("paused");
    case EngineState::buffering:
        return QStringLiteral("buffering");
    }
    return {};
}

QString fallbackReasonValue(TTSRoutingReason reason)
{
    switch (reason) {
    case TTSRoutingReason::offlineAutoFallback:
        return QStringLiteral("offline");
    case TTSRoutingReason::cloudFailureAutoFallback:
        return QStringLiteral("cloud_failure");
    case TTSRoutingReason::localUnavailableCascade:
        return QStringLiteral("local_cascade");
    case TTSRoutingReason::localFailureCloudRecovery:
        return QStringLiteral("local_failure_cloud_recovery");
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return QStringLiteral("local_language_unsupported_cloud");
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return QStringLiteral("local_language_unsupported_system_voice");
    case TTSRoutingReason::userSelection:
        return QStringLiteral("user_selection");
    }
    return {};
}

// The type's own name, without namespaces or enclosing types.
QString shortErrorTypeName(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QString name = fdn::demangled(typeid(e).name());
        const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
        return colon >= 0 ? name.mid(colon + 2) : name;
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

qint64 graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The first `cap` user-perceived characters, cut back to before the last whitespace among them;
// the whole prefix when there is none. Counts the characters of the text and of what is kept.
QString capText(const QString& text, qint64 cap, qint64& uncutCount, qint64& keptCount)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<qsizetype> starts;
    starts.reserve(std::min<qsizetype>(text.size(), cap + 1));
    starts.push_back(0);
    qint64 count = 0;
    qsizetype capEnd = text.size();
    qsizetype position;
    while ((position = finder.toNextBoundary()) != -1) {
        ++count;
        if (count <= cap)
            starts.push_back(position);
        if (count == cap)
            capEnd = position;
    }
    uncutCount = count;
    keptCount = std::min(count, cap);
    if (count <= cap)
        return text;
    // starts[i] is where character i begins, for i < cap.
    for (qsizetype i = qsizetype(cap) - 1; i >= 0; --i) {
        const char32_t first = QChar::isHighSurrogate(text.at(starts[i]).unicode()) && starts[i] + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(starts[i]), text.at(starts[i] + 1))
            : char32_t(text.at(starts[i]).unicode());
        if (QChar::isSpace(first)) {
            keptCount = i;
            return text.left(starts[i]);
        }
    }
    return text.left(capEnd);
}

QString chunkDescription(const TextChunk& chunk)
{
    return QStringLiteral("[%1:%2ch@%3]").arg(chunk.index).arg(graphemeCount(chunk.text)).arg(chunk.globalStartOffset);
}

} // namespace

// ---------------------------------------------------------------- construction and state

std::shared_ptr<AudioService> AudioService::create(AudioServiceDependencies dependencies)
{
    auto service = std::make_shared<AudioService>(Private{}, std::move(dependencies));
    std::weak_ptr<AudioSynthesisEngineDelegate> delegate = service;
    for (AudioSynthesisEngine* engine : {service->m_deps.systemVoiceEngine.get(),
                                         static_cast<AudioSynthesisEngine*>(service->m_deps.requestEngine.get()),
                                         static_cast<AudioSynthesisEngine*>(service->m_deps.streamEngine.get()),
                                         static_cast<AudioSynthesisEngine*>(service->m_deps.localEngine.get())})
        if (engine)
            engine->setDelegate(delegate);
    if (service->m_deps.warmUpCloudToken)
        service->m_deps.warmUpCloudToken();
    service->startNetworkObservation();
    return service;
}

AudioService::AudioService(Private, AudioServiceDependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.chunker)
        m_deps.chunker = std::make_shared<SentenceTextChunking>();
}

QList<TextChunk> SentenceTextChunking::chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                                                 bool uniformChunks) const
{
    return speech::chunkText(text, maxChunkSize, firstChunkSize, uniformChunks);
}

QList<TextChunk> SentenceTextChunking::chunkBySentences(const QString& text, qint64 maxChunkSize) const
{
    return speech::chunkBySentences(text, maxChunkSize);
}

std::optional<QList<TextChunk>> SentenceTextChunking::leadingChunks(const QString& text, qint64 maxChunkSize,
                                                                    qint64 firstChunkSize, qint64 count,
                                                                    bool& whole) const
{
    return speech::leadingChunks(text, maxChunkSize, firstChunkSize, false, count, &whole);
}

std::pair<QStringList, QList<WordRange>> SentenceTextChunking::tokenizeWords(const QString& text) const
{
    speech::WordTable table = speech::tokenizeWords(text);
    return {std::move(table.words), std::move(table.ranges)};
}

QList<SentenceBoundary> SentenceTextChunking::sentenceBoundaries(const QString& text) const
{
    return speech::sentenceBoundaries(text);
}

QList<qint64> SentenceTextChunking::sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                                             const QList<WordRange>& wordRanges) const
{
    return speech::sentenceFirstWordIndices(boundaries, wordRanges);
}

AudioService::~AudioService()
{
    m_networkObservationTask.cancel();
    m_pendingOfflineTransitionTask.cancel();
    m_preprocessTask.cancel();
    m_chunkingTask.cancel();
    m_timer.cancel();
    for (auto& [index, task] : m_prefetchTasks)
        task.cancel();
    for (auto& [id, waiter] : m_firstChunkPlayingContinuations)
        waiter.finish();
}

template<typename T>
void AudioService::assign(T& field, const T& value, const char* name)
{
    if (field == value)
        return;
    field = value;
    m_propertyChanges.send(QString::fromLatin1(name));
}

void AudioService::setState(AudioState state)
{
    const AudioState old = m_state;
    assign(m_state, state, "state");
    if ((old == AudioState::idle) != (state == AudioState::idle)) {
        if (state == AudioState::idle) {
            discardDeferredCloudRestore();
            clearOverrideIfRecovered();
        }
        updateRoutingState();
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
    return m_routingStateSubject.subscribe(m_routingState);
}

QString AudioService::formattedPlaybackTime() const
{
    const qint64 seconds = qint64(std::trunc(std::max(0.0, m_playbackTime)));
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

std::optional<WordRange> AudioService::currentWordRange() const
{
    if (!m_currentWordIndex || *m_currentWordIndex < 0 || *m_currentWordIndex >= m_wordRanges.size())
        return std::nullopt;
    return m_wordRanges.at(*m_currentWordIndex);
}

void AudioService::setSynthesisMode(SynthesisMode mode)
{
    setSynthesisModeInternal(mode);
}

void AudioService::modifySynthesisMode(const std::function<void(SynthesisMode&)>& change)
{
    SynthesisMode mode = m_synthesisMode;
    change(mode);
    setSynthesisModeInternal(mode);
}

void AudioService::setSynthesisModeInternal(SynthesisMode mode)
{
    const SynthesisMode old = m_synthesisMode;
    assign(m_synthesisMode, mode, "synthesisMode");
    synthesisModeDidChange(old);
}

bool AudioService::isSystemVoice(const VoiceRef& voice)
{
    // The provider the system voices answer, in any letter case.
    return voice && voice->provider().toLower() == QLatin1String("system");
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

void AudioService::debug(const std::function<QString()>& message) const
{
    if (!m_log.isEnabled(fdn::LogLevel::debug))
        return;
    m_log.debug(QString(speech::ttsLogPrefix(QStringLiteral("TTS.Service")) + message()));
}

void AudioService::debugUntimed(const QString& message) const
{
    if (m_log.isEnabled(fdn::LogLevel::debug))
        m_log.debug(message);
}

// ---------------------------------------------------------------- routing

AudioSynthesisEngine* AudioService::engineFor(SynthesisMode mode, const VoiceRef& voice) const
{
    if (!voice)
        return nullptr;
    AudioSynthesisEngine* system = m_deps.systemVoiceEngine.get();
    AudioSynthesisEngine* request = m_deps.requestEngine.get();
    AudioSynthesisEngine* stream = m_deps.streamEngine.get();
    AudioSynthesisEngine* local = m_deps.localEngine.get();
    if (isSystemVoice(voice))
        return system;
    const TTSRoutingReason reason = m_fallbackOverride.value_or(TTSRoutingReason::userSelection);
    switch (reason) {
    case TTSRoutingReason::userSelection:
        if (mode == SynthesisMode::localInference || m_pendingCloudRestore || !m_isNetworkConnected)
            return local;
        return mode == SynthesisMode::networkStream ? stream : request;
    case TTSRoutingReason::offlineAutoFallback:
    case TTSRoutingReason::cloudFailureAutoFallback:
        return local;
    case TTSRoutingReason::localUnavailableCascade:
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        return system;
    case TTSRoutingReason::localFailureCloudRecovery:
        return request;
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        return mode == SynthesisMode::networkStream ? stream : request;
    }
    return nullptr;
}

void AudioService::updateRoutingState()
{
    const TTSEngine persistedEngine = m_synthesisMode == SynthesisMode::localInference ? TTSEngine::localML
                                                                                       : TTSEngine::vorelaCloud;
    TTSRoutingReason reason = TTSRoutingReason::userSelection;
    if (m_state == AudioState::idle || isSystemVoice(m_currentVoice))
        reason = TTSRoutingReason::userSelection;
    else if (m_fallbackOverride)
        reason = *m_fallbackOverride;
    else if (m_synthesisMode == SynthesisMode::localInference)
        reason = TTSRoutingReason::userSelection;
    else if (!m_isNetworkConnected || m_pendingCloudRestore)
        reason = TTSRoutingReason::offlineAutoFallback;
    SynthesisMode activeMode = SynthesisMode::localInference;
    switch (reason) {
    case TTSRoutingReason::userSelection:
        activeMode = m_synthesisMode;
        break;
    case TTSRoutingReason::localFailureCloudRecovery:
        activeMode = SynthesisMode::networkRequest;
        break;
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        activeMode = m_synthesisMode == SynthesisMode::networkStream ? SynthesisMode::networkStream
                                                                     : SynthesisMode::networkRequest;
        break;
    default:
        activeMode = SynthesisMode::localInference;
        break;
    }
    std::optional<QString> substitutedVoiceId;
    if (reason != TTSRoutingReason::userSelection)
        substitutedVoiceId = m_lastReportedSubstitutedVoiceID;
    const TTSRoutingState next(persistedEngine, activeMode, reason, substitutedVoiceId, std::nullopt);
    if (next == m_routingState)
        return;
    m_routingState = next;
    m_propertyChanges.send(QStringLiteral("routingState"));
    m_routingStateSubject.send(next);
}

void AudioService::clearFallbackOverride(bool clearPendingRestore, FallbackNotice notice)
{
    assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    if (clearPendingRestore)
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    updateRoutingState();
    if (notice.kind == FallbackNotice::Kind::recovery)
        m_fallbackRecoverySubject.send(notice.reason);
    else if (notice.kind == FallbackNotice::Kind::userReset)
        m_fallbackUserResetSubject.send(std::monostate{});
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
    updateWordIndex(*offset);
}

void AudioService::restartAtCurrentOffset()
{
    completeTextChunksNow();
    assign(m_pendingLatencyMeasurement, false, "pendingLatencyMeasurement");
    if (!m_currentFullText || !m_currentVoice)
        return;
    const qint64 offset = m_currentSpokenOffset;
    const AudioState previous = m_state;
    AudioSynthesisEngine* engine = engineInUse();
    const qint64 size = chunkSizeFor(engine);
    m_chunkAudioCache.clear();
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    cancelAllPrefetches();
    if (engine && engine == m_deps.localEngine.get())
        setTextChunks(m_deps.chunker->chunkBySentences(*m_currentFullText, size));
    else
        setTextChunks(m_deps.chunker->chunkText(*m_currentFullText, size, 0, true));
    if (m_textChunks.isEmpty()) {
        resetPlaybackState(false);
        return;
    }
    qint64 low = 0;
    qint64 high = m_textChunks.size() - 1;
    qint64 index = 0;
    while (low <= high) {
        const qint64 mid = (low + high) / 2;
        if (m_textChunks.at(mid).globalStartOffset <= offset) {
            index = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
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

void AudioService::synthesisModeDidChange(SynthesisMode old)
{
    if (m_synthesisMode == old)
        return;
    if (m_fallbackOverride || m_pendingCloudRestore)
        clearFallbackOverride(true, FallbackNotice::none());
    updateRoutingState();
    m_fallbackUserResetSubject.send(std::monostate{});
    if (m_suppressSynthesisModeChangeHandling)
        return;
    if (!m_currentVoice || isSystemVoice(m_currentVoice))
        return;
    AudioSynthesisEngine* a = engineFor(old, m_currentVoice);
    AudioSynthesisEngine* b = engineFor(m_synthesisMode, m_currentVoice);
    m_chunkAudioCache.clear();
    cancelAllPrefetches();
    ++m_playbackGeneration;
    const bool inFlight = isInFlight();
    routingScope().emit({QStringLiteral("tts.mode.changed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                         TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                        {{QStringLiteral("tts.previous_mode"), synthesisModeTelemetryName(old)},
                         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(m_synthesisMode)},
                         {QStringLiteral("tts.in_flight"), inFlight},
                         {QStringLiteral("tts.voice_id"), m_currentVoice->voiceID()},
                         {QStringLiteral("tts.voice_provider"), m_currentVoice->provider()}});
    if (!inFlight)
        return;
    if (a && a != b) {
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (!a && b) {
        restartAtCurrentOffset();
    }
}

void AudioService::setVoice(VoiceRef voice)
{
    if (!voice)
        return;
    if (m_currentVoice && m_currentVoice->voiceID() == voice->voiceID())
        return;
    const VoiceRef previous = m_currentVoice;
    AudioSynthesisEngine* a = engineFor(m_synthesisMode, previous);
    m_currentVoice = voice;
    m_propertyChanges.send(QStringLiteral("currentVoice"));
    applyPendingCloudRestoreIfNeeded(false);
    if (m_fallbackOverride == TTSRoutingReason::cloudFailureAutoFallback && m_isNetworkConnected) {
        clearFallbackOverride(false, FallbackNotice::userReset());
        debugUntimed(QStringLiteral("[TTS.Service] cloud-failure fallback retired by voice pick - retrying cloud"));
    }
    m_chunkAudioCache.clear();
    cancelAllPrefetches();
    ++m_playbackGeneration;
    m_voiceIdSubject.send(voice->voiceID());
    updateRoutingState();
    if (m_deps.downloadLocalVoiceFiles)
        m_deps.downloadLocalVoiceFiles(voice);
    AudioSynthesisEngine* b = engineFor(m_synthesisMode, voice);
    const bool inFlight = isInFlight();
    routingScope().emit(
        {QStringLiteral("tts.voice.changed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
         TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
        {{QStringLiteral("tts.previous_voice_id"), previous ? previous->voiceID() : QStringLiteral("none")},
         {QStringLiteral("tts.previous_voice_provider"), previous ? previous->provider() : QStringLiteral("none")},
         {QStringLiteral("tts.voice_id"), voice->voiceID()},
         {QStringLiteral("tts.voice_provider"), voice->provider()},
         {QStringLiteral("tts.voice_tier"),
          voice->isPremium() ? QStringLiteral("premium") : QStringLiteral("standard")},
         {QStringLiteral("tts.in_flight"), inFlight},
         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(m_synthesisMode)}});
    if (!inFlight)
        return;
    if (a && b && a == b) {
        if (a->setVoice(voice))
            return;
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (a) {
        captureOffsetFrom(a);
        a->stop();
        restartAtCurrentOffset();
    } else if (b) {
        restartAtCurrentOffset();
    }
}

void AudioService::setVoice(VoiceRef voice, SynthesisMode mode)
{
    if (!voice)
        return;
    const VoiceRef previous = m_currentVoice;
    const SynthesisMode old = m_synthesisMode;
    AudioSynthesisEngine* a = engineFor(old, previous);
    const bool sameVoice = previous && previous->voiceID() == voice->voiceID();
    const bool sameMode = mode == old;
    if (sameVoice && sameMode)
        return;
    const bool inFlight = isInFlight();
    if (inFlight && a)
        captureOffsetFrom(a);
    if (!sameVoice) {
        m_currentVoice = voice;
        m_propertyChanges.send(QStringLiteral("currentVoice"));
        m_voiceIdSubject.send(voice->voiceID());
        if (m_deps.downloadLocalVoiceFiles)
            m_deps.downloadLocalVoiceFiles(voice);
        routingScope().emit(
            {QStringLiteral("tts.voice.changed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
             TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
            {{QStringLiteral("tts.previous_voice_id"), previous ? previous->voiceID() : QStringLiteral("none")},
             {QStringLiteral("tts.previous_voice_provider"), previous ? previous->provider() : QStringLiteral("none")},
             {QStringLiteral("tts.voice_id"), voice->voiceID()},
             {QStringLiteral("tts.voice_provider"), voice->provider()},
             {QStringLiteral("tts.voice_tier"),
              voice->isPremium() ? QStringLiteral("premium") : QStringLiteral("standard")},
             {QStringLiteral("tts.in_flight"), inFlight},
             {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)}});
    }
    if (!sameMode) {
        m_suppressSynthesisModeChangeHandling = true;
        setSynthesisModeInternal(mode);
        routingScope().emit({QStringLiteral("tts.mode.changed"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                             TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                            {{QStringLiteral("tts.previous_mode"), synthesisModeTelemetryName(old)},
                             {QStringLiteral("tts.mode"), synthesisModeTelemetryName(mode)},
                             {QStringLiteral("tts.in_flight"), inFlight},
                             {QStringLiteral("tts.voice_id"), voice->voiceID()},
                             {QStringLiteral("tts.voice_provider"), voice->provider()}});
        m_suppressSynthesisModeChangeHandling = false;
    }
    m_chunkAudioCache.clear();
    cancelAllPrefetches();
    ++m_playbackGeneration;
    updateRoutingState();
    if (inFlight) {
        if (a)
            a->stop();
        restartAtCurrentOffset();
    }
}

QString AudioService::engineTelemetryName(const AudioSynthesisEngine* engine) const
{
    if (engine == m_deps.requestEngine.get())
        return QStringLiteral("network_request");
    if (engine == m_deps.streamEngine.get())
        return QStringLiteral("network_stream");
    if (engine == m_deps.localEngine.get())
        return QStringLiteral("local_inference");
    if (engine == m_deps.systemVoiceEngine.get())
        return QStringLiteral("system");
    return QStringLiteral("unknown");
}

// ---------------------------------------------------------------- starting playback

void AudioService::play(const QString& givenText, std::optional<TTSPlaybackTelemetryContext> telemetryContext)
{
    if (!m_currentVoice) {
        const qint64 givenCount = graphemeCount(givenText);
        if (m_log.isEnabled(fdn::LogLevel::error))
            m_log.error(
                QStringLiteral("[TTS.Service] play() ignored - no current voice set (text=%1 chars)").arg(givenCount));
        makePlaybackScope(telemetryContext)
            .emit({QStringLiteral("tts.failed"), TelemetrySeverity::error, TelemetryRoute::cloudSignal,
                   TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                  {{QStringLiteral("tts.failure_reason"), QStringLiteral("no_current_voice")},
                   {QStringLiteral("tts.text_length"), givenCount}});
        return;
    }
    // The reading before this one ends with all it said it had.
    completeTextChunksNow();
    speech::setTtsLogReferenceTime(fdn::defaultClock().continuousNow());

    // One pass over the characters counts what was given and what is kept.
    qint64 uncutCount = 0;
    qint64 keptCount = 0;
    const QString text = capText(givenText, textLengthCap, uncutCount, keptCount);
    const bool truncated = uncutCount > textLengthCap;
    debug([&]() -> QString {
        return QStringLiteral("play() called - voice=%1 text=%2 chars").arg(m_currentVoice->voiceID()).arg(uncutCount);
    });

    const bool sameText = m_currentFullText && *m_currentFullText == text;
    if (sameText) {
        AudioPlayerEngine* player = asPlayer(engineInUse());
        if (player && player->currentVoice() && player->currentVoice()->voiceID() == m_currentVoice->voiceID()
            && m_currentChunkIndex < m_textChunks.size()
            && player->baseOffset() == m_textChunks.at(m_currentChunkIndex).globalStartOffset
            && !m_chunkAudioCache.contains(m_currentChunkIndex) && player->streamFinishedForChunk()
            && !player->segments().isEmpty())
            storeChunkAudio({player->segments(), player->speechMarks(), player->segmentStartTimes()},
                            m_currentChunkIndex);
    }
    if (isInFlight()) {
        m_pendingTerminalCancellationSource = QStringLiteral("new_playback");
        recordPlaybackCancellation(QStringLiteral("new_playback"));
    }
    if (!sameText) {
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
        m_enginesFailedThisPlayback.clear();
        if (m_fallbackOverride)
            clearFallbackOverride(false, FallbackNotice::userReset());
    }
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->stop();
    cancelAllPrefetches();
    ++m_playbackGeneration;
    m_currentPlaybackTelemetryContext = telemetryContext;
    assign(m_currentTextPlaybackSessionId,
           telemetryContext ? std::optional<QUuid>(telemetryContext->sessionId) : std::nullopt,
           "currentTextPlaybackSessionId");
    m_pendingTerminalCancellationSource.reset();
    m_terminalPlaybackEventRecorded = false;
    assign(m_currentFullText, std::optional<QString>(text), "currentFullText");
    assign(m_currentSpokenOffset, qint64(0), "currentSpokenOffset");
    assign(m_playbackTime, 0.0, "playbackTime");
    m_playbackStartedAt = fdn::defaultClock().continuousNow();
    m_sawFirstAudioForCurrentPlayback = false;
    m_currentPlaybackWasTruncated = truncated;
    m_pendingLatencyMeasurement = true;

    prepareWordList(text);

    const bool replay = sameText && !m_chunkAudioCache.empty();
    if (replay) {
        debug([&]() -> QString {
            return QStringLiteral("replaying from cache (%1 cached chunks)").arg(m_chunkAudioCache.size());
        });
    } else {
        m_chunkAudioCache.clear();
        m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
        AudioSynthesisEngine* engine = engineInUse();
        const qint64 size = chunkSizeFor(engine);
        if (engine && engine == m_deps.localEngine.get())
            setTextChunks(m_deps.chunker->chunkBySentences(text, size));
        else
            setTextChunks(firstTextChunks(text, size));
        debug([&]() -> QString {
            QStringList described;
            for (qsizetype i = 0; i < std::min<qsizetype>(5, m_textChunks.size()); ++i)
                described.append(chunkDescription(m_textChunks.at(i)));
            QString line = (m_textChunksPending ? QStringLiteral("chunked text, first %1 chunks: ")
                                                : QStringLiteral("chunked text into %1 chunks: "))
                               .arg(m_textChunks.size())
                + described.join(QLatin1Char(' '));
            if (m_textChunks.size() >= 6)
                line += QStringLiteral(" \u2026");
            return line;
        });
    }
    if (m_textChunks.isEmpty()) {
        debug([]() -> QString { return QStringLiteral("no speakable chunks - ignoring play()"); });
        resetPlaybackState(false);
        return;
    }

    TelemetryAttributes started = playbackTelemetryAttributes(
        m_currentVoice,
        {{QStringLiteral("tts.text_length"), keptCount},
         {QStringLiteral("tts.rate"), double(m_currentRate)},
         {QStringLiteral("tts.truncated"), truncated},
         {QStringLiteral("tts.chunk_count"), qint64(m_textChunks.size())}});
    // Said once the number of chunks is known: behind the first sound for a long text.
    if (m_textChunksPending)
        m_pendingStartedEvent.emplace(std::move(started), telemetryContext);
    else
        emitPlaybackStarted(std::move(started), telemetryContext);

    assign(m_currentChunkIndex, qint64(0), "currentChunkIndex");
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

qint64 AudioService::chunkAudioCacheBytes() const
{
    qint64 total = 0;
    for (const auto& [index, audio] : m_chunkAudioCache)
        total += audio.totalBytes();
    return total;
}

void AudioService::storeChunkAudio(const AudioPlayerEngine::ChunkAudioCache& audio, qint64 index)
{
    m_chunkAudioCache[index] = audio;
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    qint64 size = chunkAudioCacheBytes();
    if (size <= m_deps.cacheLimitBytes)
        return;
    std::vector<qint64> candidates;
    for (const auto& [key, entry] : m_chunkAudioCache)
        if (key != index && key != m_currentChunkIndex)
            candidates.push_back(key);
    const qint64 current = m_currentChunkIndex;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [current](qint64 a, qint64 b) { return std::llabs(a - current) > std::llabs(b - current); });
    int evicted = 0;
    for (qint64 key : candidates) {
        if (size <= m_deps.cacheLimitBytes)
            break;
        size -= m_chunkAudioCache.at(key).totalBytes();
        m_chunkAudioCache.erase(key);
        ++evicted;
    }
    if (evicted > 0)
        debug([&]() -> QString {
            return QStringLiteral("audio cache over %1MB - evicted %2 chunks, %3 retained")
                .arg(m_deps.cacheLimitBytes / (1024 * 1024))
                .arg(evicted)
                .arg(m_chunkAudioCache.size());
        });
}

void AudioService::storeEngineAudioIfComplete(AudioPlayerEngine* player, qint64 index)
{
    if (player && player->streamFinishedForChunk() && !player->segments().isEmpty())
        storeChunkAudio({player->segments(), player->speechMarks(), player->segmentStartTimes()}, index);
}

// ---------------------------------------------------------------- chunks of a new reading

QList<TextChunk> AudioService::firstTextChunks(const QString& text, qint64 maxChunkSize)
{
    m_chunkingTask.cancel();
    m_textChunksPending = false;
    m_pendingStartedEvent.reset();
    // The chunk read now and the two prefetched behind it.
    bool whole = true;
    std::optional<QList<TextChunk>> first = m_deps.chunker->leadingChunks(text, maxChunkSize, firstChunkSize, 3, whole);
    if (!first)
        return m_deps.chunker->chunkText(text, maxChunkSize, firstChunkSize, false);
    if (whole)
        return std::move(*first);
    m_textChunksPending = true;
    m_pendingChunkSize = maxChunkSize;
    std::weak_ptr<AudioService> weak = weak_from_this();
    std::shared_ptr<TextChunking> chunker = m_deps.chunker;
    std::shared_ptr<fdn::Executor> background = m_deps.wordTableExecutor;
    const qint64 generation = m_playbackGeneration;
    auto body = [weak, chunker, background, text, maxChunkSize,
                 generation](std::stop_token token) -> QCoro::Task<void> {
        std::shared_ptr<fdn::Executor> home = fdn::Executor::currentShared();
        if (background)
            co_await fdn::resumeOn(*background);
        QList<TextChunk> chunks = chunker->chunkText(text, maxChunkSize, firstChunkSize, false);
        if (token.stop_requested())
            co_return;
        if (background && home)
            co_await fdn::resumeOn(*home);
        auto self = weak.lock();
        if (!self || token.stop_requested() || !self->m_textChunksPending || self->m_playbackGeneration != generation
            || self->m_currentFullText != std::optional<QString>(text))
            co_return;
        self->completeTextChunks(std::move(chunks));
    };
    m_chunkingTask = fdn::spawn(std::move(body));
    return std::move(*first);
}

void AudioService::completeTextChunks(QList<TextChunk> chunks)
{
    m_chunkingTask.cancel();
    m_textChunksPending = false;
    // The first chunks are the same in both lists: what is read and cached stays valid.
    setTextChunks(std::move(chunks));
    debug([&]() -> QString { return QStringLiteral("chunked the rest: %1 chunks").arg(m_textChunks.size()); });
    if (auto event = std::exchange(m_pendingStartedEvent, std::nullopt)) {
        event->first[QStringLiteral("tts.chunk_count")] = qint64(m_textChunks.size());
        emitPlaybackStarted(std::move(event->first), event->second);
    }
}

void AudioService::completeTextChunksNow()
{
    if (!m_textChunksPending || !m_currentFullText)
        return;
    completeTextChunks(m_deps.chunker->chunkText(*m_currentFullText, m_pendingChunkSize, firstChunkSize, false));
}

void AudioService::emitPlaybackStarted(TelemetryAttributes attributes,
                                       const std::optional<TTSPlaybackTelemetryContext>& context)
{
    makePlaybackScope(context).emit({QStringLiteral("tts.started"), TelemetrySeverity::info,
                                     TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                     TelemetryCardinality::medium},
                                    attributes);
    recordResourceSample(QStringLiteral("tts_playback"), QStringLiteral("started"), std::move(attributes),
                         context ? std::optional<QUuid>(context->sessionId) : std::nullopt);
}

// ---------------------------------------------------------------- chunk loading and prefetch

SynthesisContext AudioService::synthesisContextForChunk(qint64 index) const
{
    SynthesisContext context;
    if (index + 1 < m_textChunks.size())
        context.forward = GenerationContext::text(m_textChunks.at(index + 1).text);
    return context;
}

void AudioService::silenceOrphanedEngines(AudioSynthesisEngine* startingInstead)
{
    for (AudioSynthesisEngine* engine :
         {m_deps.systemVoiceEngine.get(), static_cast<AudioSynthesisEngine*>(m_deps.requestEngine.get()),
          static_cast<AudioSynthesisEngine*>(m_deps.streamEngine.get()),
          static_cast<AudioSynthesisEngine*>(m_deps.localEngine.get())}) {
        if (!engine || engine == startingInstead || engine->engineState() == EngineState::idle)
            continue;
        if (m_log.isEnabled(fdn::LogLevel::error)) {
            QString name = fdn::demangled(typeid(*engine).name());
            const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
            if (colon >= 0)
                name = name.mid(colon + 2);
            m_log.error(QStringLiteral("[TTS.Service] orphaned %1 was still %2 - stopping it before playback starts")
                            .arg(name, engineStateName(engine->engineState())));
        }
        engine->stop();
    }
}

void AudioService::installCachedAudio(AudioPlayerEngine& player, const TextChunk& chunk, const VoiceRef& voice,
                                      const AudioPlayerEngine::ChunkAudioCache& audio)
{
    const float rate = m_currentRate;
    player.stop();
    player.setBaseOffset(chunk.globalStartOffset);
    player.setCurrentVoice(voice);
    player.setCurrentRate(rate);
    player.setSegments(audio.segments);
    player.setSegmentStartTimes(audio.segmentStartTimes);
    player.setSpeechMarks(audio.speechMarks);
    player.setStreamFinishedForChunk(true);
}

void AudioService::loadChunk(qint64 index, std::optional<qint64> seekTo)
{
    if (index < 0 || index >= m_textChunks.size()) {
        resetPlaybackState(false);
        return;
    }
    const TextChunk chunk = m_textChunks.at(index);
    if (!m_currentVoice)
        return;
    AudioSynthesisEngine* engine = engineInUse();
    silenceOrphanedEngines(engine);
    if (!engine)
        return;
    if (AudioPlayerEngine* player = asPlayer(engine)) {
        const auto cached = m_chunkAudioCache.find(index);
        if (cached != m_chunkAudioCache.end()) {
            const AudioPlayerEngine::ChunkAudioCache audio = cached->second;
            debug([&]() -> QString {
                return QStringLiteral("loadChunk(%1) - CACHE HIT (%2 segs, %3s)")
                    .arg(index)
                    .arg(audio.segments.size())
                    .arg(QString::asprintf("%.1f", audio.totalDuration()));
            });
            installCachedAudio(*player, chunk, m_currentVoice, audio);
            if (seekTo)
                player->setPendingSeekOffset(std::nullopt);
            player->setEngineState(EngineState::playing);
            player->startPlayingSegment(0);
            if (seekTo)
                player->seekInChunkToCharacterOffset(*seekTo);
            return;
        }
        debug([&]() -> QString {
            return QStringLiteral("loadChunk(%1) - CACHE MISS, requesting %2ch from network")
                .arg(index)
                .arg(graphemeCount(chunk.text));
        });
        const SynthesisContext context = synthesisContextForChunk(index);
        const float rate = m_currentRate;
        player->stop();
        player->setBaseOffset(chunk.globalStartOffset);
        player->setCurrentVoice(m_currentVoice);
        player->setCurrentRate(rate);
        player->setEngineState(EngineState::buffering);
        std::optional<qint64> offset;
        if (seekTo && chunk.globalStartOffset < *seekTo)
            offset = seekTo;
        player->loadChunk(chunk.text, true, offset, context);
        return;
    }
    if (!seekTo || chunk.globalStartOffset >= *seekTo) {
        engine->speak(chunk.text, m_currentVoice, m_currentRate, chunk.globalStartOffset);
        return;
    }
    const qint64 skip = std::min<qint64>(*seekTo - chunk.globalStartOffset, chunk.text.size());
    const QString rest = chunk.text.mid(skip);
    if (rest.isEmpty()) {
        resetPlaybackState(false);
        return;
    }
    engine->speak(rest, m_currentVoice, m_currentRate, *seekTo);
}

void AudioService::prefetchChunks(qint64 index)
{
    const qint64 generation = m_playbackGeneration;
    for (qint64 next : {index + 1, index + 2}) {
        if (next >= m_textChunks.size() || m_chunkAudioCache.contains(next) || m_prefetchTasks.contains(next))
            continue;
        std::shared_ptr<AudioPlayerEngine> engine = sharedPlayer(engineInUse());
        if (!engine || !m_currentVoice)
            return;
        const TextChunk chunk = m_textChunks.at(next);
        debug([&]() -> QString {
            return QStringLiteral("prefetch chunk[%1] started (%2ch)").arg(next).arg(graphemeCount(chunk.text));
        });
        std::weak_ptr<AudioService> weak = weak_from_this();
        VoiceRef voice = m_currentVoice;
        auto body = [weak, chunk, engine, voice, generation](std::stop_token token) -> QCoro::Task<void> {
            return runPrefetch(weak, chunk, engine, voice, generation, std::move(token));
        };
        m_prefetchTasks[next] = fdn::spawn(std::move(body));
    }
}

QCoro::Task<void> AudioService::runPrefetch(std::weak_ptr<AudioService> weak, TextChunk chunk,
                                            std::shared_ptr<AudioPlayerEngine> engine, VoiceRef voice,
                                            qint64 generation, std::stop_token token)
{
    // The frame keeps the service only between suspensions: the service owns this task, so a
    // strong hold across an await would keep both alive forever.
    std::shared_ptr<AudioService> self = weak.lock();
    if (!self)
        co_return;
    const qint64 i = chunk.index;
    if (self->m_state != AudioState::playing && generation == self->m_playbackGeneration) {
        self->debug(
            [i]() -> QString { return QStringLiteral("prefetch chunk[%1] waiting for first chunk...").arg(i); });
        auto [stream, continuation] = fdn::makeStream<std::monostate>();
        const QUuid id = QUuid::createUuid();
        self->m_firstChunkPlayingContinuations.emplace(id, continuation);
        auto timeout = [weak, id]() {
            if (auto service = weak.lock()) {
                auto entry = service->m_firstChunkPlayingContinuations.find(id);
                if (entry != service->m_firstChunkPlayingContinuations.end()) {
                    auto waiter = entry->second;
                    service->m_firstChunkPlayingContinuations.erase(entry);
                    waiter.finish();
                }
            }
        };
        fdn::TaskHandle<void> timer = fdn::defaultClock().after(self->m_deps.firstChunkWaitTimeout, timeout);
        self.reset();
        co_await stream.next();
        timer.cancel();
        self = weak.lock();
        if (!self)
            co_return;
        self->debug([&]() -> QString {
            return QStringLiteral("prefetch chunk[%1] wait done, state=%2").arg(i).arg(audioStateName(self->m_state));
        });
    }
    const auto finish = [&self, i, &token]() {
        // Only this very task's registration is removed; a newer one for the index stays.
        auto entry = self->m_prefetchTasks.find(i);
        if (entry != self->m_prefetchTasks.end() && entry->second.stopToken() == token)
            self->m_prefetchTasks.erase(entry);
    };
    if (token.stop_requested() || generation != self->m_playbackGeneration) {
        finish();
        co_return;
    }
    self->debug([i]() -> QString { return QStringLiteral("prefetch chunk[%1] calling buildCache...").arg(i); });
    const SynthesisContext context = self->synthesisContextForChunk(i);
    std::optional<AudioPlayerEngine::ChunkAudioCache> result;
    self.reset();
    try {
        result = co_await engine->buildCache(chunk.text, voice, context);
    } catch (...) {
    }
    self = weak.lock();
    if (!self)
        co_return;
    if (!result) {
        finish();
        co_return;
    }
    if (token.stop_requested() || generation != self->m_playbackGeneration) {
        self->debug([i]() -> QString { return QStringLiteral("prefetch chunk[%1] CANCELLED or stale").arg(i); });
        finish();
        co_return;
    }
    self->debug([&]() -> QString {
        return QStringLiteral("prefetch chunk[%1] DONE (%2 segs, %3s)")
            .arg(i)
            .arg(result->segments.size())
            .arg(QString::asprintf("%.1f", result->totalDuration()));
    });
    self->storeChunkAudio(*result, i);
    if (i == self->m_currentChunkIndex && self->engineInUse() == engine.get()
        && engine->engineState() == EngineState::buffering && self->m_currentVoice
        && self->m_currentVoice->voiceID() == voice->voiceID()) {
        self->installCachedAudio(*engine, chunk, voice, *result);
        engine->setEngineState(EngineState::playing);
        engine->startPlayingSegment(0);
    }
    finish();
}

void AudioService::cancelAllPrefetches()
{
    if (!m_prefetchTasks.empty()) {
        debug([&]() -> QString {
            QStringList indices;
            for (const auto& [index, task] : m_prefetchTasks)
                indices.append(QString::number(index));
            return QStringLiteral("cancelling %1 prefetch tasks: [%2]")
                .arg(m_prefetchTasks.size())
                .arg(indices.join(QStringLiteral(", ")));
        });
    }
    for (auto& [index, task] : m_prefetchTasks)
        task.cancel();
    m_prefetchTasks.clear();
}

QList<qint64> AudioService::prefetchingChunks() const
{
    QList<qint64> indices;
    for (const auto& [index, task] : m_prefetchTasks)
        indices.append(index);
    return indices;
}

void AudioService::resumeFirstChunkWaiters()
{
    auto waiters = std::exchange(m_firstChunkPlayingContinuations, {});
    for (auto& [id, waiter] : waiters)
        waiter.finish();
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
        m_sawFirstAudioForCurrentPlayback = true;
        debug([offset]() -> QString {
            return QStringLiteral("\u2726 FIRST AUDIO - speech started at offset %1").arg(offset);
        });
        if (m_deps.latencyTracker)
            m_deps.latencyTracker->complete();
        recordFirstAudio();
    }
    assign(m_currentSpokenOffset, offset, "currentSpokenOffset");
    m_spokenCharacterOffsetSubject.send(offset);
    updateWordIndex(offset);
}

void AudioService::updateWordIndex(qint64 offset)
{
    if (m_wordRanges.isEmpty()) {
        assign(m_pendingWordOffset, std::optional<qint64>(offset), "pendingWordOffset");
        return;
    }
    qint64 low = 0;
    qint64 high = m_wordRanges.size() - 1;
    std::optional<qint64> found;
    while (low <= high) {
        const qint64 mid = (low + high) / 2;
        if (offset < m_wordRanges.at(mid).location) {
            high = mid - 1;
        } else {
            found = mid;
            low = mid + 1;
        }
    }
    if (!found)
        return;
    if (m_currentWordIndex != found) {
        assign(m_currentWordIndex, found, "currentWordIndex");
        m_wordIndexSubject.send(*found);
    }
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
        resumeFirstChunkWaiters();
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
    if (next < m_textChunks.size()) {
        assign(m_currentChunkIndex, next, "currentChunkIndex");
        applyPendingCloudRestoreIfNeeded(true);
        loadChunk(next, std::nullopt);
        prefetchChunks(next);
        return;
    }
    recordPlaybackCompletion();
    resetPlaybackState(true);
}

void AudioService::engineDidCancel(AudioSynthesisEngine& engine)
{
    if (!isActiveEngine(engine))
        return;
    completeTextChunksNow();
    m_cancellationSubject.send(std::monostate{});
    recordPlaybackCancellation(m_pendingTerminalCancellationSource.value_or(QStringLiteral("engine_cancelled")));
    resetPlaybackState(false);
}

void AudioService::engineDidFailWithError(AudioSynthesisEngine& engine, std::exception_ptr error)
{
    if (!isActiveEngine(engine))
        return;
    completeTextChunksNow();
    if (m_terminalPlaybackEventRecorded)
        return;
    if (attemptAutoFallback(engine, error))
        return;
    m_terminalPlaybackEventRecorded = true;
    if (!isCancellation(error))
        m_playbackFailedSubject.send(std::monostate{});
    if (m_currentVoice)
        recordEngineFailure(error);
    resetPlaybackState(false);
}

void AudioService::resetPlaybackState(bool preservingPosition)
{
    if (!preservingPosition) {
        assign(m_currentSpokenOffset, qint64(0), "currentSpokenOffset");
        assign(m_currentWordIndex, std::optional<qint64>(), "currentWordIndex");
        assign(m_currentWords, QStringList(), "currentWords");
        assign(m_wordRanges, QList<WordRange>(), "wordRanges");
        assign(m_playbackTime, 0.0, "playbackTime");
        m_preprocessTask.cancel();
        assign(m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
    }
    assign(m_sentenceFirstWordIndices, QList<qint64>(), "sentenceFirstWordIndices");
    assign(m_currentChunkIndex, qint64(0), "currentChunkIndex");
    m_chunkingTask.cancel();
    m_textChunksPending = false;
    m_pendingStartedEvent.reset();
    cancelAllPrefetches();
    resumeFirstChunkWaiters();
    m_pendingLatencyMeasurement = false;
    m_playbackStartedAt.reset();
    m_currentPlaybackTelemetryContext.reset();
    m_pendingTerminalCancellationSource.reset();
    m_sawFirstAudioForCurrentPlayback = false;
    m_currentPlaybackWasTruncated = false;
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

void AudioService::setRate(float rate)
{
    if (rate == m_currentRate)
        return;
    assign(m_currentRate, rate, "currentRate");
    m_speedSubject.send(rate);
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->setRate(rate);
}

void AudioService::invalidateTimer()
{
    m_timer.cancel();
}

void AudioService::startPlaybackTimer()
{
    invalidateTimer();
    AudioSynthesisEngine* engine = engineInUse();
    const bool systemVoice = engine && engine == m_deps.systemVoiceEngine.get();
    const fdn::Duration interval = systemVoice ? fdn::Duration(std::chrono::seconds(1))
                                               : fdn::Duration(std::chrono::milliseconds(250));
    std::weak_ptr<AudioService> weak = weak_from_this();
    auto body = [weak, interval, systemVoice](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await fdn::defaultClock().sleep(interval, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            auto self = weak.lock();
            if (!self)
                co_return;
            self->tickPlaybackClock(systemVoice);
        }
    };
    m_timer = fdn::spawn(std::move(body));
}

void AudioService::tickPlaybackClock(bool systemVoice)
{
    if (systemVoice) {
        m_playbackTime += 1.0;
        m_propertyChanges.send(QStringLiteral("playbackTime"));
        return;
    }
    assign(m_playbackTime, currentPlaybackTime(), "playbackTime");
}

void AudioService::setTextChunks(QList<TextChunk> chunks)
{
    m_textChunks = std::move(chunks);
    m_chunkCharacterCounts.assign(std::size_t(m_textChunks.size()), -1);
    m_propertyChanges.send(QStringLiteral("textChunks"));
}

qint64 AudioService::chunkCharacterCount(qint64 index) const
{
    qint64& count = m_chunkCharacterCounts.at(std::size_t(index));
    if (count < 0)
        count = graphemeCount(m_textChunks.at(index).text);
    return count;
}

std::optional<double> AudioService::measuredSecondsPerCharacter() const
{
    double totalDuration = 0;
    qint64 totalCharacters = 0;
    for (const auto& [key, audio] : m_chunkAudioCache) {
        if (key < 0 || key >= m_textChunks.size())
            continue;
        totalDuration += audio.totalDuration();
        totalCharacters += chunkCharacterCount(key);
    }
    if (totalCharacters < 1)
        return std::nullopt;
    return totalDuration / double(totalCharacters);
}

double AudioService::estimatedDuration(qint64 index, const std::optional<double>& secondsPerCharacter) const
{
    if (index < 0 || index >= m_textChunks.size())
        return 0;
    const qint64 n = chunkCharacterCount(index);
    if (n < 1)
        return 0;
    return secondsPerCharacter ? double(n) * *secondsPerCharacter : double(n) / speakingPace;
}

double AudioService::estimatedDurationOfChunk(qint64 index) const
{
    return estimatedDuration(index, measuredSecondsPerCharacter());
}

double AudioService::currentPlaybackTime() const
{
    AudioSynthesisEngine* engine = engineInUse();
    if (!engine)
        return m_playbackTime;
    double seconds = 0;
    if (AudioPlayerEngine* player = asPlayer(engine)) {
        // The pace is the same for every uncached chunk: measured once per reading of the clock.
        const std::optional<double> pace = measuredSecondsPerCharacter();
        for (qint64 i = 0; i < m_currentChunkIndex; ++i) {
            const auto cached = m_chunkAudioCache.find(i);
            seconds += cached != m_chunkAudioCache.end() ? cached->second.totalDuration() : estimatedDuration(i, pace);
        }
        seconds += player->currentChunkTime();
    } else {
        seconds = double(m_currentSpokenOffset) / speakingPace;
    }
    if (m_currentRate > 0)
        seconds /= double(m_currentRate);
    return seconds;
}

// ---------------------------------------------------------------- words, sentences and seeking

void AudioService::prepareWordList(const QString& text)
{
    assign(m_currentWords, QStringList(), "currentWords");
    assign(m_wordRanges, QList<WordRange>(), "wordRanges");
    assign(m_currentWordIndex, std::optional<qint64>(), "currentWordIndex");
    assign(m_sentenceFirstWordIndices, QList<qint64>(), "sentenceFirstWordIndices");
    assign(m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
    m_preprocessTask.cancel();
    std::weak_ptr<AudioService> weak = weak_from_this();
    std::shared_ptr<TextChunking> chunker = m_deps.chunker;
    std::shared_ptr<fdn::Executor> background = m_deps.wordTableExecutor;
    auto body = [weak, chunker, background, text](std::stop_token token) -> QCoro::Task<void> {
        std::shared_ptr<fdn::Executor> home = fdn::Executor::currentShared();
        if (background)
            co_await fdn::resumeOn(*background);
        auto [words, ranges] = chunker->tokenizeWords(text);
        const QList<SentenceBoundary> boundaries = chunker->sentenceBoundaries(text);
        const QList<qint64> firstWords = chunker->sentenceFirstWordIndices(boundaries, ranges);
        if (token.stop_requested())
            co_return;
        if (background && home)
            co_await fdn::resumeOn(*home);
        auto self = weak.lock();
        if (!self || token.stop_requested() || !self->m_currentFullText || *self->m_currentFullText != text)
            co_return;
        self->assign(self->m_currentWords, words, "currentWords");
        self->assign(self->m_wordRanges, ranges, "wordRanges");
        self->assign(self->m_sentenceFirstWordIndices, firstWords, "sentenceFirstWordIndices");
        if (const std::optional<qint64> pending = self->m_pendingWordOffset) {
            self->assign(self->m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
            self->updateWordIndex(*pending);
        }
    };
    m_preprocessTask = fdn::spawn(std::move(body));
}

std::optional<qint64> AudioService::nextSentenceStart() const
{
    const QList<qint64>& starts = m_sentenceFirstWordIndices;
    if (starts.isEmpty())
        return std::nullopt;
    const qint64 w = m_currentWordIndex.value_or(0);
    qint64 low = 0;
    qint64 high = starts.size() - 1;
    std::optional<qint64> i;
    while (low <= high) {
        const qint64 mid = (low + high) / 2;
        if (starts.at(mid) <= w) {
            i = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    const qint64 j = i ? *i + 1 : 1;
    if (j >= starts.size())
        return std::nullopt;
    return starts.at(j);
}

std::optional<qint64> AudioService::previousSentenceStart() const
{
    const QList<qint64>& starts = m_sentenceFirstWordIndices;
    if (starts.isEmpty())
        return std::nullopt;
    const qint64 w = m_currentWordIndex.value_or(0);
    qint64 low = 0;
    qint64 high = starts.size() - 1;
    qint64 i = 0;
    while (low <= high) {
        const qint64 mid = (low + high) / 2;
        if (starts.at(mid) <= w) {
            i = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    if (w - starts.at(i) <= 2)
        return i == 0 ? 0 : starts.at(i - 1);
    return starts.at(i);
}

void AudioService::skipToNextSentence()
{
    if (m_wordRanges.isEmpty())
        return;
    const std::optional<qint64> next = nextSentenceStart();
    if (!next || *next < 0 || *next >= m_wordRanges.size())
        return;
    seekToOffset(m_wordRanges.at(*next).location);
}

void AudioService::skipToPreviousSentence()
{
    if (m_wordRanges.isEmpty())
        return;
    const std::optional<qint64> previous = previousSentenceStart();
    if (previous && *previous >= 0 && *previous < m_wordRanges.size())
        seekToOffset(m_wordRanges.at(*previous).location);
    else
        seekToOffset(0);
}

void AudioService::seekToOffset(qint64 offset)
{
    completeTextChunksNow();
    if (!m_currentFullText || m_textChunks.isEmpty())
        return;
    const AudioState before = m_state;
    ++m_playbackGeneration;
    qint64 low = 0;
    qint64 high = m_textChunks.size() - 1;
    while (low < high) {
        const qint64 middle = (low + high + 1) / 2;
        if (offset < m_textChunks.at(middle).globalStartOffset)
            high = middle - 1;
        else
            low = middle;
    }
    const qint64 target = low;
    assign(m_currentSpokenOffset, offset, "currentSpokenOffset");
    if (target == m_currentChunkIndex) {
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->seek(offset);
    } else {
        AudioPlayerEngine* player = asPlayer(engineInUse());
        if (m_currentChunkIndex >= 0 && m_currentChunkIndex < m_textChunks.size() && player
            && !m_chunkAudioCache.contains(m_currentChunkIndex)
            && player->baseOffset() == m_textChunks.at(m_currentChunkIndex).globalStartOffset)
            storeEngineAudioIfComplete(player, m_currentChunkIndex);
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->stop();
        cancelAllPrefetches();
        assign(m_currentChunkIndex, target, "currentChunkIndex");
        loadChunk(target, offset);
        prefetchChunks(target);
    }
    if (before == AudioState::paused) {
        if (AudioSynthesisEngine* engine = engineInUse())
            engine->pause();
        setState(AudioState::paused);
    }
    updateWordIndex(offset);
    assign(m_playbackTime, currentPlaybackTime(), "playbackTime");
}

// ---------------------------------------------------------------- stopping and clearing

void AudioService::stop()
{
    completeTextChunksNow();
    debug([]() -> QString { return QStringLiteral("stop() called"); });
    m_pendingTerminalCancellationSource = QStringLiteral("user_stop");
    if (isInFlight())
        recordPlaybackCancellation(QStringLiteral("user_stop"));
    if (AudioSynthesisEngine* engine = engineInUse())
        engine->stop();
    cancelAllPrefetches();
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
    setTextChunks({});
    m_chunkAudioCache.clear();
    m_propertyChanges.send(QStringLiteral("chunkAudioCache"));
    debug([]() -> QString { return QStringLiteral("clearCurrentTextIfMatches: cache cleared for deleted text"); });
}

// ---------------------------------------------------------------- network transitions

void AudioService::startNetworkObservation()
{
    if (!m_deps.networkMonitor)
        return;
    std::weak_ptr<AudioService> weak = weak_from_this();
    auto body = [weak](std::stop_token token) -> QCoro::Task<void> { return observeNetwork(weak, std::move(token)); };
    m_networkObservationTask = fdn::spawn(std::move(body));
}

QCoro::Task<void> AudioService::observeNetwork(std::weak_ptr<AudioService> weak, std::stop_token token)
{
    std::shared_ptr<NetworkMonitoring> monitor;
    fdn::AsyncStream<bool> stream;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        monitor = self->m_deps.networkMonitor;
        stream = monitor->connectivityUpdates();
    }
    if (token.stop_requested())
        co_return;
    // True until the monitor has its first status: the service never waits for one.
    const bool connected = co_await monitor->isConnectedNow();
    {
        auto self = weak.lock();
        if (!self || token.stop_requested())
            co_return;
        self->assign(self->m_isNetworkConnected, connected, "isNetworkConnected");
        self->updateRoutingState();
    }
    // The task holds the service only while it handles a value, so a released service ends it.
    while (!token.stop_requested()) {
        std::optional<bool> value = co_await stream.next(token);
        if (!value)
            co_return;
        auto self = weak.lock();
        if (!self)
            co_return;
        self->onConnectivity(*value);
    }
}

void AudioService::onConnectivity(bool connected)
{
    if (connected) {
        if (m_pendingOfflineTransitionTask.isValid()) {
            m_pendingOfflineTransitionTask.cancel();
            m_pendingOfflineTransitionTask = {};
            if (m_fallbackOverride)
                applyOnlineTransition();
        } else {
            applyOnlineTransition();
        }
        return;
    }
    m_pendingOfflineTransitionTask.cancel();
    std::weak_ptr<AudioService> weak = weak_from_this();
    const fdn::Duration interval = m_deps.offlineDebounceInterval;
    auto body = [weak, interval](std::stop_token token) -> QCoro::Task<void> {
        if (weak.expired())
            co_return;
        try {
            co_await fdn::defaultClock().sleepContinuous(interval, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        auto self = weak.lock();
        if (!self || token.stop_requested())
            co_return;
        self->m_pendingOfflineTransitionTask = {};
        self->applyOfflineTransition();
    };
    m_pendingOfflineTransitionTask = fdn::spawn(std::move(body));
}

void AudioService::applyOfflineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, false, "isNetworkConnected");
    if (m_fallbackOverride == TTSRoutingReason::cloudFailureAutoFallback)
        assign(m_fallbackOverride, std::optional(TTSRoutingReason::offlineAutoFallback), "fallbackOverride");
    updateRoutingState();
    AudioSynthesisEngine* b = engineInUse();
    if (a == b)
        return;
    if (!isInFlight())
        return;
    debugUntimed(QStringLiteral("[TTS.Service] network lost - switching engine mid-playback"));
    if (a) {
        captureOffsetFrom(a);
        a->stop();
    }
    cancelAllPrefetches();
    m_chunkAudioCache.clear();
    restartAtCurrentOffset();
}

void AudioService::applyOnlineTransition()
{
    AudioSynthesisEngine* a = engineInUse();
    assign(m_isNetworkConnected, true, "isNetworkConnected");
    AudioSynthesisEngine* b = engineInUse();
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade) {
        updateRoutingState();
        return;
    }
    if (!m_fallbackOverride && a == b) {
        m_fallbackUserResetSubject.send(std::monostate{});
        updateRoutingState();
        return;
    }
    if (isInFlight()) {
        if (isSystemVoice(m_currentVoice)) {
            clearFallbackOverride(
                false, FallbackNotice::recovery(m_fallbackOverride.value_or(TTSRoutingReason::offlineAutoFallback)));
            debugUntimed(
                QStringLiteral("[TTS.Service] network restored on system voice - override cleared immediately"));
        } else if (m_state == AudioState::paused) {
            restoreCloudWhilePaused();
        } else {
            assign(m_pendingCloudRestore, true, "pendingCloudRestore");
            debugUntimed(QStringLiteral("[TTS.Service] network restored - recovery deferred to next chunk boundary"));
        }
    } else {
        assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
        updateRoutingState();
        debugUntimed(
            QStringLiteral("[TTS.Service] network restored while idle - override cleared, recovery not announced"));
    }
    updateRoutingState();
}

void AudioService::restoreCloudWhilePaused()
{
    AudioSynthesisEngine* engine = engineInUse();
    captureOffsetFrom(engine);
    assign(m_pendingCloudRestore, true, "pendingCloudRestore");
    applyPendingCloudRestoreIfNeeded(false);
    if (engine)
        engine->stop();
    restartAtCurrentOffset();
    debugUntimed(QStringLiteral("[TTS.Service] network restored while paused - swapped back to cloud in place"));
}

void AudioService::applyPendingCloudRestoreIfNeeded(bool announceRecovery)
{
    if (!m_pendingCloudRestore)
        return;
    if (m_fallbackOverride == TTSRoutingReason::localUnavailableCascade || !m_isNetworkConnected) {
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
        return;
    }
    const std::optional<TTSRoutingReason> r = m_fallbackOverride;
    for (auto entry = m_chunkAudioCache.begin(); entry != m_chunkAudioCache.end();) {
        if (entry->first >= m_currentChunkIndex)
            entry = m_chunkAudioCache.erase(entry);
        else
            ++entry;
    }
    cancelAllPrefetches();
    clearFallbackOverride(true,
                          announceRecovery ? FallbackNotice::recovery(r.value_or(TTSRoutingReason::offlineAutoFallback))
                                           : FallbackNotice::userReset());
    QString recovery = QStringLiteral("implicit_offline_to_online");
    if (r == TTSRoutingReason::offlineAutoFallback)
        recovery = QStringLiteral("offline_to_online");
    else if (r == TTSRoutingReason::cloudFailureAutoFallback)
        recovery = QStringLiteral("cloud_recovered");
    routingScope().emit({QStringLiteral("tts.auto_fallback.recovered"), TelemetrySeverity::info,
                         TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                        {{QStringLiteral("tts.recovery_reason"), recovery},
                         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(m_synthesisMode)}});
    debugUntimed(QStringLiteral("[TTS.Service] auto-fallback recovered at chunk boundary (") + recovery
                 + QLatin1Char(')'));
}

void AudioService::discardDeferredCloudRestore()
{
    if (!m_pendingCloudRestore)
        return;
    assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    m_chunkAudioCache.clear();
    cancelAllPrefetches();
    debugUntimed(
        QStringLiteral("[TTS.Service] deferred cloud restore discarded - playback ended before a chunk boundary"));
}

void AudioService::clearOverrideIfRecovered()
{
    if (!m_isNetworkConnected || !m_fallbackOverride || m_fallbackOverride == TTSRoutingReason::localUnavailableCascade)
        return;
    assign(m_fallbackOverride, std::optional<TTSRoutingReason>(), "fallbackOverride");
    assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    updateRoutingState();
    debugUntimed(QStringLiteral("[TTS.Service] fallback session ended while online - override cleared"));
}

// ---------------------------------------------------------------- automatic fallback

bool AudioService::isCancellation(const std::exception_ptr& error) const
{
    if (!error)
        return false;
    if (m_deps.isEngineCancellation && m_deps.isEngineCancellation(error))
        return true;
    return isBuiltInCancellation(error);
}

bool AudioService::isBuiltInCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const fdn::CancellationError&) {
        return true;
    } catch (const fdn::HttpError& e) {
        return e.networkError() == QNetworkReply::OperationCanceledError;
    } catch (const Tessaline::SpeechError& e) {
        return e.kind() == Tessaline::SpeechError::Kind::synthesisCancelledByUser;
    } catch (...) {
    }
    return false;
}

EngineFailureKind AudioService::classifyEngineFailure(const std::exception_ptr& error) const
{
    if (!error)
        return EngineFailureKind::other;
    if (m_deps.classifyEngineError)
        if (const std::optional<EngineFailureKind> kind = m_deps.classifyEngineError(error))
            return *kind;
    return builtInEngineFailureKind(error);
}

EngineFailureKind AudioService::builtInEngineFailureKind(const std::exception_ptr& error)
{
    if (!error)
        return EngineFailureKind::other;
    try {
        std::rethrow_exception(error);
    } catch (const fdn::HttpError& e) {
        // No HTTP response: connectivity, time-out, host and TLS failures may pass on another
        // engine; authentication and client-certificate failures are the client's.
        switch (e.networkError()) {
        case QNetworkReply::OperationCanceledError:
            return EngineFailureKind::other;
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return EngineFailureKind::rejected;
        default:
            break;
        }
        return e.kind() == fdn::HttpError::Kind::invalidRequest ? EngineFailureKind::other
                                                                : EngineFailureKind::transient;
    } catch (const fdn::TimeoutError&) {
        return EngineFailureKind::transient;
    } catch (const fdn::DecodingError&) {
        return EngineFailureKind::transient;
    } catch (const Tessaline::SpeechError& e) {
        using Kind = Tessaline::SpeechError::Kind;
        return e.kind() == Kind::synthesisCancelledByUser || e.kind() == Kind::languageNotSupported
            ? EngineFailureKind::other
            : EngineFailureKind::transient;
    } catch (const AudioPlayerEngineError&) {
        // The segment player's own failures: undecodable audio, a stream without audio.
        return EngineFailureKind::transient;
    } catch (...) {
    }
    return EngineFailureKind::other;
}

bool AudioService::attemptAutoFallback(AudioSynthesisEngine& failed, const std::exception_ptr& error)
{
    if (isCancellation(error))
        return false;
    if (isSystemVoice(m_currentVoice))
        return false;
    const EngineFailureKind kind = classifyEngineFailure(error);
    AudioSynthesisEngine* request = m_deps.requestEngine.get();
    AudioSynthesisEngine* stream = m_deps.streamEngine.get();
    AudioSynthesisEngine* local = m_deps.localEngine.get();
    std::optional<TTSRoutingReason> reason;
    if (kind == EngineFailureKind::languageUnsupported && &failed == local) {
        reason = m_isNetworkConnected ? TTSRoutingReason::localLanguageUnsupportedCloud
                                      : TTSRoutingReason::localLanguageUnsupportedSystemVoice;
        debugUntimed(QStringLiteral("[TTS.Service] on-device language unsupported \u2192 ")
                     + routingReasonName(*reason));
        m_enginesFailedThisPlayback.insert(&failed);
        assign(m_fallbackOverride, reason, "fallbackOverride");
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
        assign(m_pendingCloudRestore, false, "pendingCloudRestore");
    } else {
        const bool requestFailed = m_enginesFailedThisPlayback.contains(request);
        const bool localFailed = m_enginesFailedThisPlayback.contains(local);
        if (&failed == request || &failed == stream) {
            if (localFailed)
                reason = m_fallbackOverride == TTSRoutingReason::localLanguageUnsupportedCloud
                    ? TTSRoutingReason::localLanguageUnsupportedSystemVoice
                    : TTSRoutingReason::localUnavailableCascade;
            else if (kind == EngineFailureKind::transient)
                reason = m_isNetworkConnected ? TTSRoutingReason::cloudFailureAutoFallback
                                              : TTSRoutingReason::offlineAutoFallback;
        } else if (&failed == local && kind == EngineFailureKind::transient) {
            reason = m_isNetworkConnected && !requestFailed ? TTSRoutingReason::localFailureCloudRecovery
                                                            : TTSRoutingReason::localUnavailableCascade;
        }
        if (!reason)
            return false;
        m_enginesFailedThisPlayback.insert(&failed);
        debugUntimed(QStringLiteral("[TTS.Service] auto-fallback triggered: ") + routingReasonName(*reason)
                     + QStringLiteral(" due to ") + shortErrorTypeName(error));
        assign(m_fallbackOverride, reason, "fallbackOverride");
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(), "lastReportedSubstitutedVoiceID");
    }
    updateRoutingState();
    recordAutoFallback(*reason, error, failed);
    failed.stop();
    cancelAllPrefetches();
    m_chunkAudioCache.clear();
    restartAtCurrentOffset();
    return true;
}

void AudioService::recordAutoFallback(TTSRoutingReason reason, const std::exception_ptr& error,
                                      AudioSynthesisEngine& engine)
{
    QString to;
    switch (reason) {
    case TTSRoutingReason::userSelection:
        to = synthesisModeTelemetryName(m_synthesisMode);
        break;
    case TTSRoutingReason::localFailureCloudRecovery:
        to = QStringLiteral("network_request");
        break;
    case TTSRoutingReason::localUnavailableCascade:
    case TTSRoutingReason::localLanguageUnsupportedSystemVoice:
        to = QStringLiteral("system");
        break;
    case TTSRoutingReason::localLanguageUnsupportedCloud:
        to = m_synthesisMode == SynthesisMode::networkStream ? QStringLiteral("network_stream")
                                                             : QStringLiteral("network_request");
        break;
    case TTSRoutingReason::offlineAutoFallback:
    case TTSRoutingReason::cloudFailureAutoFallback:
        to = QStringLiteral("local_inference");
        break;
    }
    TelemetryAttributes attributes{{QStringLiteral("tts.fallback_from_engine"), engineTelemetryName(&engine)},
                                   {QStringLiteral("tts.fallback_to_engine"), to},
                                   {QStringLiteral("tts.fallback_reason"), fallbackReasonValue(reason)},
                                   {QStringLiteral("error.type"), shortErrorTypeName(error)}};
    if (m_currentVoice) {
        attributes[QStringLiteral("tts.voice_id")] = m_currentVoice->voiceID();
        attributes[QStringLiteral("tts.voice_provider")] = m_currentVoice->provider();
    }
    const bool cascaded = reason == TTSRoutingReason::localUnavailableCascade
        || reason == TTSRoutingReason::localLanguageUnsupportedSystemVoice;
    routingScope().emit(
        {cascaded ? QStringLiteral("tts.auto_fallback.cascaded") : QStringLiteral("tts.auto_fallback.triggered"),
         cascaded ? TelemetrySeverity::error : TelemetrySeverity::warning, TelemetryRoute::cloudSignal,
         TelemetryPrivacyClass::operational, cascaded ? TelemetryCardinality::low : TelemetryCardinality::medium},
        attributes);
}

void AudioService::handleLocalVoiceFallback(const LocalInferenceVoiceFallbackEvent& event)
{
    const TelemetryAttributes attributes{{QStringLiteral("tts.requested_voice_id"), event.requestedVoiceID},
                                         {QStringLiteral("tts.requested_voice_provider"), event.requestedVoiceProvider},
                                         {QStringLiteral("tts.requested_voice_gender"), event.requestedVoiceGender},
                                         {QStringLiteral("tts.requested_ml_voice_id"), event.requestedMLVoiceID},
                                         {QStringLiteral("tts.requested_file_status"), event.requestedFileStatus},
                                         {QStringLiteral("tts.fallback_voice_id"), event.fallbackVoiceID},
                                         {QStringLiteral("tts.fallback_reason"), event.fallbackReason},
                                         {QStringLiteral("tts.mode"), synthesisModeTelemetryName(m_synthesisMode)}};
    routingScope().emit({QStringLiteral("tts.fallback"), TelemetrySeverity::warning, TelemetryRoute::cloudSignal,
                         TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                        attributes);
    recordResourceSample(QStringLiteral("tts_local_voice_fallback"), event.fallbackReason, attributes, std::nullopt);
    if (!event.fallbackVoiceID.isEmpty()) {
        assign(m_lastReportedSubstitutedVoiceID, std::optional<QString>(event.fallbackVoiceID),
               "lastReportedSubstitutedVoiceID");
        updateRoutingState();
    }
}

void AudioService::handleLocalLanguageUnsupported(const LocalInferenceLanguageUnsupportedEvent& event)
{
    const QString mode = synthesisModeTelemetryName(m_synthesisMode);
    routingScope().emit({QStringLiteral("tts.local_inference.language_unsupported"), TelemetrySeverity::error,
                         TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                        {{QStringLiteral("tts.requested_voice_id"), event.requestedVoiceID},
                         {QStringLiteral("tts.requested_voice_provider"), event.requestedVoiceProvider},
                         {QStringLiteral("tts.requested_voice_gender"), event.requestedVoiceGender},
                         {QStringLiteral("tts.resolved_ml_voice_id"), event.resolvedMLVoiceID},
                         {QStringLiteral("tts.detected_language"), event.detectedLanguage},
                         {QStringLiteral("tts.text_character_count_bucket"), event.textCharacterCountBucket},
                         {QStringLiteral("tts.failure_reason"), QStringLiteral("language_not_supported")},
                         {QStringLiteral("tts.mode"), mode}});
    if (m_deps.analytics)
        m_deps.analytics->logRawEvent(QStringLiteral("TTS Local Language Unsupported"),
                                      {{QStringLiteral("requested_voice_id"), event.requestedVoiceID},
                                       {QStringLiteral("requested_voice_provider"), event.requestedVoiceProvider},
                                       {QStringLiteral("requested_voice_gender"), event.requestedVoiceGender},
                                       {QStringLiteral("resolved_ml_voice_id"), event.resolvedMLVoiceID},
                                       {QStringLiteral("detected_language"), event.detectedLanguage},
                                       {QStringLiteral("text_character_count_bucket"), event.textCharacterCountBucket},
                                       {QStringLiteral("failure_reason"), QStringLiteral("language_not_supported")},
                                       {QStringLiteral("mode"), mode}});
}

// ---------------------------------------------------------------- telemetry

ObservabilityScope AudioService::makePlaybackScope(const std::optional<TTSPlaybackTelemetryContext>& context) const
{
    std::optional<QUuid> session;
    if (context)
        session = context->sessionId;
    else if (m_currentPlaybackTelemetryContext)
        session = m_currentPlaybackTelemetryContext->sessionId;
    return m_deps.observability->makeScope(TelemetryFeatureArea::tts, session);
}

ObservabilityScope AudioService::routingScope() const
{
    return m_deps.observability->makeScope(TelemetryFeatureArea::tts);
}

TelemetryAttributes AudioService::playbackTelemetryAttributes(const VoiceRef& voice,
                                                              const TelemetryAttributes& extra) const
{
    TelemetryAttributes attributes{{QStringLiteral("tts.mode"), synthesisModeTelemetryName(m_synthesisMode)},
                                   {QStringLiteral("tts.first_audio_seen"), m_sawFirstAudioForCurrentPlayback},
                                   {QStringLiteral("tts.truncated"), m_currentPlaybackWasTruncated}};
    if (voice) {
        attributes[QStringLiteral("tts.voice_id")] = voice->voiceID();
        attributes[QStringLiteral("tts.voice_provider")] = voice->provider();
        attributes[QStringLiteral("tts.voice_tier")] = voice->isPremium() ? QStringLiteral("premium")
                                                                          : QStringLiteral("standard");
    }
    if (const auto& context = m_currentPlaybackTelemetryContext) {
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

void AudioService::emitPlaybackEvent(const char* name, TelemetrySeverity severity, const char* phase,
                                     const TelemetryAttributes& specific,
                                     const std::optional<TTSPlaybackTelemetryContext>& context)
{
    const TelemetryAttributes attributes = playbackTelemetryAttributes(m_currentVoice, specific);
    makePlaybackScope(context).emit({QString::fromLatin1(name), severity, TelemetryRoute::cloudSignal,
                                     TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
                                    attributes);
    std::optional<QUuid> session;
    if (m_currentPlaybackTelemetryContext)
        session = m_currentPlaybackTelemetryContext->sessionId;
    recordResourceSample(QStringLiteral("tts_playback"), QString::fromLatin1(phase), attributes, session);
}

qint64 AudioService::durationMs() const
{
    return qint64(std::round(m_playbackTime * 1000.0));
}

QString AudioService::percentConsumedBucket() const
{
    if (!m_currentFullText || m_currentFullText->isEmpty())
        return QStringLiteral("0");
    const double r = double(m_currentSpokenOffset) / double(m_currentFullText->size());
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

void AudioService::recordPlaybackCompletion()
{
    if (!m_currentVoice || m_terminalPlaybackEventRecorded)
        return;
    m_terminalPlaybackEventRecorded = true;
    emitPlaybackEvent("tts.completed", TelemetrySeverity::info, "completed",
                      {{QStringLiteral("duration_ms"), durationMs()},
                       {QStringLiteral("tts.percent_consumed_bucket"), percentConsumedBucket()}});
}

void AudioService::recordPlaybackCancellation(const QString& source)
{
    if (!m_currentVoice || m_terminalPlaybackEventRecorded)
        return;
    m_terminalPlaybackEventRecorded = true;
    emitPlaybackEvent("tts.cancelled", TelemetrySeverity::info, "cancelled",
                      {{QStringLiteral("tts.cancel_source"), source},
                       {QStringLiteral("duration_ms"), durationMs()},
                       {QStringLiteral("tts.percent_consumed_bucket"), percentConsumedBucket()}});
}

void AudioService::recordFirstAudio()
{
    if (!m_currentVoice || !m_playbackStartedAt)
        return;
    const double latencyMs =
        std::chrono::duration<double, std::milli>(fdn::defaultClock().continuousNow() - *m_playbackStartedAt).count();
    emitPlaybackEvent(
        "tts.first_audio", TelemetrySeverity::info, "first_audio",
        {{QStringLiteral("tts.latency_ms"), latencyMs}, {QStringLiteral("tts.chunk_index"), m_currentChunkIndex}});
}

void AudioService::recordEngineFailure(const std::exception_ptr& error)
{
    emitPlaybackEvent("tts.failed", TelemetrySeverity::error, "failed",
                      {{QStringLiteral("tts.failure_stage"), QStringLiteral("engine_playback")},
                       {QStringLiteral("error.type"), shortErrorTypeName(error)},
                       {QStringLiteral("duration_ms"), durationMs()},
                       {QStringLiteral("tts.percent_consumed_bucket"), percentConsumedBucket()}});
}

void AudioService::recordResourceSample(const QString& operation, const QString& phase, TelemetryAttributes attributes,
                                        std::optional<QUuid> sessionId)
{
    if (!m_deps.resourceSampler || !m_deps.resourceSampleExecutor || !m_deps.observability)
        return;
    std::shared_ptr<ProcessResourceSampling> sampler = m_deps.resourceSampler;
    std::shared_ptr<AppObservability> observability = m_deps.observability;
    m_deps.resourceSampleExecutor->post([sampler, observability, operation, phase, attributes, sessionId] {
        recordResourceSampleNow(*sampler, operation, phase, TelemetryFeatureArea::tts, attributes, *observability,
                                sessionId);
    });
}

} // namespace vorela::playback
