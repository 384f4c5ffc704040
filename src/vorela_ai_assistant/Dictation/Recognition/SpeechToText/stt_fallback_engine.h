#pragma once
// Re-transcribes a dictation's saved chunks on the device after its cloud recognition failed:
// skips audio without speech, restarts the bundle's on-device session, hands it every chunk in
// order (a failed chunk does not end the replay), finishes it and runs the service's dictionary
// over the text. Keeps permission and model errors in the dictation's error tracker. Never fails.
// Quiet audio is still replayed when the voice detector hears speech in it: a quiet microphone
// must not lose what was said.

#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Recognition/SpeechToText/stt_terminal_error_tracker.h"
#include "DictationSession/dictation_session_logger.h"

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// What an offline re-transcription gave: the text (absent when it failed or produced nothing)
// and the engine that produced it.
struct OfflineRecoveryResult
{
    std::optional<QString> text{};
    std::optional<QString> sourceName{};

    friend bool operator==(const OfflineRecoveryResult&, const OfflineRecoveryResult&) = default;
};

// Re-transcribes saved chunks; absent when it skipped the recovery. The pipeline turns the raw
// transcript into the final text. Never fails.
using OfflineRecovery = std::function<QCoro::Task<std::optional<OfflineRecoveryResult>>(
    std::vector<DictationChunkInfo> chunks, bool startedOnline, std::shared_ptr<DictationSessionLogging> sessionLogger,
    std::function<QCoro::Task<QString>(QString)> applyOfflinePipeline)>;

// The mean-square level of a chunk's audio file in dBFS, negative infinity for digital silence,
// absent when the file cannot be read.
using ChunkLevelMeasure = std::function<std::optional<double>(const QString& path)>;

// Whether the voice detector hears speech in a chunk's saved audio.
using ChunkSpeechDetecting = std::function<QCoro::Task<bool>(DictationChunkInfo chunk)>;

class STTFallbackEngine
{
public:
    static constexpr double speechFloorDBFS = -45.0;

    STTFallbackEngine(STTServiceBundle bundle, QUuid sessionId,
                      std::shared_ptr<DictationSTTObservability> observability,
                      std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker, ChunkLevelMeasure measureLevel,
                      fdn::Clock* clock = nullptr, ChunkSpeechDetecting detectSpeech = {});

    QCoro::Task<std::optional<OfflineRecoveryResult>> transcribeOffline(
        std::vector<DictationChunkInfo> chunks, bool startedOnline,
        std::shared_ptr<DictationSessionLogging> sessionLogger,
        std::function<QCoro::Task<QString>(QString)> applyOfflinePipeline) const;

    // The engine as the service's recovery step (it works on a copy).
    OfflineRecovery asRecovery() const;

private:
    // Passes at the first chunk at or above the floor or that cannot be measured; below it, at the
    // first chunk the voice detector hears speech in.
    QCoro::Task<bool> holdsSpeech(std::vector<DictationChunkInfo> chunks,
                                  std::shared_ptr<DictationSessionLogging> logger) const;

    STTServiceBundle m_bundle;
    QUuid m_sessionId;
    std::shared_ptr<DictationSTTObservability> m_observability;
    std::shared_ptr<STTTerminalErrorTracker> m_terminalErrorTracker;
    ChunkLevelMeasure m_measureLevel;
    fdn::Clock* m_clock;
    ChunkSpeechDetecting m_detectSpeech;
};

} // namespace vorela
