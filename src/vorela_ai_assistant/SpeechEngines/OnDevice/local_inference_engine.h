// The on-device engine: one chunk of text at a time through the synthesis backend, one framework
// operation at a time through its gate, the loaded voice models released after five idle minutes
// and before the machine sleeps, and a voice's model download started as soon as it is picked.
#pragma once

#include "SpeechEngines/OnDevice/local_inference_synthesis_backend.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"
#include "PlayerEngine/audio_player_engine.h"
#include "Platform/Workspace/workspace_notifications.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vorela {
class AppObservability;
}

namespace vorela::speech {

// First come, first served; not re-entrant. Every acquire is matched by exactly one release.
class LocalInferenceSynthesisGate
{
public:
    QCoro::Task<void> acquire();
    // Hands the gate to the longest waiter, or unlocks it.
    void release();

    bool isLocked() const;
    std::size_t waiting() const;

private:
    mutable std::mutex m_lock;
    bool m_isLocked = false;
    std::deque<std::shared_ptr<fdn::detail::ResultState<void>>> m_waiters;
};

class LocalInferenceEngine final : public AudioPlayerEngine
{
    Q_OBJECT

public:
    using LocalInferenceError = vorela::speech::LocalInferenceError;
    using VoiceFallbackHandler = std::function<void(const LocalInferenceVoiceFallbackEvent&)>;
    using LanguageUnsupportedHandler = std::function<void(const LocalInferenceLanguageUnsupportedEvent&)>;

    struct Dependencies
    {
        std::shared_ptr<LocalInferenceSynthesizing> synthesisBackend;
        std::shared_ptr<LocalInferenceModelUnloading> modelUnloader;
        std::shared_ptr<TessalineTelemetryReporterImpl> telemetryReporter;
        std::shared_ptr<Platform::WorkspaceNotifications> workspace;
        // Seconds of an encoded audio file; throws when the bytes do not decode.
        std::function<double(const QByteArray&)> audioDuration;
        fdn::Clock* clock = nullptr; // the default clock when null
        std::chrono::milliseconds idleUnloadDelay{std::chrono::minutes(5)};
        std::chrono::milliseconds unloadRetryDelay{std::chrono::seconds(5)};
    };

    // Main thread: the telemetry reporter over `observability`, one backend as synthesizer and
    // unloader (its framework's storage settings read from `defaults`), and the desktop's sleep notices.
    static Dependencies applicationDependencies(std::shared_ptr<AppObservability> observability,
                                                std::shared_ptr<const fdn::UserDefaults> defaults);

    explicit LocalInferenceEngine(Dependencies dependencies);
    ~LocalInferenceEngine() override;

    // Set by the owner; called on the main thread.
    VoiceFallbackHandler onVoiceFallback;
    LanguageUnsupportedHandler onLanguageUnsupported;

    // At most one segment, then the end; or the chunk's error and no segment. The context is not
    // used. Main thread.
    SegmentStream produceSegments(const QString& text, VoiceRef voice, const SynthesisContext& context) override;
    std::exception_ptr refusal() const override { return m_synthesisBackend ? m_synthesisBackend->refusal() : nullptr; }

    // Starts the model download of `voice` behind the gate; the handle may be dropped.
    fdn::TaskHandle<void> prewarm(VoiceRef voice);

    // The catalogue look-ups under the engine's names.
    static std::optional<OfflineMLRawVoice> catalogEntry(const QString& voiceID, const MLVoiceCatalogMap& catalog)
    {
        return vorela::speech::catalogEntry(voiceID, catalog);
    }
    static std::optional<Tessaline::Voice> tessalineVoice(const voicekit::VoiceRepresentable& voice,
                                                          const MLVoiceCatalogMap& catalog)
    {
        return vorela::speech::tessalineVoice(voice, catalog);
    }

    bool didSynthesize() const { return m_didSynthesize; }
    const LocalInferenceSynthesisGate& synthesisGate() const { return *m_synthesisGate; }

    // "Audio duration" of bytes through the platform decoder.
    static double decodedDuration(const QByteArray& audio);

private:
    enum class UnloadTrigger { idleTimeout, systemSleep };

    static QCoro::Task<void> runChunk(QPointer<LocalInferenceEngine> weak, QString text, VoiceRef voice,
                                      fdn::ThrowingStreamContinuation<ProducedSegment> output, std::stop_token token);
    static QCoro::Task<LocalInferenceSpeech> synthesize(QPointer<LocalInferenceEngine> weak, QString text,
                                                        LocalInferenceVoiceDescriptor descriptor,
                                                        std::stop_token token);
    static QCoro::Task<void> unloadModels(QPointer<LocalInferenceEngine> weak, UnloadTrigger trigger, bool isRetry,
                                          std::stop_token token);
    void scheduleIdleUnload();
    void scheduleUnloadRetry(UnloadTrigger trigger);
    void emitEvents(const std::vector<LocalInferenceBackendEvent>& events);
    static QString reasonText(UnloadTrigger trigger, bool isRetry);

    std::shared_ptr<LocalInferenceSynthesizing> m_synthesisBackend;
    std::shared_ptr<LocalInferenceSynthesisGate> m_synthesisGate = std::make_shared<LocalInferenceSynthesisGate>();
    std::shared_ptr<LocalInferenceModelUnloading> m_modelUnloader;
    std::shared_ptr<TessalineTelemetryReporterImpl> m_telemetryReporter;
    fdn::TaskHandle<void> m_idleUnloadTask;
    fdn::TaskHandle<void> m_unloadRetryTask;
    fdn::Subscription m_sleepObserver;
    bool m_didSynthesize = false;
    std::chrono::milliseconds m_idleUnloadDelay;
    std::chrono::milliseconds m_unloadRetryDelay;
    std::shared_ptr<Platform::WorkspaceNotifications> m_workspace;
    std::function<double(const QByteArray&)> m_audioDuration;
    fdn::Clock* m_clock;
};

} // namespace vorela::speech
