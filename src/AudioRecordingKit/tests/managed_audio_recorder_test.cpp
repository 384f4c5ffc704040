#include "AudioRecordingKit/managed_audio_recorder.h"

#include "recording_log_fake.h"
#include "scripted_audio_recorder.h"
#include "test_devices.h"

#include "Foundation/testing/run.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAudioRecorder;

AudioInputDevice device(std::uint32_t id, AudioInputDeviceType type, bool isDefault = false)
{
    return testing::testDevice(id, type, isDefault);
}

class ScriptedStrategy final : public RecorderDeviceStrategy
{
public:
    QCoro::Task<DeviceSelectionOutcome> selectDevice(std::vector<AudioInputDevice> devices) const override
    {
        ++calls;
        lastDevices = devices;
        DeviceSelectionOutcome answer = outcome;
        co_return answer;
    }

    DeviceSelectionOutcome outcome{std::nullopt, true};
    mutable int calls = 0;
    mutable std::vector<AudioInputDevice> lastDevices;
};

std::vector<QString> messages(const testing::RecordingLog& log)
{
    std::vector<QString> out;
    for (const testing::RecordingLog::Line& line : log.lines())
        out.push_back(line.message);
    return out;
}

template<typename R>
R await(QCoro::Task<R> task, fdn::FakeClock& clock)
{
    return fdn::testing::runTask(std::move(task), fdn::testing::Guard{.autoAdvance = false, .clock = &clock});
}

class ManagedAudioRecorderTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        managed.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<ManagedAudioRecorder> make()
    {
        managed = ManagedAudioRecorder::create(
            strategy, log, 1s, [this] { return authorized; },
            [this] {
            auto recorder = std::make_shared<ScriptedAudioRecorder>();
            recorder->devices = devices;
            recorder->refusedIds = refusedIds;
            recorder->deviceAfterSelection = deviceAfterSelection;
            recorders.push_back(recorder);
            return recorder;
            },
            workspace, clock);
        return managed;
    }

    // Prepares and lets the device observation start.
    ManagedAudioRecorder::Prepared prepared()
    {
        ManagedAudioRecorder::Prepared result = await(managed->prepare(), clock);
        fdn::testing::runUntilIdle(clock);
        return result;
    }

    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::vector<AudioInputDevice> devices = {device(1, AudioInputDeviceType::builtIn, true),
                                             device(4, AudioInputDeviceType::usb)};
    std::set<std::uint32_t> refusedIds;
    std::optional<AudioInputDevice> deviceAfterSelection;
    bool authorized = true;
    std::shared_ptr<ScriptedStrategy> strategy = std::make_shared<ScriptedStrategy>();
    std::shared_ptr<testing::RecordingLog> log = std::make_shared<testing::RecordingLog>();
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::vector<std::shared_ptr<ScriptedAudioRecorder>> recorders;
    std::shared_ptr<ManagedAudioRecorder> managed;
};

QCoro::Task<std::pair<ManagedAudioRecorder::Prepared, ManagedAudioRecorder::Prepared>> prepareTwice(
    std::shared_ptr<ManagedAudioRecorder> managed)
{
    QCoro::Task<ManagedAudioRecorder::Prepared> first = managed->prepare();
    QCoro::Task<ManagedAudioRecorder::Prepared> second = managed->prepare();
    ManagedAudioRecorder::Prepared a = co_await std::move(first);
    ManagedAudioRecorder::Prepared b = co_await std::move(second);
    co_return std::make_pair(a, b);
}

TEST_F(ManagedAudioRecorderTest, CallersBeforeTheFirstPreparationShareIt)
{
    make();
    EXPECT_TRUE(recorders.empty()) << "nothing is prepared at construction";
    const auto [a, b] = await(prepareTwice(managed), clock);
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(a.recorder, recorders[0]);
    EXPECT_EQ(b.recorder, recorders[0]);
    EXPECT_EQ(await(managed->currentRecorder(), clock), recorders[0]);
    EXPECT_EQ(recorders[0]->prewarmCount, 1);
    EXPECT_EQ(strategy->calls, 1);
    EXPECT_EQ(strategy->lastDevices.size(), 2u);
}

TEST_F(ManagedAudioRecorderTest, SelectionFallbackAndTheAutoSwitchFlag)
{
    AudioInputDevice sameUidNewId = device(9, AudioInputDeviceType::usb);
    sameUidNewId.uid = QStringLiteral("uid-4");
    AudioInputDevice otherUid = device(4, AudioInputDeviceType::usb);
    otherUid.uid = QStringLiteral("uid-elsewhere");
    const std::vector<AudioInputDevice> noDefault = {device(1, AudioInputDeviceType::builtIn),
                                                     device(4, AudioInputDeviceType::usb)};
    const struct
    {
        const char* name;
        std::optional<std::uint32_t> chosen;
        bool follows;
        std::set<std::uint32_t> refused;
        std::vector<AudioInputDevice> listed;
        std::optional<AudioInputDevice> afterSelection;
        std::optional<std::uint32_t> endsOn;
        bool autoSwitch;
        int clears;
        std::vector<QString> messages;
    } cases[] = {
        {"chosen device, stays on it", 4, false, {}, {}, {}, 4, false, 0, {"available devices"}},
        {"chosen device, follows changes", 4, true, {}, {}, {}, 4, true, 0, {"available devices"}},
        {"no choice keeps the recorder's own",
         std::nullopt,
         false,
         {},
         {},
         {},
         std::nullopt,
         false,
         0,
         {"available devices"}},
        {"same uid under a new id is the same device",
         4,
         false,
         {},
         {},
         sameUidNewId,
         9,
         false,
         0,
         {"available devices"}},
        {"another uid is another device", 4, false, {}, {}, otherUid, 4, true, 0, {"available devices"}},
        {"refused: the system default",
         4,
         false,
         {4},
         {},
         {},
         1,
         true,
         0,
         {"available devices", "device selection failed; using system default", "selected system default device"}},
        {"refused, no default: cleared",
         4,
         false,
         {4},
         noDefault,
         {},
         std::nullopt,
         true,
         1,
         {"available devices", "device selection failed; using system default",
          "no system default device available; clearing selection"}},
        {"refused twice: cleared",
         4,
         false,
         {4, 1},
         {},
         {},
         std::nullopt,
         true,
         1,
         {"available devices", "device selection failed; using system default",
          "system default selection failed; clearing selection"}},
        {"nothing listed",
         std::nullopt,
         true,
         {},
         std::vector<AudioInputDevice>{},
         {},
         std::nullopt,
         true,
         0,
         {"no input devices enumerated"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorders.clear();
        log = std::make_shared<testing::RecordingLog>();
        if (!c.listed.empty() || std::string_view(c.name) == "nothing listed")
            devices = c.listed;
        else
            devices = {device(1, AudioInputDeviceType::builtIn, true), device(4, AudioInputDeviceType::usb)};
        refusedIds = c.refused;
        deviceAfterSelection = c.afterSelection;
        std::optional<AudioInputDevice> chosen;
        if (c.chosen)
            chosen = device(*c.chosen, AudioInputDeviceType::usb);
        strategy->outcome = DeviceSelectionOutcome(chosen, c.follows);
        make();

        const ManagedAudioRecorder::Prepared result = prepared();
        ASSERT_EQ(recorders.size(), 1u);
        const auto& recorder = *recorders[0];
        EXPECT_EQ(result.autoSwitchOnDeviceConnect, c.autoSwitch);
        EXPECT_EQ(recorder.current.has_value(), c.endsOn.has_value());
        if (recorder.current && c.endsOn) {
            EXPECT_EQ(recorder.current->id, *c.endsOn);
        }
        EXPECT_EQ(recorder.clearCount, c.clears);
        EXPECT_EQ(recorder.prewarmCount, 1) << "preparation completes";
        EXPECT_EQ(messages(*log), c.messages);
        for (const testing::RecordingLog::Line& line : log->lines())
            EXPECT_EQ(line.category, AudioRecordingLogCategory::selection);
        managed.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(ManagedAudioRecorderTest, LogLinesCarryTheFacts)
{
    refusedIds = {4};
    strategy->outcome = DeviceSelectionOutcome(device(4, AudioInputDeviceType::usb), false);
    make();
    prepared();
    const std::vector<testing::RecordingLog::Line> lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].metadata, (AudioRecordingLogMetadata{{QStringLiteral("count"), QStringLiteral("2")}}));
    EXPECT_EQ(lines[1].metadata.at(QStringLiteral("error")), AudioRecordingError::deviceNotFound(4).description());
    EXPECT_EQ(lines[2].metadata, (AudioRecordingLogMetadata{{QStringLiteral("name"), QStringLiteral("Microphone 1")}}));
}

TEST_F(ManagedAudioRecorderTest, ABluetoothDefaultIsLoggedWithoutItsAlias)
{
    AudioInputDevice headset = device(7, AudioInputDeviceType::bluetoothHFP, true);
    headset.name = QStringLiteral("Anna's Headset");
    devices = {device(4, AudioInputDeviceType::usb), headset};
    refusedIds = {4};
    strategy->outcome = DeviceSelectionOutcome(device(4, AudioInputDeviceType::usb), false);
    make();
    prepared();
    const std::vector<testing::RecordingLog::Line> lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].message.toStdString(), "selected system default device");
    EXPECT_EQ(lines[2].metadata.at(QStringLiteral("name")).toStdString(), "bluetoothHFP");
}

TEST_F(ManagedAudioRecorderTest, ABurstOfDeviceEventsGivesOneRewarmADebounceAfterTheLast)
{
    make();
    prepared();
    ASSERT_TRUE(recorders[0]->observed());
    recorders[0]->sendDeviceChange(DeviceChangeEvent::deviceConnected(device(7, AudioInputDeviceType::usb)));
    advance(300ms);
    recorders[0]->sendDeviceChange(DeviceChangeEvent::deviceDisconnected(device(7, AudioInputDeviceType::usb)));
    advance(300ms);
    recorders[0]->sendDeviceChange(DeviceChangeEvent::defaultDeviceChanged(device(4, AudioInputDeviceType::usb)));
    advance(999ms);
    EXPECT_EQ(recorders.size(), 1u);
    advance(1ms);
    ASSERT_EQ(recorders.size(), 2u);
    EXPECT_EQ(recorders[0]->cancelPrerollCount, 1) << "the replaced recorder's preroll ends";
    EXPECT_FALSE(recorders[0]->observed());
    EXPECT_TRUE(recorders[1]->observed());
    EXPECT_EQ(recorders[1]->prewarmCount, 1);
    EXPECT_EQ(await(managed->currentRecorder(), clock), recorders[1]);
    advance(5s);
    EXPECT_EQ(recorders.size(), 2u);
}

TEST_F(ManagedAudioRecorderTest, WhichEventsRewarm)
{
    const struct
    {
        const char* name;
        DeviceChangeEvent event;
        bool rewarms;
    } cases[] = {
        {"connected", DeviceChangeEvent::deviceConnected(device(7, AudioInputDeviceType::usb)), true},
        {"disconnected", DeviceChangeEvent::deviceDisconnected(device(7, AudioInputDeviceType::usb)), true},
        {"default changed", DeviceChangeEvent::defaultDeviceChanged(device(4, AudioInputDeviceType::usb)), true},
        {"server restarted", DeviceChangeEvent::audioServiceRestarted(), true},
        {"interrupted", DeviceChangeEvent::recordingInterrupted(InterruptionReason::deviceDisconnected()), false},
        {"data source", DeviceChangeEvent::dataSourceChanged(1), false},
        {"resumed", DeviceChangeEvent::recordingResumed(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorders.clear();
        make();
        prepared();
        recorders[0]->sendDeviceChange(c.event);
        advance(2s);
        EXPECT_EQ(recorders.size(), c.rewarms ? 2u : 1u);
        managed.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(ManagedAudioRecorderTest, ARecorderHoldingTheMicrophoneIsKept)
{
    make();
    prepared();
    recorders[0]->capturing = true;
    recorders[0]->sendDeviceChange(DeviceChangeEvent::deviceConnected(device(7, AudioInputDeviceType::usb)));
    advance(2s);
    EXPECT_EQ(recorders.size(), 1u);
    EXPECT_EQ(recorders[0]->cancelPrerollCount, 0);
}

TEST_F(ManagedAudioRecorderTest, WakingFromSleepRewarms)
{
    make();
    prepared();
    workspace->post(Platform::WorkspaceNotification::willSleep);
    advance(2s);
    EXPECT_EQ(recorders.size(), 1u);
    workspace->post(Platform::WorkspaceNotification::didWake);
    advance(2s);
    EXPECT_EQ(recorders.size(), 2u);
}

TEST_F(ManagedAudioRecorderTest, RewarmTwiceEndsBothOlderPrerolls)
{
    make();
    prepared();
    managed->rewarm();
    managed->rewarm();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorders.size(), 3u);
    EXPECT_EQ(recorders[0]->cancelPrerollCount, 1);
    EXPECT_EQ(recorders[1]->cancelPrerollCount, 1) << "the second outgoing task awaits the first rewarm's preparation";
    EXPECT_EQ(recorders[2]->cancelPrerollCount, 0);
    EXPECT_FALSE(recorders[1]->observed()) << "an overtaken preparation starts no device observation";
    EXPECT_TRUE(recorders[2]->observed());
    EXPECT_EQ(await(managed->currentRecorder(), clock), recorders[2]);
}

TEST_F(ManagedAudioRecorderTest, RewarmBeforeAnyPreparationPrepares)
{
    make();
    managed->rewarm();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(recorders[0]->prewarmCount, 1);
    EXPECT_EQ(recorders[0]->cancelPrerollCount, 0);
}

TEST_F(ManagedAudioRecorderTest, WarmUpNeedsTheMicrophone)
{
    authorized = false;
    make();
    managed->warmUp();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(recorders.empty());
    prepared();
    EXPECT_EQ(recorders.size(), 1u) << "a later prepare still prepares";

    authorized = true;
    recorders.clear();
    make();
    managed->warmUp();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(recorders[0]->prewarmCount, 1);
    managed->warmUp();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(recorders.size(), 1u) << "warm-up reuses the current preparation";
}

TEST_F(ManagedAudioRecorderTest, PrerollStartsOnlyOnTheCurrentPreparation)
{
    make();
    await(managed->beginPreroll(), clock);
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(recorders[0]->beginPrerollCount, 1);
    await(managed->cancelPreroll(), clock);
    EXPECT_EQ(recorders[0]->cancelPrerollCount, 1);

    // A rewarm while the preroll waits for its preparation: no preroll anywhere.
    managed->rewarm();
    QCoro::Task<void> preroll = managed->beginPreroll();
    managed->rewarm();
    await(std::move(preroll), clock);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(recorders.size(), 3u);
    EXPECT_EQ(recorders[0]->beginPrerollCount, 1);
    EXPECT_EQ(recorders[1]->beginPrerollCount, 0);
    EXPECT_EQ(recorders[2]->beginPrerollCount, 0);

    // A cancelled caller starts none either.
    std::stop_source stop;
    stop.request_stop();
    await(managed->beginPreroll(stop.get_token()), clock);
    EXPECT_EQ(recorders[2]->beginPrerollCount, 0);
}

TEST_F(ManagedAudioRecorderTest, CancelPrerollWithoutAPreparationPreparesNothing)
{
    make();
    await(managed->cancelPreroll(), clock);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(recorders.empty());
}

TEST_F(ManagedAudioRecorderTest, NothingActsOnceTheManagedRecorderIsGone)
{
    make();
    prepared();
    std::shared_ptr<ScriptedAudioRecorder> first = recorders[0];
    first->sendDeviceChange(DeviceChangeEvent::deviceConnected(device(7, AudioInputDeviceType::usb)));
    fdn::testing::runUntilIdle(clock);
    std::weak_ptr<ManagedAudioRecorder> weak = managed;
    managed.reset();
    EXPECT_TRUE(weak.expired()) << "no task of its own keeps it alive";
    advance(2s);
    workspace->post(Platform::WorkspaceNotification::didWake);
    advance(2s);
    EXPECT_EQ(recorders.size(), 1u);
    EXPECT_FALSE(first->observed()) << "the observation ended with it";
}

TEST(ManagedAudioRecorderSystemCheckTest, TheSoundServerGrantsUnlessItRefuses)
{
    // A server that runs here grants us; without one nothing refuses either.
    EXPECT_TRUE(ManagedAudioRecorder::isMicrophoneSystemAuthorized());
}

} // namespace
} // namespace AudioRecordingKit
