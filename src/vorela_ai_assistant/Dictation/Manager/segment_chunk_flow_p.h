#pragma once
// The recording's segments on their way to speech to text: each becomes a saved chunk on the
// session's record and is sent; a short one merges into the chunk before it and only its own
// audio is sent, what it is heard as joining that chunk's text. While the session stops, the
// newest chunk is held back for the final delivery and the one held before it is sent the normal
// way. A chunk the disk cannot take is still recorded (without a file) and sent from memory: the
// words come first, and the keeper notes what was not kept. Main thread only.

#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

class LiveSession;
class SessionRecordKeeper;

class SegmentChunkFlow final
{
public:
    SegmentChunkFlow(QUuid sessionId, std::shared_ptr<LiveSession> session,
                     std::shared_ptr<SessionRecordKeeper> records, std::shared_ptr<STTSessionServicing> service);

    // The log of the chunks handled from now on.
    void setLogger(std::shared_ptr<DictationSessionLogging> logger) { m_logger = std::move(logger); }

    QCoro::Task<void> handleSegment(AudioSegment segment);

    // Whether the voice detector marked speech in a segment handled so far.
    bool heardSpeech() const { return m_heardSpeech; }

    void beginStopping() { m_stopping = true; }
    bool isStopping() const { return m_stopping; }

    // What the final delivery waits for and sends.
    std::size_t sendCount() const { return m_sends.size(); }
    std::vector<fdn::AnyTask> takeSends() { return std::exchange(m_sends, {}); }
    std::optional<DictationChunkInfo> takeHeld() { return std::exchange(m_held, std::nullopt); }
    // Cancels and forgets the sends; a held chunk stays.
    void cancelSends();

    static DictationChunkInfo chunkInfo(QUuid sessionId, QUuid id, std::int64_t index, QByteArray pcm, double startTime,
                                        double endTime, double sampleRate, std::int64_t channels,
                                        std::optional<QString> path, std::optional<double> speechStartTime,
                                        std::optional<double> speechEndTime);

private:
    using SessionUpdater = std::function<DictationSession(const DictationSession&, const DictationSession::Chunk&)>;

    // False when the audio could not be written and the chunk was left as it was: only a merge
    // (`keepUnsaved` false) is given up that way; any other chunk is kept in memory.
    QCoro::Task<bool> saveAndProcessChunk(QUuid chunkId, std::int64_t index, QByteArray audioData, double startTime,
                                          double endTime, double sampleRate, std::int64_t channels,
                                          std::optional<double> speechStartTime, std::optional<double> speechEndTime,
                                          SessionUpdater sessionUpdater, bool sendToSTT, bool keepUnsaved);
    // A segment as a chunk of its own, appended to the record.
    QCoro::Task<void> appendChunk(AudioSegment segment);
    // The short segment's own audio sent as a tail of the chunk `mergedInto`.
    QCoro::Task<void> routeTailAudioToSTT(AudioSegment segment, QUuid mergedInto);
    void routeChunkToSTT(DictationChunkInfo chunk);
    void sendChunkToSTT(DictationChunkInfo chunk);
    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata = {}) const;

    const QUuid m_sessionId;
    const std::shared_ptr<LiveSession> m_session;
    const std::shared_ptr<SessionRecordKeeper> m_records;
    const std::shared_ptr<STTSessionServicing> m_service;
    std::shared_ptr<DictationSessionLogging> m_logger;
    std::int64_t m_nextIndex = 0;
    std::optional<ProcessedSTTSessionManager::PersistedChunkState> m_lastPersisted;
    bool m_stopping = false;
    bool m_heardSpeech = false;
    std::optional<DictationChunkInfo> m_held;
    std::vector<fdn::AnyTask> m_sends;
};

} // namespace vorela
