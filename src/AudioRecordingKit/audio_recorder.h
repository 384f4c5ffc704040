#pragma once
// The one interface through which the rest of the program captures microphone audio: event
// streams, permission, devices, the recording itself, level metering, prewarm and preroll.
// Members are used on the main thread; asynchronous members continue there.

#include "AudioRecordingKit/audio_ducking.h"
#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/audio_recording_values.h"
#include "AudioRecordingKit/recording_events.h"

#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace AudioRecordingKit {

class AudioRecorder
{
public:
    virtual ~AudioRecorder() = default;

    // Each read makes a new subscription.
    // 0: input levels 0...1; keeps only the newest unread value.
    virtual fdn::AsyncStream<float> audioLevelStream() = 0;
    // 1: captured chunks; every chunk is kept.
    virtual fdn::AsyncStream<AudioSampleChunk> audioSampleStream() = 0;
    // 2: recorder states, starting with the current one.
    virtual fdn::AsyncStream<RecordingState> stateStream() = 0;
    // 3: device events and interruptions of a recording.
    virtual fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() = 0;
    // 4: microphone access, starting with the current status.
    virtual fdn::AsyncStream<MicrophonePermissionStatus> permissionStream() = 0;
    // 5: failures of prewarm and preroll. The default never yields.
    virtual fdn::AsyncStream<AudioRecordingError> prewarmErrorStream();

    // 6
    virtual QCoro::Task<MicrophonePermissionStatus> permissionStatus() = 0;
    // 7: true when access is granted.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // 8: the input devices, listed off the main thread; empty when listing fails.
    virtual QCoro::Task<std::vector<AudioInputDevice>> availableDevices() = 0;
    // 9
    virtual std::optional<AudioInputDevice> currentDevice() const = 0;
    // 10: validates the device, makes it the chosen one and moves an active recording to it.
    virtual QCoro::Task<void> selectDevice(AudioInputDevice device) = 0;
    // 11: forgets the chosen device; a running recording goes on.
    virtual void clearSelectedDevice() = 0;
    // 12
    virtual RecordingState state() const = 0;
    // 13: the microphone is in use: a recording, a preroll (or its activation) or metering.
    virtual bool isCapturing() const = 0;
    // 14
    virtual QCoro::Task<void> startRecording(AudioRecordingConfiguration configuration) = 0;
    // 15
    virtual QCoro::Task<AudioRecordingResult> stopRecording(AudioExportFormat exportFormat) = 0;
    // 16: ends a recording (or only a preroll) and discards its audio; never throws.
    virtual QCoro::Task<void> cancelRecording() = 0;
    // 17
    virtual QCoro::Task<void> pauseRecording() = 0;
    // 18
    virtual QCoro::Task<void> resumeRecording() = 0;
    // 19: meters input levels outside a recording.
    virtual QCoro::Task<void> startMonitoringLevels() = 0;
    // 20
    virtual QCoro::Task<void> stopMonitoringLevels() = 0;
    // 21: prepares a capture unit for the next recording; failures go to prewarmErrorStream.
    virtual QCoro::Task<void> prewarm() = 0;
    // 22: starts capturing into the short preroll buffer. The default does nothing.
    virtual QCoro::Task<void> beginPreroll();
    // 23: ends preroll capture. The default does nothing.
    virtual QCoro::Task<void> cancelPreroll();
    // 24: drops that many seconds of the audio captured next. The default does nothing.
    virtual QCoro::Task<void> suppressCapture(double seconds);
    // Holds the recording's audio back from the sample stream (it is still recorded), lead-in
    // included, until `release` names the span to leave out, releaseCapture, or the recording's
    // end (which keeps it all). The recorder keeps `release` only while it holds. The default does
    // nothing.
    virtual QCoro::Task<void> holdCapture(CaptureHoldRelease release);
    // Leaves out what was captured within `cut` (wall time), then delivers the held audio. The
    // default does nothing.
    virtual QCoro::Task<void> releaseCapture(std::optional<CaptureSpan> cut);
    // 25
    virtual qint64 suppressionDroppedSampleCount() const = 0;
    // 26: seconds recorded so far without paused time, never negative.
    virtual double currentDuration() const = 0;
    // 27: how long the last capture start took.
    virtual std::optional<fdn::Duration> lastStreamStartDuration() const = 0;
};

// Makes the program's recorder.
struct AudioRecorderFactory
{
    static std::shared_ptr<AudioRecorder> create(std::shared_ptr<AudioRecordingLogging> logger,
                                                 std::shared_ptr<AudioDucking> ducking);
};

} // namespace AudioRecordingKit
