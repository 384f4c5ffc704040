// The neural voice-activity detector: the Silero model's per-frame speech probability turned into
// silence and speech with hysteresis, flush readiness after a passage, and end trimming.
#pragma once

#include "Foundation/actor.h"
#include "Foundation/idle_release.h"
#include "VADKit/sample_ring_buffer.h"
#include "VADKit/voice_activity_detector.h"

#include <QString>

#include <memory>
#include <span>

namespace ModelRuntime {
class BoundRun;
class Session;
} // namespace ModelRuntime

namespace VADKit {

// When the model's session goes after the detector's last use, and on which clock.
using ModelIdleRelease = fdn::IdleReleaseTime;

// The model sees each frame after the last samples of the one before it; without them it marks
// no speech at all.
int64_t contextSampleCount(double sampleRate);

class SileroVAD final : public fdn::Actor, public TrimmingVoiceActivityDetector
{
public:
    // On the process's detector thread "com.vorela.VADKit". Throws ModelRuntime::ModelRuntimeError
    // when the file is no model or not one with the detector's inputs and outputs, and
    // std::invalid_argument for a configuration whose counts are not finite and positive.
    explicit SileroVAD(const QString& modelURL,
                       VADConfiguration configuration = VADConfiguration::defaultConfiguration(),
                       ModelIdleRelease idleRelease = {});
    // Bound to `executor` (tests, benchmarks).
    SileroVAD(fdn::Executor& executor, const QString& modelURL, VADConfiguration configuration,
              ModelIdleRelease idleRelease = {});
    ~SileroVAD() override;

    // Resets the detector and opens the model again if it was released; false when it cannot be
    // opened (the file went or changed). The detection's own state never goes with the model.
    QCoro::Task<bool> prepare();

    QCoro::Task<VADState> state() override;
    QCoro::Task<int64_t> processedSampleCount() override;
    QCoro::Task<float> lastProbability() override;
    QCoro::Task<VADProcessResult> process(std::vector<float> samples) override;
    QCoro::Task<void> reset() override;
    QCoro::Task<int64_t> trimmedSampleCount(int64_t totalSamples) override;

    const VADConfiguration& configuration() const { return m_configuration; }
    int64_t postSpeechSilenceFrames() const { return m_postSpeechSilenceFrames; }
    int64_t tailPaddingSamples() const { return m_tailPaddingSamples; }

    // The same, called on the detector's executor.
    VADState stateNow() const;
    int64_t processedSampleCountNow() const;
    float lastProbabilityNow() const;
    VADProcessResult processNow(std::span<const float> samples);
    void resetNow();
    int64_t trimmedSampleCountNow(int64_t totalSamples) const;
    // One frame of exactly frameSize samples; false when it was not processed.
    bool processFrame(std::span<const float> frame);
    const SampleRingBuffer& ringBuffer() const { return m_ringBuffer; }
    // Whether runs still go through the bound buffers.
    bool runsBound() const { return m_bound != nullptr; }
    bool prepareNow();
    // Whether the model's session is open now.
    bool holdsModel() const { return m_session != nullptr; }

private:
    // Opens the model, checks its inputs and outputs and binds our buffers to them; throws as the
    // constructor says.
    void openModel();
    // Opens it again after a release; false when it cannot be.
    bool reopenModel();
    // After each use: frees the session once the idle time passes with no later use.
    void releaseWhenIdle();

    // The model's probability for one frame; nullopt when the run failed (the state is kept).
    std::optional<float> runInference(std::span<const float> frame);
    // The same without the binding: the model's outputs are read whatever their shapes.
    std::optional<float> runCopying();

    VADConfiguration m_configuration;
    QString m_modelURL;
    std::unique_ptr<ModelRuntime::Session> m_session;
    int64_t m_postSpeechSilenceFrames = 0;
    int64_t m_tailPaddingSamples = 0;
    int64_t m_contextSamples = 0;
    // The recurrent state: 2 x 1 x 128 floats. Bound: it never moves.
    std::vector<float> m_stateData;
    std::vector<float> m_nextState;
    float m_probabilityOut = 0.0f;
    int64_t m_sampleRateValue = 0;
    VADState m_state = VADState::silence;
    int64_t m_framesProcessed = 0;
    int64_t m_speechFrameCount = 0;
    int64_t m_silenceFrameCount = 0;
    // framesProcessed at the last speech frame; 0: none since creation or reset.
    int64_t m_lastSpeechFrameIndex = 0;
    SampleRingBuffer m_ringBuffer;
    int64_t m_silenceHoldFramesRemaining = 0;
    float m_lastProbability = 0.0f;
    // The model's input: the context followed by the frame.
    std::vector<float> m_input;
    std::vector<int64_t> m_sampleRateShape;
    // Runs over the buffers above; dropped for good once the model's outputs do not fit them.
    std::unique_ptr<ModelRuntime::BoundRun> m_bound;
    // Last: its wait ends before the session it frees goes.
    fdn::IdleRelease m_idle;
};

} // namespace VADKit
