#pragma once
// The streams a running dictation follows to the parts that take them: the recording's segments
// to the chunk flow (a chunk the disk cannot take is sent from memory), its transport chunks to
// their sender, its audio as captured to the service (an on-device session recognises it while
// the key is held) and to the disk a second at a time (a segment reaches the disk only at a
// pause), the service's voice activity to the manager's own stream. Each follow is a job of
// the session's tasks and handles an item only while the manager lives. Main thread only.

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/stream.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class ManagerStateChannel;
class ManagerTasks;
class SegmentChunkFlow;
class TransportChunkSender;

class SessionStreamRouting final
{
public:
    // Hands a piece of the recording as captured to the service.
    using HearLive = std::function<void(const DictationChunkInfo&)>;
    // Writes audio as captured (16-bit PCM) to the disk.
    using KeepCaptured = std::function<QCoro::Task<void>(QByteArray pcm, double sampleRate, std::int64_t channels)>;

    // Audio held before it is written: a crash loses at most this and the write under way.
    static constexpr double capturedWriteSeconds = 1.0;

    struct Targets
    {
        SegmentChunkFlow& chunks;
        TransportChunkSender& transport;
        ManagerStateChannel& states;
        ManagerTasks& tasks;
        // None without a speech-to-text service.
        HearLive hearLive = {};
        // None when nothing keeps the audio as captured.
        KeepCaptured keepCaptured = {};
    };

    // The streams, taken before the recording starts so that none of its segments is missed.
    struct Sources
    {
        fdn::AsyncStream<AudioSegment> segments;
        fdn::AsyncStream<AudioSegment> transportChunks;
        // Absent without a speech-to-text service.
        std::optional<fdn::AsyncStream<VadActivityEvent>> vadActivity;
        // The recording's processed chunks; absent when nothing hears them live.
        std::optional<fdn::AsyncStream<RecordChunkResult>> liveAudio = {};
        // The same, for the disk; absent when nothing keeps them.
        std::optional<fdn::AsyncStream<RecordChunkResult>> capturedAudio = {};
        // Of the recording's audio.
        double sampleRate = 0;
        std::int64_t channels = 0;
    };

    SessionStreamRouting(QUuid sessionId, Targets targets);

    // The log of the follows started from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    // Every item is handled while `owner` lives; the routing and its targets belong to it, and only
    // a weak reference to it is kept.
    void start(const std::shared_ptr<const void>& owner, Sources sources);
    // The recording has stopped, so both of its streams end: every last segment and transport
    // chunk is routed; the voice activity relay and stream end, and so do the audio's follows
    // (the stop keeps the whole recording).
    QCoro::Task<void> drain();
    // The follows end at once (a recording that did not start).
    void cancel();

private:
    // This routing, alive exactly as long as its owner.
    using Self = std::weak_ptr<SessionStreamRouting>;

    void startSegments(Self self, fdn::AsyncStream<AudioSegment> segments);
    void startTransport(Self self, fdn::AsyncStream<AudioSegment> chunks);
    void startVadActivity(Self self, fdn::AsyncStream<VadActivityEvent> events);
    void startLiveAudio(Self self, fdn::AsyncStream<RecordChunkResult> chunks, double sampleRate,
                        std::int64_t channels);
    void startCapturedAudio(Self self, fdn::AsyncStream<RecordChunkResult> chunks, double sampleRate,
                            std::int64_t channels);
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const QUuid m_sessionId;
    Targets m_targets;
    std::shared_ptr<DictationSessionLogging> m_logger;
};

} // namespace vorela
