// The level meter's order of starts and stops, the debounce of device changes and the warning's
// following of the microphone's gain, over a recorder the test holds back and a clock it moves.
#include "Dictation/Adapters/dictation_audio_service_adapter.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "Foundation/errors.h"
#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using AudioRecordingKit::DeviceChangeEvent;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationSettingsState;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

AudioInputDevice device(std::uint32_t id, QString uid)
{
    AudioInputDevice made;
    made.id = id;
    made.name = QStringLiteral("Mic ") + uid;
    made.uid = std::move(uid);
    made.deviceType = AudioInputDeviceType::usb;
    made.channelCount = 1;
    return made;
}

// Lists what the test sets, counts listings and level starts and stops; a start can be held
// until the test lets it go, or refused.
class ControlledRecorder final : public AudioRecordingKit::AudioRecorder
{
public:
    std::vector<AudioInputDevice> devices;
    int listings = 0;
    int starts = 0;
    int stops = 0;
    bool refusesStart = false;
    bool holdsStart = false;
    fdn::Broadcaster<float> levels;
    fdn::Broadcaster<DeviceChangeEvent> changes;

    void releaseStart() { m_release.send(true); }

    fdn::AsyncStream<float> audioLevelStream() override { return levels.subscribe(); }
    fdn::AsyncStream<AudioRecordingKit::AudioSampleChunk> audioSampleStream() override
    {
        return fdn::makeStream<AudioRecordingKit::AudioSampleChunk>().stream;
    }
    fdn::AsyncStream<AudioRecordingKit::RecordingState> stateStream() override
    {
        return fdn::makeStream<AudioRecordingKit::RecordingState>().stream;
    }
    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() override { return changes.subscribe(); }
    fdn::AsyncStream<AudioRecordingKit::MicrophonePermissionStatus> permissionStream() override
    {
        return fdn::makeStream<AudioRecordingKit::MicrophonePermissionStatus>().stream;
    }
    QCoro::Task<AudioRecordingKit::MicrophonePermissionStatus> permissionStatus() override
    {
        co_return AudioRecordingKit::MicrophonePermissionStatus::granted;
    }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    QCoro::Task<std::vector<AudioInputDevice>> availableDevices() override
    {
        ++listings;
        std::vector<AudioInputDevice> listed = devices;
        co_return listed;
    }
    std::optional<AudioInputDevice> currentDevice() const override { return m_current; }
    QCoro::Task<void> selectDevice(AudioInputDevice chosen) override
    {
        m_current = chosen;
        co_return;
    }
    void clearSelectedDevice() override { m_current.reset(); }
    AudioRecordingKit::RecordingState state() const override { return AudioRecordingKit::RecordingState::idle(); }
    bool isCapturing() const override { return false; }
    QCoro::Task<void> startRecording(AudioRecordingKit::AudioRecordingConfiguration) override { co_return; }
    QCoro::Task<AudioRecordingKit::AudioRecordingResult> stopRecording(AudioRecordingKit::AudioExportFormat) override
    {
        co_return AudioRecordingKit::AudioRecordingResult{};
    }
    QCoro::Task<void> cancelRecording() override { co_return; }
    QCoro::Task<void> pauseRecording() override { co_return; }
    QCoro::Task<void> resumeRecording() override { co_return; }
    QCoro::Task<void> startMonitoringLevels() override
    {
        ++starts;
        if (holdsStart) {
            auto release = m_release.subscribe();
            co_await release.next();
        }
        if (refusesStart)
            throw AudioRecordingKit::AudioRecordingError::internalError(QStringLiteral("refused"));
    }
    QCoro::Task<void> stopMonitoringLevels() override
    {
        ++stops;
        co_return;
    }
    QCoro::Task<void> prewarm() override { co_return; }
    qint64 suppressionDroppedSampleCount() const override { return 0; }
    double currentDuration() const override { return 0; }
    std::optional<fdn::Duration> lastStreamStartDuration() const override { return std::nullopt; }

private:
    std::optional<AudioInputDevice> m_current;
    fdn::Broadcaster<bool> m_release;
};

class DictationAudioServiceAdapterTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        recorder->devices = {device(1, QStringLiteral("mic-a")), device(2, QStringLiteral("mic-b"))};
        DictationAudioServiceAdapter::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.clamshellMonitor = std::make_shared<FakeClamshellDisplayMonitor>();
        dependencies.captureStateReader = [](const AudioInputDevice&) {
            return std::optional<AudioInputDeviceCaptureState>();
        };
        dependencies.clock = &clock;
        adapter = DictationAudioServiceAdapter::create(std::move(dependencies));
        run(adapter->refreshDevices(state));
    }

    void run(QCoro::Task<void> task) { runTask(std::move(task), {std::chrono::seconds(5), false, &clock}); }

    std::shared_ptr<ControlledRecorder> recorder = std::make_shared<ControlledRecorder>();
    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
    std::shared_ptr<DictationAudioServiceAdapter> adapter;
};

TEST_F(DictationAudioServiceAdapterTest, AStopWhileTheRecorderIsStillStartingLeavesTheMeterStopped)
{
    recorder->holdsStart = true;
    auto starting = fdn::spawn(fdn::mainExecutor(), [this]() { return adapter->startLevelMonitoring(); });
    runUntilIdle(clock);
    ASSERT_EQ(recorder->starts, 1);
    EXPECT_TRUE(adapter->isLevelMeterPresent());
    EXPECT_FALSE(adapter->isLevelMeterRunning());

    run(adapter->stopLevelMonitoring());
    EXPECT_FALSE(adapter->isLevelMeterPresent());
    recorder->releaseStart();
    runUntilIdle(clock);
    ASSERT_TRUE(starting.isFinished());

    EXPECT_FALSE(adapter->isLevelMeterPresent());
    // The late start is undone at the recorder too.
    EXPECT_EQ(recorder->stops, 2);
    recorder->levels.send(0.5f);
    runUntilIdle(clock);
    EXPECT_EQ(state->audioLevel(), 0.0f);
    EXPECT_EQ(state->audioLevelCount(), 0);
}

TEST_F(DictationAudioServiceAdapterTest, AFailedStartLeavesTheMeterIdleSoTheNextStartTriesAgainAndAccumulates)
{
    recorder->refusesStart = true;
    run(adapter->startLevelMonitoring());
    EXPECT_FALSE(adapter->isLevelMeterPresent());
    EXPECT_EQ(state->audioLevel(), 0.0f);

    recorder->refusesStart = false;
    run(adapter->startLevelMonitoring());
    EXPECT_EQ(recorder->starts, 2);
    ASSERT_TRUE(adapter->isLevelMeterRunning());
    for (float level : {0.25f, 0.5f, 0.125f}) {
        recorder->levels.send(level);
        runUntilIdle(clock);
    }
    EXPECT_EQ(state->audioLevel(), 0.125f);
    EXPECT_DOUBLE_EQ(state->audioLevelSum(), 0.875);
    EXPECT_EQ(state->audioLevelCount(), 3);
    EXPECT_EQ(state->audioLevelPeak(), 0.5f);

    // A new start begins its sums again.
    run(adapter->stopLevelMonitoring());
    run(adapter->startLevelMonitoring());
    EXPECT_EQ(state->audioLevelCount(), 0);
    EXPECT_EQ(state->audioLevelPeak(), 0.0f);
}

TEST_F(DictationAudioServiceAdapterTest, ABurstOfDeviceChangesGivesOneRefreshHalfASecondAfterTheLast)
{
    ASSERT_EQ(recorder->listings, 1);
    recorder->devices.push_back(device(3, QStringLiteral("mic-c")));
    for (int i = 0; i < 3; ++i) {
        recorder->changes.send(DeviceChangeEvent::deviceConnected(recorder->devices.back()));
        runUntilIdle(clock);
        clock.advance(200ms);
        runUntilIdle(clock);
    }
    // 200 ms after the last change.
    clock.advance(200ms);
    runUntilIdle(clock);
    EXPECT_EQ(recorder->listings, 1);
    clock.advance(150ms);
    runUntilIdle(clock);
    EXPECT_EQ(recorder->listings, 2);
    EXPECT_EQ(state->availableDevices().size(), 3);
    clock.advance(2s);
    runUntilIdle(clock);
    EXPECT_EQ(recorder->listings, 2);
}

TEST_F(DictationAudioServiceAdapterTest, ARunningMeterIsSuspendedWhenTheSavedMicrophoneGoes)
{
    state->setMicrophoneDeviceUID(QStringLiteral("mic-b"));
    run(adapter->refreshDevices(state));
    ASSERT_EQ(recorder->currentDevice()->uid, QStringLiteral("mic-b"));
    run(adapter->startLevelMonitoring());
    ASSERT_TRUE(adapter->isLevelMeterRunning());

    recorder->devices.pop_back();
    recorder->changes.send(DeviceChangeEvent::deviceDisconnected(device(2, QStringLiteral("mic-b"))));
    runUntilIdle(clock);
    clock.advance(600ms);
    runUntilIdle(clock);

    EXPECT_FALSE(adapter->isLevelMeterPresent());
    EXPECT_EQ(state->microphoneWarning(), DictationMicrophoneWarning::savedMicrophoneUnavailable);
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("mic-b"));
    // The recorder fell back to the remaining device.
    EXPECT_EQ(recorder->currentDevice()->uid, QStringLiteral("mic-a"));
}

QCoro::Task<void> finished(fdn::TaskHandle<void> task)
{
    co_await task.finished();
}

// Every read of the cache has landed and its announcement been handled.
void settleReads(AudioInputCaptureStateCache& cache, fdn::FakeClock& clock)
{
    while (!cache.inFlight().empty()) {
        const fdn::TaskHandle<void> task = cache.inFlight().begin()->second.task;
        runTask(finished(task), {std::chrono::seconds(5), false, &clock});
        runUntilIdle(clock);
    }
}

TEST_F(DictationAudioServiceAdapterTest, TheWarningFollowsTheGainChangesAndNothingIsReadWhileNothingChanges)
{
    fdn::SerialQueue queue{QStringLiteral("test.captureStateProducer")};
    std::atomic<bool> muted{false};
    std::atomic<int> reads{0};
    const auto cache = AudioInputCaptureStateCache::create(
        [&](std::uint32_t) {
        ++reads;
        return AudioInputDeviceCaptureState{muted.load(), 1.0F};
        },
        queue.executor());
    bool dictating = false;
    DictationAudioServiceAdapter::Dependencies dependencies;
    dependencies.recorder = recorder;
    dependencies.captureStateCache = cache;
    dependencies.dictationSessionActiveReader = [&] { return dictating; };
    dependencies.clock = &clock;
    dependencies.microphoneWarningRule = [](const std::optional<AudioInputDevice>&, const ClamshellDisplayTopology&,
                                            const std::optional<AudioInputDeviceCaptureState>& capture) {
        return capture && capture->isMuted.value_or(false) ? std::optional(DictationMicrophoneWarning::mutedInputDevice)
                                                           : std::nullopt;
    };
    const auto gains = DictationAudioServiceAdapter::create(std::move(dependencies));
    const auto page = std::make_shared<DictationSettingsState>();
    run(gains->refreshDevices(page));
    settleReads(*cache, clock);
    ASSERT_TRUE(recorder->currentDevice());
    const std::uint32_t source = AudioRecordingKit::sourceIndexOfDevice(recorder->currentDevice()->id);
    EXPECT_EQ(page->microphoneWarning(), std::nullopt);

    // Idle: ten seconds without a change read nothing.
    const int readsWhenSettled = reads;
    muted = true;
    for (int i = 0; i < 20; ++i) {
        clock.advance(500ms);
        runUntilIdle(clock);
    }
    settleReads(*cache, clock);
    EXPECT_EQ(reads, readsWhenSettled);

    cache->noteGainChanged(source);
    settleReads(*cache, clock);
    EXPECT_EQ(page->microphoneWarning(), DictationMicrophoneWarning::mutedInputDevice);

    // During a dictation the page stays as it is, and follows once the dictation has ended.
    dictating = true;
    muted = false;
    cache->noteGainChanged(source);
    settleReads(*cache, clock);
    clock.advance(500ms);
    runUntilIdle(clock);
    EXPECT_EQ(page->microphoneWarning(), DictationMicrophoneWarning::mutedInputDevice);
    dictating = false;
    clock.advance(500ms);
    runUntilIdle(clock);
    settleReads(*cache, clock);
    EXPECT_EQ(page->microphoneWarning(), std::nullopt);
}

} // namespace
} // namespace vorela
