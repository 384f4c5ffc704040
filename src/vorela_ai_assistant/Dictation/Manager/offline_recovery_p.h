#pragma once
// The stop's on-device re-transcription of the session's stored chunks, in index order, under a
// budget that grows with the recording and is abandoned at its end. Main thread only.

#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "DictationSession/dictation_session.h"
#include "Dictation/Input/Recording/record_session_values.h"

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

class OfflineRecovery
{
public:
    // `clock` must outlive the recovery.
    OfflineRecovery(std::shared_ptr<STTSessionServicing> service, std::shared_ptr<DictationSessionLogging> logger,
                    fdn::Clock& clock);

    // Seconds for a last chunk ending at `lastEndTime`: 1.5 times it within [8, 30]; 8 without.
    static double budget(std::optional<double> lastEndTime);
    // What the service re-transcribes: the chunks that have a file, by index, each in the
    // session's audio format.
    static std::vector<DictationChunkInfo> chunkInfos(QList<DictationSession::Chunk> chunks, double sampleRate,
                                                      std::int64_t channels);

    // The recovered text, empty or not; none when the budget ran out or `stop` came first.
    // `infos` must not be empty.
    QCoro::Task<std::optional<QString>> run(std::vector<DictationChunkInfo> infos, std::stop_token stop) const;

    // The whole recording for a replay of a session whose chunks have no file: written to a
    // temporary file that is removed with `file`. None when nothing could be written.
    static std::optional<DictationChunkInfo> recordingInfo(const RecordSessionResult& recording, QTemporaryFile& file);

private:
    void log(const QString& message, const SessionLogMetadata& metadata) const;

    const std::shared_ptr<STTSessionServicing> m_service;
    const std::shared_ptr<DictationSessionLogging> m_logger;
    fdn::Clock* const m_clock;
};

} // namespace vorela
