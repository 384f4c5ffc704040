// Plays one chunk of text as an ordered list of audio segments while they still arrive from the
// synthesizer, and follows the chunk's word marks. Engines that produce audio derive from it and
// supply their segments through produceSegments(); everything else is this class's.
#pragma once

#include "PlayerEngine/audio_synthesis_engine.h"
#include "PlayerEngine/segment_player.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "PlayerEngine/SpeechFormats/synthesis_request.h"
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace vorela::speech {

class AudioPlayerEngine : public QObject, public AudioSynthesisEngine
{
    Q_OBJECT

public:
    struct AudioSegment
    {
        // One complete encoded audio file, decodable from memory.
        QByteArray audioData;
        // Seconds, as the producer reports it.
        double duration = 0;
    };

    // A segment with the marks that fall into it. Mark times are seconds on the chunk's time
    // line (from the start of its first segment); ranges are UTF-16 offsets into the chunk text.
    using ProducedSegment = std::pair<AudioSegment, QList<SpeechMark>>;
    using SegmentStream = fdn::AsyncThrowingStream<ProducedSegment>;

    // The whole audio of one chunk, as prefetched and kept per chunk by the playback service.
    struct ChunkAudioCache
    {
        QList<AudioSegment> segments;
        QList<SpeechMark> speechMarks;
        QList<double> segmentStartTimes;

        // The last start time plus the last segment's duration; 0 when either list is empty.
        double totalDuration() const;
        qint64 totalBytes() const;
    };

    explicit AudioPlayerEngine(qint64 maxChunkSize, QObject* parent = nullptr);
    // `clock` paces the sync timer.
    AudioPlayerEngine(qint64 maxChunkSize, fdn::Clock& clock, QObject* parent = nullptr);
    ~AudioPlayerEngine() override;

    const qint64 maxChunkSize;

    // The override point: the segments of `text` in playing order, each with its marks; the
    // stream finishes after the last one or ends with an error. It may produce on any thread and
    // touches no state of this class.
    virtual SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context);

    // Locates a mark's word in `text` at or after `cursor` (UTF-16), and moves the cursor past it.
    static std::optional<std::pair<qint64, qint64>> findWordRange(const QString& word, const QString& text,
                                                                  qint64& cursor);

    // The engine contract. Everything below runs on the main thread.
    std::shared_ptr<AudioSynthesisEngineDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<AudioSynthesisEngineDelegate> delegate) override;
    EngineState engineState() const override;
    void speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset) override;
    void speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset, const SynthesisContext& context);
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 characterOffset) override;
    bool setRate(float rate) override;
    bool setVoice(VoiceRef voice) override;

    // The whole audio of `text` without playing it; fails with the producer's error.
    QCoro::Task<ChunkAudioCache> buildCache(const QString& text, VoiceRef voice, const SynthesisContext& context);

    // The playback service drives a chunk through these directly.
    // Forgets the current chunk and starts consuming a new producer stream for `text`.
    void loadChunk(const QString& text, bool autoPlay, std::optional<qint64> seekTo, const SynthesisContext& context);
    void receiveSegment(const AudioSegment& segment, const QList<SpeechMark>& marks);
    void startPlayingSegment(qint64 index);
    void advanceToNextSegment();
    // Forgets the current chunk's audio; the state stays.
    void resetChunkState();
    // `characterOffset` is absolute (whole-text UTF-16 units).
    void seekInChunkToCharacterOffset(qint64 characterOffset);
    // `time` is on the chunk's time line.
    void seekInChunkToTime(double time);
    void loadSegment(qint64 index, double startingAt, bool resume);
    void startSyncTimer();
    void syncCharacterOffset();
    // The absolute offset of the mark being spoken; none without player or started mark.
    std::optional<qint64> currentCharacterOffset() const;
    // The position on the chunk's time line; 0 without segments or player.
    double currentChunkTime() const;

    // Sends a state change only when the value differs.
    void setEngineState(EngineState state);

    const QList<AudioSegment>& segments() const { return m_segments; }
    void setSegments(QList<AudioSegment> segments) { m_segments = std::move(segments); }
    const QList<double>& segmentStartTimes() const { return m_segmentStartTimes; }
    void setSegmentStartTimes(QList<double> startTimes) { m_segmentStartTimes = std::move(startTimes); }
    const QList<SpeechMark>& speechMarks() const { return m_speechMarks; }
    void setSpeechMarks(QList<SpeechMark> marks) { m_speechMarks = std::move(marks); }
    qint64 currentSegmentIndex() const { return m_currentSegmentIndex; }
    qint64 lastEmittedOffset() const { return m_lastEmittedOffset; }
    VoiceRef currentVoice() const { return m_currentVoice; }
    void setCurrentVoice(VoiceRef voice) { m_currentVoice = std::move(voice); }
    float currentRate() const { return m_currentRate; }
    // Stores the rate for the next player only; setRate() also changes the playing one.
    void setCurrentRate(float rate) { m_currentRate = rate; }
    qint64 baseOffset() const { return m_baseOffset; }
    void setBaseOffset(qint64 offset) { m_baseOffset = offset; }
    bool streamFinishedForChunk() const { return m_streamFinishedForChunk; }
    void setStreamFinishedForChunk(bool finished) { m_streamFinishedForChunk = finished; }
    bool waitingForNextSegment() const { return m_waitingForNextSegment; }
    bool currentSegmentFinished() const { return m_currentSegmentFinished; }
    bool startPendingForChunk() const { return m_startPendingForChunk; }
    std::optional<qint64> pendingSeekOffset() const { return m_pendingSeekOffset; }
    void setPendingSeekOffset(std::optional<qint64> offset) { m_pendingSeekOffset = offset; }
    qint64 playbackGeneration() const { return m_playbackGeneration; }
    bool hasPlayer() const { return m_player != nullptr; }
    bool isChunkLoading() const { return m_chunkLoadTask.has_value() && !m_chunkLoadTask->isFinished(); }
    bool isSyncTimerRunning() const { return m_syncTimer.has_value() && !m_syncTimer->isCancelled(); }

    // Where this engine plays; made on first use by the process-wide factory unless set (the
    // sound server when no factory is installed).
    void setSegmentOutput(std::shared_ptr<SegmentOutput> output);
    using SegmentOutputFactory = std::function<std::shared_ptr<SegmentOutput>()>;
    // Replaces the sound server for engines that have no output yet; tests install fakes.
    static void setDefaultSegmentOutputFactory(SegmentOutputFactory factory);

private:
    static QCoro::Task<void> runChunkLoad(QPointer<AudioPlayerEngine> weak, QString text, SynthesisContext context,
                                          qint64 generation, std::stop_token token);
    static QCoro::Task<void> runSyncTimer(QPointer<AudioPlayerEngine> weak, fdn::Clock& clock, std::stop_token token);
    std::shared_ptr<SegmentPlayer> makePlayer(const QByteArray& audioData);
    void attachPlayer(const std::shared_ptr<SegmentPlayer>& player);
    void onPlayerFinished(const std::shared_ptr<SegmentPlayer>& player, bool successfully);
    void onPlayerDecodeError(std::exception_ptr error);
    void invalidateSyncTimer();
    void dropPlayer();
    void announceUpcoming();
    void finishEmptyChunk(const QString& text);
    std::optional<qint64> markOffsetAt(double time) const;
    // The start of the word heard at `time` of the chunk, when the chunk marks its words.
    std::optional<double> markStartAt(double time) const;
    void sendFailure(std::exception_ptr error);
    void debug(const std::function<QString()>& message) const;
    void error(const QString& message) const;

    std::weak_ptr<AudioSynthesisEngineDelegate> m_delegate;
    EngineState m_engineState = EngineState::idle;
    QList<AudioSegment> m_segments;
    QList<double> m_segmentStartTimes;
    qint64 m_currentSegmentIndex = 0;
    QList<SpeechMark> m_speechMarks;
    std::shared_ptr<SegmentPlayer> m_player;
    std::optional<fdn::TaskHandle<void>> m_syncTimer;
    fdn::Clock& m_clock;
    qint64 m_lastEmittedOffset = -1;
    VoiceRef m_currentVoice;
    float m_currentRate = 1.0f;
    qint64 m_baseOffset = 0;
    std::optional<fdn::TaskHandle<void>> m_chunkLoadTask;
    bool m_streamFinishedForChunk = false;
    bool m_waitingForNextSegment = false;
    bool m_currentSegmentFinished = false;
    bool m_startPendingForChunk = false;
    std::optional<qint64> m_pendingSeekOffset;
    // Where a resume plays on: the start of the word a pause cut.
    std::optional<double> m_pausedWordStart;
    qint64 m_playbackGeneration = 0;
    fdn::Logger m_log{QStringLiteral("AudioService.PlayerEngine")};
    std::shared_ptr<SegmentOutput> m_output;
};

// A failure of the segment player itself, with the domain and code callers may tell apart.
class AudioPlayerEngineError : public std::runtime_error
{
public:
    enum Code {
        finishedUnsuccessfully = -1,
        decodeError = -2,
        // The synthesizer's stream ended without a segment for a text with something to say;
        // transient: another engine may well read it.
        noAudio = -3,
    };
    AudioPlayerEngineError(int code, const std::string& description) : std::runtime_error(description), m_code(code) {}
    static QString domain() { return QStringLiteral("AudioPlayerEngine"); }
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace vorela::speech
