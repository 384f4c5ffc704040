#include "AudioRecordingKit/audio_recorder.h"

#include "Foundation/executor.h"

namespace AudioRecordingKit {

fdn::AsyncStream<AudioRecordingError> AudioRecorder::prewarmErrorStream()
{
    // The producer end goes at once: a recorder without prewarm never reports.
    return fdn::makeStream<AudioRecordingError>().stream;
}

QCoro::Task<void> AudioRecorder::beginPreroll()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

QCoro::Task<void> AudioRecorder::cancelPreroll()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

QCoro::Task<void> AudioRecorder::suppressCapture(double)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

QCoro::Task<void> AudioRecorder::holdCapture(CaptureHoldRelease)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

QCoro::Task<void> AudioRecorder::releaseCapture(std::optional<CaptureSpan>)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
}

} // namespace AudioRecordingKit
