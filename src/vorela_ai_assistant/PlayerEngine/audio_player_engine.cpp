#include "PlayerEngine/audio_player_engine.h"

#include "PlayerEngine/stream_segment_output.h"
#include "PlayerEngine/tts_log_reference.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vorela::speech {
namespace {

constexpr auto kSyncInterval = std::chrono::milliseconds(100);
// A pause this close to a segment's end counts as its end.
constexpr double kEndTolerance = 0.05;

std::mutex g_factoryMutex;
AudioPlayerEngine::SegmentOutputFactory g_defaultFactory;

QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The start of the next segment on the time line of `segments`.
double nextStartTime(const QList<AudioPlayerEngine::AudioSegment>& segments, const QList<double>& startTimes)
{
    if (segments.isEmpty() || startTimes.isEmpty())
        return 0;
    return startTimes.last() + segments.last().duration;
}

} // namespace

double AudioPlayerEngine::ChunkAudioCache::totalDuration() const
{
    if (segments.isEmpty() || segmentStartTimes.isEmpty())
        return 0;
    return segmentStartTimes.last() + segments.last().duration;
}

qint64 AudioPlayerEngine::ChunkAudioCache::totalBytes() const
{
    qint64 bytes = 0;
    for (const AudioSegment& segment : segments)
        bytes += segment.audioData.size();
    return bytes;
}

AudioPlayerEngine::AudioPlayerEngine(qint64 maxChunkSize, QObject* parent)
    : AudioPlayerEngine(maxChunkSize, fdn::defaultClock(), parent)
{
}

AudioPlayerEngine::AudioPlayerEngine(qint64 maxChunkSize, fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , maxChunkSize(maxChunkSize)
    , m_clock(clock)
{
}

AudioPlayerEngine::~AudioPlayerEngine()
{
    if (m_chunkLoadTask)
        m_chunkLoadTask->cancel();
    if (m_syncTimer)
        m_syncTimer->cancel();
    if (m_player) {
        m_player->setCallbacks({});
        m_player->stop();
    }
}

AudioPlayerEngine::SegmentStream AudioPlayerEngine::produceSegments(const QString&, VoiceRef, const SynthesisContext&)
{
    qFatal("Subclasses must override produceSegments(for:voice:context:)");
}

void AudioPlayerEngine::debug(const std::function<QString()>& message) const
{
    if (!m_log.isEnabled(fdn::LogLevel::debug))
        return;
    m_log.debug(QString(ttsLogPrefix(QStringLiteral("TTS.Engine")) + message()));
}

void AudioPlayerEngine::error(const QString& message) const
{
    if (!m_log.isEnabled(fdn::LogLevel::error))
        return;
    m_log.error(QString(ttsLogPrefix(QStringLiteral("TTS.Engine")) + message));
}

std::shared_ptr<AudioSynthesisEngineDelegate> AudioPlayerEngine::delegate() const
{
    return m_delegate.lock();
}

void AudioPlayerEngine::setDelegate(std::weak_ptr<AudioSynthesisEngineDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

EngineState AudioPlayerEngine::engineState() const
{
    return m_engineState;
}

void AudioPlayerEngine::setEngineState(EngineState state)
{
    const EngineState old = std::exchange(m_engineState, state);
    if (old == state)
        return;
    if (auto receiver = m_delegate.lock())
        receiver->engineDidChangeState(*this, state);
}

void AudioPlayerEngine::sendFailure(std::exception_ptr failure)
{
    if (auto receiver = m_delegate.lock())
        receiver->engineDidFailWithError(*this, std::move(failure));
}

void AudioPlayerEngine::setSegmentOutput(std::shared_ptr<SegmentOutput> output)
{
    m_output = std::move(output);
}

void AudioPlayerEngine::setDefaultSegmentOutputFactory(SegmentOutputFactory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_defaultFactory = std::move(factory);
}

std::shared_ptr<SegmentPlayer> AudioPlayerEngine::makePlayer(const QByteArray& audioData)
{
    if (!m_output) {
        SegmentOutputFactory factory;
        {
            std::lock_guard lock(g_factoryMutex);
            factory = g_defaultFactory;
        }
        m_output = factory ? factory() : makeSoundServerSegmentOutput();
        if (!m_output)
            throw SegmentPlayerError("the audio output could not be made");
    }
    std::shared_ptr<SegmentPlayer> player = m_output->makePlayer(audioData);
    if (!player)
        throw SegmentPlayerError("the audio output made no player");
    return player;
}

// Rate, callbacks and preparation, as every new player gets them.
void AudioPlayerEngine::attachPlayer(const std::shared_ptr<SegmentPlayer>& player)
{
    player->setRate(m_currentRate);
    QPointer<AudioPlayerEngine> weak(this);
    std::weak_ptr<SegmentPlayer> reporter = player;
    SegmentPlayer::Callbacks callbacks;
    callbacks.finished = [weak, reporter](bool successfully) {
        std::shared_ptr<SegmentPlayer> strong = reporter.lock();
        auto job = [weak, strong, successfully] {
            if (AudioPlayerEngine* self = weak.data())
                self->onPlayerFinished(strong, successfully);
        };
        fdn::mainExecutor().post(std::move(job));
    };
    callbacks.decodeError = [weak](std::exception_ptr failure) {
        auto job = [weak, failure] {
            if (AudioPlayerEngine* self = weak.data())
                self->onPlayerDecodeError(failure);
        };
        fdn::mainExecutor().post(std::move(job));
    };
    player->setCallbacks(std::move(callbacks));
    player->prepareToPlay();
}

void AudioPlayerEngine::dropPlayer()
{
    if (!m_player)
        return;
    std::shared_ptr<SegmentPlayer> old = std::exchange(m_player, nullptr);
    old->setCallbacks({});
    old->stop();
}

void AudioPlayerEngine::invalidateSyncTimer()
{
    if (m_syncTimer)
        m_syncTimer->cancel();
}

// Tells the output which segments follow the current one, so it can prepare them in time.
void AudioPlayerEngine::announceUpcoming()
{
    if (!m_output)
        return;
    QList<QByteArray> upcoming;
    for (qint64 i = m_currentSegmentIndex + 1; i < m_segments.size() && upcoming.size() < 2; ++i)
        upcoming.append(m_segments.at(i).audioData);
    m_output->setUpcoming(upcoming);
}

void AudioPlayerEngine::speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset)
{
    speak(text, std::move(voice), rate, startOffset, SynthesisContext{});
}

void AudioPlayerEngine::speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset,
                              const SynthesisContext& context)
{
    stop();
    m_baseOffset = startOffset;
    m_currentVoice = std::move(voice);
    m_currentRate = rate;
    setEngineState(EngineState::buffering);
    loadChunk(text, true, std::nullopt, context);
}

void AudioPlayerEngine::loadChunk(const QString& text, bool autoPlay, std::optional<qint64> seekTo,
                                  const SynthesisContext& context)
{
    resetChunkState();
    m_startPendingForChunk = autoPlay;
    m_pendingSeekOffset = seekTo;
    const qint64 generation = m_playbackGeneration;
    debug([&]() -> QString {
        return QStringLiteral("loadChunk - ") + QString::number(text.size()) + QStringLiteral("ch, autoPlay=")
            + (autoPlay ? QStringLiteral("true") : QStringLiteral("false"));
    });
    QPointer<AudioPlayerEngine> weak(this);
    auto body = [weak, text, context, generation](std::stop_token token) {
        return runChunkLoad(weak, text, context, generation, std::move(token));
    };
    m_chunkLoadTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> AudioPlayerEngine::runChunkLoad(QPointer<AudioPlayerEngine> weak, QString text,
                                                  SynthesisContext context, qint64 generation, std::stop_token token)
{
    AudioPlayerEngine* self = weak.data();
    if (!self || !self->m_currentVoice)
        co_return;
    self->debug([]() -> QString { return QStringLiteral("produceSegments started"); });
    SegmentStream stream = self->produceSegments(text, self->m_currentVoice, context);
    qint64 number = 0;
    try {
        for (;;) {
            std::optional<ProducedSegment> element = co_await stream.next(token);
            self = weak.data();
            if (!self)
                co_return;
            if (token.stop_requested()) {
                self->debug([]() -> QString { return QStringLiteral("loadChunk task CANCELLED during stream"); });
                co_return;
            }
            if (self->m_playbackGeneration != generation) {
                self->debug(
                    []() -> QString { return QStringLiteral("loadChunk task STALE GENERATION, dropping segment"); });
                co_return;
            }
            if (!element)
                break;
            const AudioSegment& segment = element->first;
            const QList<SpeechMark>& marks = element->second;
            self->debug([&]() -> QString {
                return QStringLiteral("received segment[") + QString::number(number) + QStringLiteral("] - ")
                    + QString::number(segment.audioData.size()) + QStringLiteral(" bytes, ")
                    + QString::asprintf("%.2f", segment.duration) + QStringLiteral("s, ")
                    + QString::number(marks.size()) + QStringLiteral(" marks");
            });
            ++number;
            self->receiveSegment(segment, marks);
        }
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        self = weak.data();
        if (!self || token.stop_requested() || self->m_playbackGeneration != generation)
            co_return;
        self->error(QStringLiteral("loadChunk FAILED: ") + describe(failure));
        self->setEngineState(EngineState::idle);
        self->sendFailure(failure);
        co_return;
    }
    self->debug([&]() -> QString {
        return QStringLiteral("stream finished - ") + QString::number(self->m_segments.size())
            + QStringLiteral(" total segments");
    });
    self->m_streamFinishedForChunk = true;
    if (self->m_segments.isEmpty()) {
        self->finishEmptyChunk(text);
        co_return;
    }
    if (self->m_waitingForNextSegment && self->m_engineState != EngineState::paused) {
        self->m_waitingForNextSegment = false;
        self->setEngineState(EngineState::idle);
        if (auto receiver = self->m_delegate.lock())
            receiver->engineDidFinishPlayback(*self);
    }
}

// A stream that ended without audio would leave the chunk buffering for ever: a text with
// nothing to say is done, anything else is a failure the caller can fall back from.
void AudioPlayerEngine::finishEmptyChunk(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    const bool speakable = std::any_of(codePoints.begin(), codePoints.end(),
                                       [](uint c) { return QChar::isLetterOrNumber(char32_t(c)); });
    m_startPendingForChunk = false;
    m_pendingSeekOffset.reset();
    setEngineState(EngineState::idle);
    if (!speakable) {
        debug([]() -> QString { return QStringLiteral("stream finished without audio - nothing to speak"); });
        if (auto receiver = m_delegate.lock())
            receiver->engineDidFinishPlayback(*this);
        return;
    }
    error(QStringLiteral("loadChunk FAILED: ") + QStringLiteral("the synthesizer gave no audio for the chunk"));
    sendFailure(std::make_exception_ptr(
        AudioPlayerEngineError(AudioPlayerEngineError::noAudio, "the synthesizer gave no audio for the chunk")));
}

void AudioPlayerEngine::receiveSegment(const AudioSegment& segment, const QList<SpeechMark>& marks)
{
    const double start = nextStartTime(m_segments, m_segmentStartTimes);
    m_segments.append(segment);
    m_segmentStartTimes.append(start);
    m_speechMarks.append(marks);
    const qint64 n = m_segments.size() - 1;
    if (m_startPendingForChunk) {
        m_startPendingForChunk = false;
        debug([]() -> QString { return QStringLiteral("first segment ready - starting playback"); });
        startPlayingSegment(n);
        if (!m_player)
            return;
        if (m_pendingSeekOffset) {
            const qint64 offset = *std::exchange(m_pendingSeekOffset, std::nullopt);
            seekInChunkToCharacterOffset(offset);
        }
        setEngineState(EngineState::playing);
        return;
    }
    if (m_waitingForNextSegment && n == m_currentSegmentIndex + 1) {
        if (m_engineState == EngineState::paused) {
            debug([n]() -> QString {
                return QStringLiteral("next segment arrived while paused - holding seg[") + QString::number(n)
                    + QLatin1Char(']');
            });
            return;
        }
        m_waitingForNextSegment = false;
        setEngineState(EngineState::playing);
        debug([n]() -> QString {
            return QStringLiteral("next segment arrived - resuming playback at seg[") + QString::number(n)
                + QLatin1Char(']');
        });
        startPlayingSegment(n);
        return;
    }
    announceUpcoming();
}

void AudioPlayerEngine::startPlayingSegment(qint64 index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    m_currentSegmentIndex = index;
    m_currentSegmentFinished = false;
    dropPlayer();
    invalidateSyncTimer();
    std::shared_ptr<SegmentPlayer> player;
    try {
        player = makePlayer(m_segments.at(index).audioData);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        error(QStringLiteral("AVAudioPlayer init failed: ") + describe(failure));
        setEngineState(EngineState::idle);
        sendFailure(failure);
        return;
    }
    attachPlayer(player);
    m_player = player;
    player->play();
    debug([&]() -> QString {
        return QStringLiteral("AVAudioPlayer.play() - seg[") + QString::number(index) + QStringLiteral("] ")
            + QString::asprintf("%.2f", player->duration()) + QStringLiteral("s @ rate ")
            + QString::number(double(m_currentRate));
    });
    startSyncTimer();
    announceUpcoming();
}

void AudioPlayerEngine::onPlayerFinished(const std::shared_ptr<SegmentPlayer>& player, bool successfully)
{
    if (!m_player || !player || player != m_player)
        return;
    invalidateSyncTimer();
    if (!successfully) {
        sendFailure(std::make_exception_ptr(AudioPlayerEngineError(AudioPlayerEngineError::finishedUnsuccessfully,
                                                                   "AVAudioPlayer finished unsuccessfully")));
        return;
    }
    m_currentSegmentFinished = true;
    if (m_engineState != EngineState::paused)
        advanceToNextSegment();
}

void AudioPlayerEngine::onPlayerDecodeError(std::exception_ptr failure)
{
    invalidateSyncTimer();
    if (!failure)
        failure = std::make_exception_ptr(
            AudioPlayerEngineError(AudioPlayerEngineError::decodeError, "AVAudioPlayer decode error"));
    sendFailure(failure);
}

void AudioPlayerEngine::advanceToNextSegment()
{
    m_currentSegmentFinished = false;
    const qint64 next = m_currentSegmentIndex + 1;
    if (next < m_segments.size()) {
        debug([next]() -> QString {
            return QStringLiteral("advance \u2192 seg[") + QString::number(next) + QLatin1Char(']');
        });
        setEngineState(EngineState::playing);
        startPlayingSegment(next);
    } else if (m_streamFinishedForChunk) {
        debug([]() -> QString { return QStringLiteral("all segments done - notifying AudioService"); });
        setEngineState(EngineState::idle);
        if (auto receiver = m_delegate.lock())
            receiver->engineDidFinishPlayback(*this);
    } else {
        debug([]() -> QString { return QStringLiteral("waiting for next segment from stream..."); });
        m_waitingForNextSegment = true;
        setEngineState(EngineState::buffering);
    }
}

void AudioPlayerEngine::startSyncTimer()
{
    invalidateSyncTimer();
    QPointer<AudioPlayerEngine> weak(this);
    auto body = [weak, clock = &m_clock](std::stop_token token) {
        return runSyncTimer(weak, *clock, std::move(token));
    };
    m_syncTimer = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> AudioPlayerEngine::runSyncTimer(QPointer<AudioPlayerEngine> weak, fdn::Clock& clock,
                                                  std::stop_token token)
{
    fdn::UptimeInstant due = clock.uptimeNow();
    for (;;) {
        due = due + kSyncInterval;
        try {
            co_await clock.sleepUntil(due, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        if (token.stop_requested())
            co_return;
        AudioPlayerEngine* self = weak.data();
        if (!self)
            co_return;
        self->syncCharacterOffset();
    }
}

std::optional<qint64> AudioPlayerEngine::markOffsetAt(double time) const
{
    for (qsizetype i = m_speechMarks.size() - 1; i >= 0; --i) {
        const SpeechMark& mark = m_speechMarks.at(i);
        if (mark.startTime <= time)
            return qint64(mark.rangeStart) + m_baseOffset;
    }
    return std::nullopt;
}

std::optional<double> AudioPlayerEngine::markStartAt(double time) const
{
    for (qsizetype i = m_speechMarks.size() - 1; i >= 0; --i) {
        if (m_speechMarks.at(i).startTime <= time)
            return m_speechMarks.at(i).startTime;
    }
    return std::nullopt;
}

void AudioPlayerEngine::syncCharacterOffset()
{
    if (!m_player || !m_player->isPlaying())
        return;
    const std::optional<qint64> offset = markOffsetAt(currentChunkTime());
    if (!offset || *offset == m_lastEmittedOffset)
        return;
    m_lastEmittedOffset = *offset;
    if (auto receiver = m_delegate.lock())
        receiver->engineDidUpdateCharacterOffset(*this, *offset);
}

std::optional<qint64> AudioPlayerEngine::currentCharacterOffset() const
{
    if (!m_player || m_speechMarks.isEmpty())
        return std::nullopt;
    return markOffsetAt(currentChunkTime());
}

double AudioPlayerEngine::currentChunkTime() const
{
    if (m_segments.isEmpty() || !m_player || m_currentSegmentIndex < 0
        || m_currentSegmentIndex >= m_segmentStartTimes.size())
        return 0;
    return m_segmentStartTimes.at(m_currentSegmentIndex) + m_player->currentTime();
}

void AudioPlayerEngine::seek(qint64 characterOffset)
{
    if (!m_segments.isEmpty())
        seekInChunkToCharacterOffset(characterOffset);
}

void AudioPlayerEngine::seekInChunkToCharacterOffset(qint64 characterOffset)
{
    if (m_segments.isEmpty() || m_speechMarks.isEmpty())
        return;
    const qint64 local = std::max<qint64>(0, characterOffset - m_baseOffset);
    const SpeechMark* chosen = nullptr;
    for (const SpeechMark& mark : std::as_const(m_speechMarks)) {
        if (mark.rangeStart <= local && local < mark.rangeEnd) {
            chosen = &mark;
            break;
        }
    }
    if (!chosen) {
        for (const SpeechMark& mark : std::as_const(m_speechMarks)) {
            if (mark.rangeStart >= local) {
                chosen = &mark;
                break;
            }
        }
    }
    if (!chosen)
        chosen = &m_speechMarks.last();
    seekInChunkToTime(chosen->startTime);
    m_lastEmittedOffset = characterOffset;
}

void AudioPlayerEngine::seekInChunkToTime(double time)
{
    m_pausedWordStart.reset();
    if (m_segments.isEmpty())
        return;
    qint64 k = 0;
    for (qsizetype i = m_segmentStartTimes.size() - 1; i >= 0; --i) {
        if (m_segmentStartTimes.at(i) <= time) {
            k = i;
            break;
        }
    }
    const double within = std::max(0.0, time - m_segmentStartTimes.value(k));
    const bool wasPlaying = m_player && m_player->isPlaying();
    if (k == m_currentSegmentIndex) {
        if (m_player)
            m_player->setCurrentTime(within);
        return;
    }
    loadSegment(k, within, wasPlaying);
}

void AudioPlayerEngine::loadSegment(qint64 index, double startingAt, bool resume)
{
    if (index < 0 || index >= m_segments.size())
        return;
    m_currentSegmentIndex = index;
    m_waitingForNextSegment = false;
    m_currentSegmentFinished = false;
    dropPlayer();
    invalidateSyncTimer();
    std::shared_ptr<SegmentPlayer> player;
    try {
        player = makePlayer(m_segments.at(index).audioData);
    } catch (...) {
        sendFailure(std::current_exception());
        return;
    }
    attachPlayer(player);
    player->setCurrentTime(startingAt);
    m_player = player;
    if (resume) {
        player->play();
        startSyncTimer();
    }
    announceUpcoming();
}

void AudioPlayerEngine::pause()
{
    m_startPendingForChunk = false;
    if (m_player && m_engineState == EngineState::playing) {
        if (!m_player->isPlaying() || m_player->currentTime() >= m_player->duration() - kEndTolerance)
            m_currentSegmentFinished = true;
    }
    if (m_player) {
        if (m_player->isPlaying())
            m_pausedWordStart = markStartAt(currentChunkTime());
        m_player->pause();
    }
    invalidateSyncTimer();
    if (m_engineState == EngineState::playing || m_engineState == EngineState::buffering)
        setEngineState(EngineState::paused);
}

void AudioPlayerEngine::resume()
{
    if (m_waitingForNextSegment || m_currentSegmentFinished) {
        m_waitingForNextSegment = false;
        m_pausedWordStart.reset();
        advanceToNextSegment();
        return;
    }
    if (m_player && m_engineState == EngineState::paused) {
        // The pause dropped what was queued: the cut word is heard again from its start.
        if (const std::optional<double> wordStart = std::exchange(m_pausedWordStart, std::nullopt))
            seekInChunkToTime(*wordStart);
        m_player->setRate(m_currentRate);
        m_player->play();
        startSyncTimer();
        setEngineState(EngineState::playing);
        return;
    }
    if (m_engineState == EngineState::paused) {
        if (!m_segments.isEmpty()) {
            setEngineState(EngineState::playing);
            startPlayingSegment(m_currentSegmentIndex);
            if (m_pendingSeekOffset) {
                const qint64 offset = *std::exchange(m_pendingSeekOffset, std::nullopt);
                seekInChunkToCharacterOffset(offset);
            }
        } else {
            m_startPendingForChunk = true;
            setEngineState(EngineState::buffering);
        }
    }
}

void AudioPlayerEngine::resetChunkState()
{
    if (m_chunkLoadTask) {
        m_chunkLoadTask->cancel();
        m_chunkLoadTask.reset();
    }
    invalidateSyncTimer();
    m_syncTimer.reset();
    dropPlayer();
    m_segments.clear();
    m_segmentStartTimes.clear();
    m_speechMarks.clear();
    m_currentSegmentIndex = 0;
    m_streamFinishedForChunk = false;
    m_waitingForNextSegment = false;
    m_currentSegmentFinished = false;
    m_startPendingForChunk = false;
    m_pendingSeekOffset.reset();
    m_pausedWordStart.reset();
    if (m_output)
        m_output->setUpcoming({});
}

void AudioPlayerEngine::stop()
{
    ++m_playbackGeneration;
    resetChunkState();
    m_lastEmittedOffset = -1;
    setEngineState(EngineState::idle);
}

bool AudioPlayerEngine::setRate(float rate)
{
    m_currentRate = rate;
    if (m_player)
        m_player->setRate(rate);
    return true;
}

bool AudioPlayerEngine::setVoice(VoiceRef)
{
    return false;
}

QCoro::Task<AudioPlayerEngine::ChunkAudioCache> AudioPlayerEngine::buildCache(const QString& text, VoiceRef voice,
                                                                              const SynthesisContext& context)
{
    const qsizetype characters = text.size();
    debug([characters]() -> QString {
        return QStringLiteral("buildCache - ENTER ") + QString::number(characters) + QStringLiteral("ch");
    });
    SegmentStream stream = produceSegments(text, std::move(voice), context);
    debug([]() -> QString { return QStringLiteral("buildCache - awaiting stream"); });
    ChunkAudioCache cache;
    for (;;) {
        std::optional<ProducedSegment> element = co_await stream.next();
        if (!element)
            break;
        const qsizetype bytes = element->first.audioData.size();
        debug([bytes]() -> QString {
            return QStringLiteral("buildCache - received segment ") + QString::number(bytes) + QStringLiteral(" bytes");
        });
        const double start = nextStartTime(cache.segments, cache.segmentStartTimes);
        cache.segments.append(element->first);
        cache.segmentStartTimes.append(start);
        cache.speechMarks.append(element->second);
    }
    co_return cache;
}

std::optional<std::pair<qint64, qint64>> AudioPlayerEngine::findWordRange(const QString& word, const QString& text,
                                                                          qint64& cursor)
{
    if (word.isEmpty() || cursor < 0 || cursor > text.size())
        return std::nullopt;
    // Code-unit exact, as the marks count UTF-16 units.
    qsizetype at = text.indexOf(word, cursor, Qt::CaseSensitive);
    qsizetype length = word.size();
    if (at < 0) {
        QString unescaped = word;
        unescaped.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"));
        if (unescaped != word && !unescaped.isEmpty()) {
            at = text.indexOf(unescaped, cursor, Qt::CaseSensitive);
            length = unescaped.size();
        }
    }
    if (at < 0)
        return std::nullopt;
    cursor = at + length;
    return std::pair<qint64, qint64>(at, at + length);
}

} // namespace vorela::speech
