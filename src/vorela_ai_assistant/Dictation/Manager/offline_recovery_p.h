#pragma once
// The stop's on-device re-transcription of the session's stored chunks, in index order, under a
// budget that grows with the recording and is abandoned at its end. The budget starts once the
// on-device recognizer is loaded: its load, bounded on its own, is not recognition time (a loaded
// machine can take seconds for it). A recognizer still working through the audio at the budget's
// end is slow, not stuck: it gets `progressCheck` more at a time while it goes on, up to
// `budgetCeiling` in all; one that made no progress is abandoned there. Main thread only.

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
    // Seconds the recognizer's load may take before the recovery is abandoned.
    static constexpr double loadBudget = 8;
    // Seconds more at a time for a recognition that went on, and its most in all.
    static constexpr double progressCheck = 3;
    static constexpr double budgetCeiling = 30;

    struct Outcome
    {
        // The recovered text, empty or not; none when out of time or stopped.
        std::optional<QString> text;
        // The load or the recognition ran out of its time (or `stop` came first).
        bool outOfTime = false;
    };
    // What the service re-transcribes: the chunks that have a file, by index, each in the
    // session's audio format.
    static std::vector<DictationChunkInfo> chunkInfos(QList<DictationSession::Chunk> chunks, double sampleRate,
                                                      std::int64_t channels);

    // `infos` must not be empty.
    QCoro::Task<Outcome> run(std::vector<DictationChunkInfo> infos, std::stop_token stop) const;

    // The whole recording for a replay of a session whose chunks have no file: written to a
    // temporary file that is removed with `file`. None when nothing could be written.
    static std::optional<DictationChunkInfo> recordingInfo(const RecordSessionResult& recording, QTemporaryFile& file);

private:
    // The recognition of a loaded recognizer under the budget and its extensions.
    QCoro::Task<Outcome> recognize(std::vector<DictationChunkInfo> infos, std::stop_token stop) const;
    void log(const QString& message, const SessionLogMetadata& metadata) const;
    // The process log's `warning` (its %1 the seconds) and the session log's `message`.
    void abandoned(const QString& warning, const QString& message, double seconds) const;

    const std::shared_ptr<STTSessionServicing> m_service;
    const std::shared_ptr<DictationSessionLogging> m_logger;
    fdn::Clock* const m_clock;
};

} // namespace vorela
