#pragma once
// One dictation's microphone capture: the recorder's chunks pass through the voice-activity
// detector and two segment accumulators and are published on streams; stop hands back the whole
// recording as a WAV file. Every member runs on the main thread.

#include "DictationSession/dictation_session_logger.h"
#include "Dictation/Input/Recording/record_session_values.h"
#include "Dictation/Input/Recording/segment_accumulator.h"

#include "AudioRecordingKit/audio_recorder.h"
#include "VADKit/voice_activity_detector.h"

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

struct RecordSessionConfiguration
{
    AudioRecordingKit::AudioRecordingConfiguration audioConfiguration{};
    // Kept for whoever makes the detector.
    VADKit::VADConfiguration vadConfiguration{};
    AudioRecordingKit::AudioExportFormat exportFormat = AudioRecordingKit::AudioExportFormat::wav;
    // Seconds; when set the session also cuts fixed-length transport chunks.
    std::optional<double> transportChunkInterval{};
};

// The rule that reports a microphone delivering nothing but digital silence.
struct NoMicrophoneSignalPolicy
{
    static constexpr double warmUpEnd = 0.5;
    static constexpr float silenceThreshold = 1e-6f;
    static constexpr double runLength = 1.5;

    struct State
    {
        // Seconds on the recording's time line where the current silent run began.
        std::optional<double> lowSignalStartTime{};
        // The current silent run has been reported.
        bool didEmit = false;

        friend bool operator==(const State&, const State&) = default;
    };
};

class RecordSession : public std::enable_shared_from_this<RecordSession>
{
    struct Private
    {
    };

public:
    using Recorder = AudioRecordingKit::AudioRecorder;
    using Detector = VADKit::VoiceActivityDetector;

    static std::shared_ptr<RecordSession> create(std::shared_ptr<Recorder> recorder, std::shared_ptr<Detector> vad,
                                                 RecordSessionConfiguration configuration);
    RecordSession(Private, std::shared_ptr<Recorder> recorder, std::shared_ptr<Detector> vad,
                  RecordSessionConfiguration configuration);
    // Finishes every stream and cancels both tasks.
    ~RecordSession();
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    // Throws RecordSessionError.
    QCoro::Task<void> start(bool replaysPrerollLeadIn);
    // Throws RecordSessionError (only invalidState).
    QCoro::Task<RecordSessionResult> stop();
    QCoro::Task<void> cancel();
    // Keeps the next `seconds` of captured audio (the start cue) out of the recording.
    QCoro::Task<void> suppressCapture(double seconds);
    // Holds the captured audio back (lead-in included) while the start cue sounds, until
    // `release` names the cue's span or releaseCapture; the release leaves out what was captured
    // within the span and delivers the rest.
    QCoro::Task<void> holdCapture(AudioRecordingKit::CaptureHoldRelease release);
    QCoro::Task<void> releaseCapture(std::optional<AudioRecordingKit::CaptureSpan> cue);

    RecordSessionState state() const { return m_state; }
    const RecordSessionConfiguration& configuration() const { return m_configuration; }
    bool isRecording() const;
    bool isRecordingNormally() const;
    VADKit::VADState cachedVADState() const { return m_cachedVADState; }
    // Whether the detector has judged any chunk since the start to be speech.
    bool hasHeardSpeech() const { return m_hasHeardSpeech; }
    double currentDuration() const;
    std::optional<AudioRecordingKit::AudioInputDevice> currentDevice() const;

    void setSessionLogger(std::shared_ptr<DictationSessionLogging> logger) { m_sessionLogger = std::move(logger); }
    const std::shared_ptr<DictationSessionLogging>& sessionLogger() const { return m_sessionLogger; }

    // Each read subscribes a new stream with unbounded buffering.
    fdn::AsyncStream<RecordChunkResult> processedChunks();
    // Starts with the current state.
    fdn::AsyncStream<RecordSessionState> states();
    fdn::AsyncStream<AudioSegment> segments();
    // Ends at once when the session cuts no transport chunks.
    fdn::AsyncStream<AudioSegment> transportChunks();

    // The detector's input: every n-th sample above 16 kHz (n = rate / 16000, whole part).
    static std::vector<float> downsampleForDetector(std::vector<float> samples, double sampleRate);
    // Quiet speech brought to an RMS of 0.1, with at most 20 times gain; near-silence untouched.
    static void normalizeForDetector(std::vector<float>& samples);
    // Root mean square in single precision; 0 for no samples.
    static float rootMeanSquare(const std::vector<float>& samples);

private:
    // Fan-out to any number of subscribers; finishing ends the current ones only, so a session
    // started again publishes to new subscribers.
    template<typename T>
    class Registry
    {
    public:
        fdn::AsyncStream<T> subscribe(std::optional<T> first = std::nullopt)
        {
            return m_broadcaster->subscribe(std::move(first));
        }
        void send(const T& value) { m_broadcaster->send(value); }
        void finish()
        {
            m_broadcaster->finish();
            m_broadcaster = std::make_unique<fdn::Broadcaster<T>>();
        }

    private:
        std::unique_ptr<fdn::Broadcaster<T>> m_broadcaster = std::make_unique<fdn::Broadcaster<T>>();
    };

    using Metadata = SessionLogMetadata;
    void log(SessionLogCategory category, const QString& message, const Metadata& metadata = {}) const;
    void setState(RecordSessionState state);

    RecordSessionError mapRecorderError(std::exception_ptr error) const;
    void startBackgroundTasks();
    void cancelBackgroundTasks();
    void finishOutputStreams();
    QCoro::Task<void> resetDetectorAndAccumulators();

    // Processing.
    static QCoro::Task<void> runProcessingLoop(std::weak_ptr<RecordSession> weak,
                                               fdn::AsyncStream<AudioRecordingKit::AudioSampleChunk> chunks,
                                               std::stop_token token);
    QCoro::Task<RecordChunkResult> processChunk(AudioRecordingKit::AudioSampleChunk chunk);
    void publishProcessed(const RecordChunkResult& result);
    void emitSegment(const AudioSegment& segment);
    void emitTransportChunk(const AudioSegment& chunk);

    // Device and interruption events; the no-signal policy.
    static QCoro::Task<void> monitorDeviceChanges(std::weak_ptr<RecordSession> weak,
                                                  fdn::AsyncStream<AudioRecordingKit::DeviceChangeEvent> events,
                                                  std::stop_token token);
    QCoro::Task<void> handleDeviceEvent(AudioRecordingKit::DeviceChangeEvent event);
    void handleDeviceDisconnected(const AudioRecordingKit::AudioInputDevice& device);
    QCoro::Task<void> escalateToError(QString reason, QString message);
    QCoro::Task<void> handlePermissionRevoked();
    QCoro::Task<void> abortCapture();
    void evaluateMicrophoneSignal(const RecordChunkResult& result);
    bool isLive() const;

    const RecordSessionConfiguration m_configuration;
    std::shared_ptr<DictationSessionLogging> m_sessionLogger;
    const std::shared_ptr<Recorder> m_recorder;
    const std::shared_ptr<Detector> m_vad;
    SegmentAccumulator m_segmentAccumulator;
    std::unique_ptr<SegmentAccumulator> m_transportAccumulator;
    RecordSessionState m_state = RecordSessionState::idle();
    VADKit::VADState m_previousVADState = VADKit::VADState::silence;
    VADKit::VADState m_cachedVADState = VADKit::VADState::silence;
    bool m_hasHeardSpeech = false;
    QByteArray m_accumulatedPCMData;
    Registry<RecordChunkResult> m_processedChunkContinuations;
    Registry<RecordSessionState> m_stateContinuations;
    Registry<AudioSegment> m_segmentContinuations;
    Registry<AudioSegment> m_transportChunkContinuations;
    fdn::TaskHandle<void> m_processingTask;
    fdn::TaskHandle<void> m_deviceMonitorTask;
    NoMicrophoneSignalPolicy::State m_noMicrophoneSignalState;
    // Counts accepted cancels and captures torn down, so a start or stop that was waiting
    // notices that its buffers are no longer its own.
    std::uint64_t m_teardownGeneration = 0;
};

} // namespace vorela
