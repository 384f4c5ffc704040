#pragma once
// What a recording (or the preroll before it) captured and what its subscribers were given: the
// preroll window, the recording's samples, audio waiting for a first subscriber, the cue's
// suppression, the hold and its release with the cue taken out, and the map from wall time to
// the recording's samples. Owned by the recorder; main thread only.

#include "AudioRecordingKit/audio_recording_values.h"
#include "AudioRecordingKit/recorder_subscribers_p.h"

#include "Foundation/clock.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <optional>
#include <vector>

namespace AudioRecordingKit {

class RecordedCapture
{
public:
    // Chunks go to `samples` and smoothed levels to `levels`; both are the recorder's and outlive
    // this.
    RecordedCapture(fdn::Clock& clock, const detail::Subscribers<AudioSampleChunk>& samples,
                    const detail::Subscribers<float>& levels);
    RecordedCapture(const RecordedCapture&) = delete;
    RecordedCapture& operator=(const RecordedCapture&) = delete;

    // A captured buffer: into the preroll window while `prerolling`, else into the recording.
    void take(QByteArray pcm, std::vector<float> floatSamples, float level, bool prerolling);
    // What a stopped unit still held.
    void takeTail(const QByteArray& tail, bool prerolling);

    // The preroll's stream starts at `sampleRate`: what it hands over from now on is its head.
    void beginPreroll(double sampleRate);
    void clearPreroll() { m_prerollBuffer.clear(); }
    void clearPending() { m_pendingPrerollData.reset(); }
    void resetLevel() { m_smoothedLevel = 0; }
    double prerollSampleRate() const { return m_prerollSampleRate; }

    // A recording of its own stream begins at `sampleRate`, empty.
    void beginRecording(double sampleRate);
    // Its first buffer is to be timed from `at`.
    void anchorAt(const QDateTime& at);
    // The preroll becomes the recording, with its head when `configuration` replays it. Answers
    // when the recording counts as begun.
    QDateTime commitPreroll(const AudioRecordingConfiguration& configuration);

    // Drops that many seconds of the audio captured next, at the recording's rate.
    void suppress(double seconds);
    void disarmSuppression() { m_suppressionSamplesRemaining = 0; }
    qint64 droppedSampleCount() const { return m_suppressionDroppedSampleCount; }

    void hold(CaptureHoldRelease release);
    // Ends a hold: drops what was captured within `cut`, then delivers the recording so far.
    void release(std::optional<CaptureSpan> cut);
    // Ends a hold without delivering.
    void forgetHold();
    // What a stop during a hold leaves out: the cut once known, else what the release names now.
    std::optional<CaptureSpan> cutAtStop(const QDateTime& endTime);

    const QByteArray& recordedAudio() const { return m_accumulatedPCMData; }
    // The recording is over: nothing held, recorded, waiting or suppressed, and no rate.
    void reset();

private:
    void appendToPrerollBuffer(const QByteArray& pcm);
    void holdPendingAudio(const QByteArray& pcm);
    void deliverPendingAudio(const QByteArray& data, double sampleRate);

    fdn::Clock& m_clock;
    const detail::Subscribers<AudioSampleChunk>& m_samples;
    const detail::Subscribers<float>& m_levels;
    // The recording's rate; none outside a recording.
    std::optional<double> m_recordingRate;
    QByteArray m_accumulatedPCMData;
    std::int64_t m_totalSamplesRecorded = 0;
    float m_smoothedLevel = 0;
    QByteArray m_prerollBuffer;
    double m_prerollSampleRate = 16000;
    std::optional<QByteArray> m_pendingPrerollData;
    std::int64_t m_suppressionSamplesRemaining = 0;
    qint64 m_suppressionDroppedSampleCount = 0;
    // Delivery held back by hold(), and what ends the hold.
    bool m_holdsDelivery = false;
    CaptureHoldRelease m_holdRelease;
    // The span the release named, kept until the capture has caught up with it.
    std::optional<CaptureSpan> m_heldCut;
    // When the newest captured buffer arrived, and how many recording samples (preroll samples
    // while prerolling) it ended at: the map from wall time to the recording's samples.
    QDateTime m_anchorTime;
    std::int64_t m_anchorSamples = 0;
};

} // namespace AudioRecordingKit
