#include "Dictation/Session/Executors/begin_preroll_executor.h"

#include "Dictation/Session/Executors/testing/fake_orchestrator.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace AudioRecordingKit;

// The fed recorder with a level stream the test drives and a count of preroll starts.
class LevelRecorder final : public AudioRecorder
{
public:
    void sendLevel(float level) { levels.send(level); }

    fdn::Broadcaster<float> levels;
    int prerollStarts = 0;
    record_testing::FeedingAudioRecorder inner;

    fdn::AsyncStream<float> audioLevelStream() override { return levels.subscribe(); }
    fdn::AsyncStream<AudioSampleChunk> audioSampleStream() override { return inner.audioSampleStream(); }
    fdn::AsyncStream<RecordingState> stateStream() override { return inner.stateStream(); }
    fdn::AsyncStream<DeviceChangeEvent> deviceChangeStream() override { return inner.deviceChangeStream(); }
    fdn::AsyncStream<MicrophonePermissionStatus> permissionStream() override { return inner.permissionStream(); }
    QCoro::Task<MicrophonePermissionStatus> permissionStatus() override { return inner.permissionStatus(); }
    QCoro::Task<bool> requestPermission() override { return inner.requestPermission(); }
    QCoro::Task<std::vector<AudioInputDevice>> availableDevices() override { return inner.availableDevices(); }
    std::optional<AudioInputDevice> currentDevice() const override { return inner.currentDevice(); }
    QCoro::Task<void> selectDevice(AudioInputDevice device) override { return inner.selectDevice(std::move(device)); }
    void clearSelectedDevice() override {}
    RecordingState state() const override { return inner.state(); }
    bool isCapturing() const override { return false; }
    QCoro::Task<void> startRecording(AudioRecordingConfiguration configuration) override
    {
        return inner.startRecording(configuration);
    }
    QCoro::Task<AudioRecordingResult> stopRecording(AudioExportFormat format) override
    {
        return inner.stopRecording(format);
    }
    QCoro::Task<void> cancelRecording() override { return inner.cancelRecording(); }
    QCoro::Task<void> pauseRecording() override { return inner.pauseRecording(); }
    QCoro::Task<void> resumeRecording() override { return inner.resumeRecording(); }
    QCoro::Task<void> startMonitoringLevels() override { return inner.startMonitoringLevels(); }
    QCoro::Task<void> stopMonitoringLevels() override { return inner.stopMonitoringLevels(); }
    QCoro::Task<void> prewarm() override { return inner.prewarm(); }
    QCoro::Task<void> beginPreroll() override
    {
        ++prerollStarts;
        co_return;
    }
    qint64 suppressionDroppedSampleCount() const override { return 0; }
    double currentDuration() const override { return 0; }
    std::optional<fdn::Duration> lastStreamStartDuration() const override { return std::nullopt; }
};

class NoDeviceChoice final : public RecorderDeviceStrategy
{
public:
    QCoro::Task<DeviceSelectionOutcome> selectDevice(std::vector<AudioInputDevice>) const override
    {
        co_return DeviceSelectionOutcome(std::nullopt, false);
    }
};

class BeginPrerollExecutorTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        if (!orchestrator)
            return;
        for (auto& [id, task] : orchestrator->audioLevelTasks())
            task.cancel();
        orchestrator.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void begin(const SessionID& id) { fdn::testing::runTask(executor.execute(SessionEffect::BeginPreroll{id}), clock); }

    std::shared_ptr<testing::FakeOrchestrator> orchestrator = testing::FakeOrchestrator::create(clock);
    BeginPrerollExecutor executor{*orchestrator};
    SessionID id = SessionID::make();
};

TEST_F(BeginPrerollExecutorTest, StoresBothTasksBeforeThePrerollHasStarted)
{
    begin(id);

    ASSERT_EQ(orchestrator->prerollTasks().count(id), 1u);
    ASSERT_EQ(orchestrator->audioLevelTasks().count(id), 1u);
    const fdn::TaskHandle<void> preroll = orchestrator->prerollTasks().at(id);
    EXPECT_FALSE(preroll.isFinished()) << "the effect does not wait for the recorder";

    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(preroll.isFinished());
    EXPECT_EQ(orchestrator->recorders.size(), 1u) << "the preroll prepared the shared recorder";
}

TEST_F(BeginPrerollExecutorTest, TimesThePrerollOnTheStartupTraceWhenThereIsOne)
{
    struct Case
    {
        bool withTrace;
        std::size_t spans;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("hotkey"), clock);
        orchestrator->startupTrace() = c.withTrace ? trace : nullptr;
        begin(id);
        fdn::testing::runUntilIdle(clock);

        std::size_t spans = 0;
        for (const DictationStartupTrace::Entry& entry : trace->entries())
            spans += entry.label == QLatin1String("preroll.beginPreroll") && entry.duration ? 1 : 0;
        EXPECT_EQ(spans, c.spans) << "with trace: " << c.withTrace;
        EXPECT_TRUE(orchestrator->prerollTasks().at(id).isFinished());
    }
}

TEST_F(BeginPrerollExecutorTest, ASecondBeginForTheSameSessionKeepsTheSecondPairAndLetsTheFirstRun)
{
    begin(id);
    const fdn::TaskHandle<void> firstPreroll = orchestrator->prerollTasks().at(id);
    const fdn::TaskHandle<void> firstLevels = orchestrator->audioLevelTasks().at(id);
    begin(id);

    EXPECT_EQ(orchestrator->prerollTasks().size(), 1u);
    EXPECT_EQ(orchestrator->audioLevelTasks().size(), 1u);
    EXPECT_NE(orchestrator->prerollTasks().at(id).stopToken(), firstPreroll.stopToken());
    EXPECT_NE(orchestrator->audioLevelTasks().at(id).stopToken(), firstLevels.stopToken());
    EXPECT_FALSE(firstPreroll.isCancelled());
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(firstPreroll.isFinished());
    EXPECT_TRUE(orchestrator->prerollTasks().at(id).isFinished());
    firstLevels.cancel();
}

class PrerollLevelTest : public BeginPrerollExecutorTest
{
protected:
    void SetUp() override
    {
        orchestrator->managedRecorderValue = ManagedAudioRecorder::create(
            std::make_shared<NoDeviceChoice>(), nullptr, std::chrono::seconds(1), [] { return true; },
            [recorder = recorder] { return recorder; }, nullptr, clock);
    }

    std::shared_ptr<LevelRecorder> recorder = std::make_shared<LevelRecorder>();
};

TEST_F(PrerollLevelTest, ThePrerollStartsOnThePreparedRecorderAndItsLevelsReachThePill)
{
    begin(id);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recorder->prerollStarts, 1);
    const auto state = orchestrator->dictationSessionState();
    EXPECT_FALSE(state->isCaptureLive());

    for (const float level : {0.25f, 0.5f}) {
        recorder->sendLevel(level);
        fdn::testing::runUntilIdle(clock);
        EXPECT_FLOAT_EQ(state->audioLevel(), level);
        EXPECT_TRUE(state->isCaptureLive()) << "live from the first level on";
    }
}

TEST_F(PrerollLevelTest, TheLevelMirrorStopsWhenCancelledOrWhenTheOrchestratorIsGone)
{
    begin(id);
    fdn::testing::runUntilIdle(clock);
    const fdn::TaskHandle<void> levels = orchestrator->audioLevelTasks().at(id);
    const auto state = orchestrator->dictationSessionState();
    levels.cancel();
    recorder->sendLevel(0.75f);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(levels.isFinished());
    EXPECT_FLOAT_EQ(state->audioLevel(), 0.0f);

    begin(id);
    fdn::testing::runUntilIdle(clock);
    const fdn::TaskHandle<void> second = orchestrator->audioLevelTasks().at(id);
    // Out of the map, so the stand-in's own clean-up does not cancel it: only the orchestrator's
    // absence can end it.
    orchestrator->audioLevelTasks().erase(id);
    std::weak_ptr<testing::FakeOrchestrator> weak = orchestrator;
    orchestrator.reset();
    ASSERT_TRUE(weak.expired());
    recorder->sendLevel(0.75f);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_FLOAT_EQ(state->audioLevel(), 0.0f);
}

TEST_F(BeginPrerollExecutorTest, IgnoresEveryOtherEffect)
{
    fdn::testing::runTask(executor.execute(SessionEffect::Launch{id}), clock);
    EXPECT_TRUE(orchestrator->prerollTasks().empty());
    EXPECT_TRUE(orchestrator->audioLevelTasks().empty());
    EXPECT_FALSE(orchestrator->managedRecorderMade());
}

} // namespace
} // namespace vorela
