#pragma once
// The one contract of every speech-to-text engine, cloud and on device. Call order on one
// session: start once; any number of processChunk; at most one processFinalChunk;
// recordingDidStop when the microphone stops; then finish or cancel. After cancel an on-device
// session may run the whole order again. Every throwing member throws STTError only.

#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace vorela {

class STTSession
{
public:
    virtual ~STTSession() = default;

    // Stable engine identifier for telemetry ("vorela_cloud", "parakeet"); constant.
    virtual QString providerName() const = 0;
    // Human-readable engine name ("Vorela Cloud"); constant.
    virtual QString displayName() const = 0;

    virtual QCoro::Task<void> start() = 0;
    // The text recognised for the chunk; the cloud session answers empty text (its text arrives
    // with finish).
    virtual QCoro::Task<QString> processChunk(DictationChunkInfo chunk) = 0;
    // The recording's last chunk; unless a session says otherwise, exactly processChunk.
    virtual QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) { return processChunk(std::move(chunk)); }
    // Ends the session; its final transcript before dictionary and formatting.
    virtual QCoro::Task<QString> finish() = 0;
    // Abandons the session; never throws.
    virtual QCoro::Task<void> cancel() = 0;
    // Notice that the microphone recording has ended.
    virtual QCoro::Task<void> recordingDidStop() { co_return; }
    // Loads what the session recognises with, without starting it, so that a later start need
    // not wait for the load; returns once it is loaded or cannot be. Never throws.
    virtual QCoro::Task<void> prepare() { co_return; }
    // A count that grows while the session's recognizer works through audio, read on any thread:
    // a recognition that keeps it growing is slow, not stuck. 0 from a session that tells none.
    virtual std::int64_t recognitionProgress() const { return 0; }
    // The recording's audio as it is captured, piece after piece (no file), for a session that
    // recognises while the key is held; any other ignores it. May come before start.
    virtual void hearLiveAudio(const DictationChunkInfo& /*piece*/) {}
    // Whether the session has heard `chunk`'s audio live and frames it with silence itself, so a
    // wrapper that pads chunk files hands it the chunk as it is.
    virtual bool heardLive(const DictationChunkInfo& /*chunk*/) const { return false; }
    // Whether finish answered the partial text heard so far because the final did not come.
    virtual bool finishDegradedToPartials() const { return false; }
};

// The two sessions of one dictation, fixed for the service's life.
struct STTServiceBundle
{
    std::shared_ptr<STTSession> onlineSession;
    std::shared_ptr<STTSession> offlineSession;
};

// Which on-device recognizer a session is asked of.
enum class OfflineSTTStrategy { parakeet, systemRecognizer };

// Makes on-device sessions. Main thread; never throws.
class OfflineSTTSessionProviding
{
public:
    virtual ~OfflineSTTSessionProviding() = default;
    // A session for the strategy, falling back to the system recognizer.
    virtual QCoro::Task<std::shared_ptr<STTSession>> forStrategy(OfflineSTTStrategy strategy,
                                                                 QStringList languageCodes) = 0;
    // The preferred on-device session: the strategy's recognizer, else the system one, padded
    // with silence.
    virtual QCoro::Task<std::shared_ptr<STTSession>> makePreferredSession(QStringList languageCodes) = 0;
};

} // namespace vorela
