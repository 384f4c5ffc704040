// What the recorder does when devices come and go during a recording, decided by the device
// follower over a scripted sound server, with the recorder replaced by a host the test drives.

#include "AudioRecordingKit/recorder_device_follower.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/capture_unit_worker.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;

class FakeRecorder final : public RecorderDeviceHost
{
public:
    struct Switch
    {
        std::uint32_t deviceId;
        InterruptionReason reason;
    };

    std::optional<AudioInputDevice> currentDevice() const override { return current; }
    void setCurrentDevice(const AudioInputDevice& device) override { current = device; }
    RecordingState state() const override { return recordingState; }
    bool recordingActive() const override
    {
        return recordingState == RecordingState::recording() || recordingState == RecordingState::paused();
    }
    const std::optional<AudioRecordingConfiguration>& recordingConfiguration() const override { return configuration; }
    MicrophonePermissionStatus currentPermissionStatus() const override { return permission; }
    QCoro::Task<void> pauseRecording() override
    {
        ++pauses;
        recordingState = RecordingState::paused();
        co_return;
    }
    QCoro::Task<void> switchRecordingDevice(AudioInputDevice device, InterruptionReason reason) override
    {
        switches.push_back({device.id, std::move(reason)});
        co_return;
    }
    void announce(const InterruptionReason& reason) override { announced.push_back(reason); }

    std::optional<AudioInputDevice> current;
    RecordingState recordingState = RecordingState::recording();
    std::optional<AudioRecordingConfiguration> configuration = AudioRecordingConfiguration{};
    MicrophonePermissionStatus permission = MicrophonePermissionStatus::granted;
    int pauses = 0;
    std::vector<Switch> switches;
    std::vector<InterruptionReason> announced;
};

class RecorderDeviceFollowerTest : public ::testing::Test
{
protected:
    RecorderDeviceFollowerTest()
    {
        input->putSource(Platform::fakeSource(1, QStringLiteral("alsa_input.pci.analog"),
                                              QStringLiteral("Built-in Audio"), QStringLiteral("pci"), 1, 16000));
        input->putSource(Platform::fakeSource(2, QStringLiteral("alsa_input.usb.mic"), QStringLiteral("USB Mic"),
                                              QStringLiteral("usb"), 1, 16000));
        input->defaultSource = 1;
        follower.attach(recorder);
    }

    AudioInputDevice device(std::uint32_t sourceIndex, bool isDefault = false)
    {
        auto info = devices->deviceInfo(deviceIdOfSource(sourceIndex), isDefault);
        EXPECT_TRUE(info.has_value());
        return info.value_or(AudioInputDevice{});
    }
    // Until the follower's task (which may read on the worker thread) has done something.
    bool acted()
    {
        return fdn::testing::eventually(
            [&] {
            fdn::testing::runUntilIdle();
            return !recorder->switches.empty() || !recorder->announced.empty();
            },
            5s);
    }
    void settle()
    {
        for (int round = 0; round < 5; ++round) {
            fdn::testing::runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
    }

    std::shared_ptr<Platform::FakeAudioInput> input = std::make_shared<Platform::FakeAudioInput>();
    std::shared_ptr<AudioDeviceManager> devices = std::make_shared<AudioDeviceManager>(nullptr, input);
    CaptureUnitWorker worker{input, devices};
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    RecorderDeviceFollower follower{*devices, worker, nullptr};
};

TEST_F(RecorderDeviceFollowerTest, LosingTheRecordingsDeviceMovesToTheDefaultOrPausesAsTheConfigurationSays)
{
    struct Case
    {
        const char* name;
        bool switchToDefault;
        bool switched;
    };
    for (const Case& c : {Case{"to the default", true, true}, Case{"pausing", false, false}}) {
        SCOPED_TRACE(c.name);
        recorder->switches.clear();
        recorder->announced.clear();
        recorder->recordingState = RecordingState::recording();
        recorder->configuration->autoSwitchToDefaultOnDisconnect = c.switchToDefault;
        recorder->current = device(2);
        follower.follow(DeviceChangeEvent::deviceDisconnected(device(2)));
        ASSERT_TRUE(acted());
        if (c.switched) {
            ASSERT_EQ(recorder->switches.size(), 1u);
            EXPECT_EQ(recorder->switches[0].deviceId, deviceIdOfSource(1));
            EXPECT_EQ(recorder->switches[0].reason, InterruptionReason::deviceDisconnected());
            EXPECT_TRUE(recorder->announced.empty());
        } else {
            EXPECT_TRUE(recorder->switches.empty());
            EXPECT_EQ(recorder->announced, std::vector<InterruptionReason>{InterruptionReason::deviceDisconnected()});
            EXPECT_EQ(recorder->recordingState, RecordingState::paused());
        }
    }
}

TEST_F(RecorderDeviceFollowerTest, EventsThatDoNotConcernTheRecordingChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        DeviceChangeEvent event;
    };
    const Case cases[] =
        {
            {"another device lost", [this] { recorder->current = device(1, true); },
             DeviceChangeEvent::deviceDisconnected(device(2))},
            {"no recording", [this] { recorder->recordingState = RecordingState::idle(); },
             DeviceChangeEvent::deviceDisconnected(device(2))},
            {"a new default while a chosen device records",
             [this] {
        recorder->current = device(2);
        recorder->configuration->autoSwitchOnDefaultChange = true;
             },
             DeviceChangeEvent::defaultDeviceChanged(device(1, true))},
            {"a connected device without the setting",
             [this] {
        recorder->current = device(1, true);
        recorder->configuration->autoSwitchOnDeviceConnect = false;
             },
             DeviceChangeEvent::deviceConnected(device(2))},
               {"no configuration", [this] { recorder->configuration.reset(); },
                DeviceChangeEvent::defaultDeviceChanged(device(1, true))},
               };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->recordingState = RecordingState::recording();
        recorder->configuration = AudioRecordingConfiguration{};
        recorder->current = device(2);
        c.arrange();
        follower.follow(c.event);
        settle();
        EXPECT_TRUE(recorder->switches.empty());
        EXPECT_TRUE(recorder->announced.empty());
        EXPECT_EQ(recorder->pauses, 0);
    }
}

TEST_F(RecorderDeviceFollowerTest, ANewDefaultIsFollowedWhenTheRecordingIsOnTheDefault)
{
    recorder->configuration->autoSwitchOnDefaultChange = true;
    recorder->current = device(1, true);
    follower.follow(DeviceChangeEvent::defaultDeviceChanged(device(2, true)));
    ASSERT_TRUE(acted());
    ASSERT_EQ(recorder->switches.size(), 1u);
    EXPECT_EQ(recorder->switches[0].deviceId, deviceIdOfSource(2));
}

TEST_F(RecorderDeviceFollowerTest, AFailedUnitPausesAndIsAnnouncedByWhatItsFailureMeans)
{
    struct Case
    {
        const char* name;
        MicrophonePermissionStatus permission;
        std::int32_t status;
        bool deviceGone;
        InterruptionReason::Case announced;
    };
    const Case cases[] = {
        {"hardware stopped", MicrophonePermissionStatus::granted, Platform::AudioInputStatus::hardwareNotRunning, false,
         InterruptionReason::Case::audioHardwareNotRunning},
        {"access taken away", MicrophonePermissionStatus::denied, Platform::AudioInputStatus::hardwareNotRunning, false,
         InterruptionReason::Case::permissionRevoked},
        {"a stream failure", MicrophonePermissionStatus::granted, Platform::AudioInputStatus::hardwareBadStream, false,
         InterruptionReason::Case::unknown},
        {"died with its device", MicrophonePermissionStatus::granted, Platform::AudioInputStatus::hardwareBadStream,
         true, InterruptionReason::Case::deviceDisconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->announced.clear();
        recorder->recordingState = RecordingState::recording();
        recorder->permission = c.permission;
        recorder->current = device(2);
        if (c.deviceGone)
            input->removeSource(2);
        follower.unitFailed(AudioRecordingError::audioCallbackError(c.status));
        ASSERT_TRUE(acted());
        ASSERT_EQ(recorder->announced.size(), 1u);
        EXPECT_EQ(recorder->announced[0].reasonCase(), c.announced);
        EXPECT_EQ(recorder->recordingState, RecordingState::paused());
    }
}

} // namespace
} // namespace AudioRecordingKit
