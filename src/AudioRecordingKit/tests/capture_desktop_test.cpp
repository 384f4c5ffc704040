// The capture layers on the headless desktop's PulseAudio: testmic listed as a microphone, a
// plugged USB microphone announced and typed, a capture unit that holds no stream while set up
// and delivers 100 ms blocks of what plays into testsink, and a pulled source that ends it.

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_unit_recorder.h"

#include "Platform/AudioInput/audio_input.h"

#include "Foundation/task.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/stream_reading.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace AudioRecordingKit {
namespace {

using namespace std::chrono_literals;

using Platform::Pulse::testing::ourSourceOutputs;

std::optional<AudioInputDevice> named(const std::vector<AudioInputDevice>& devices, const QString& name)
{
    for (const AudioInputDevice& device : devices)
        if (device.name == name)
            return device;
    return std::nullopt;
}

class CaptureDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Platform::Pulse::testing::hasTestMicrophone()) {
            ASSERT_FALSE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "no testmic on the desktop's server";
            GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
        }
        input = Platform::makePulseAudioInput();
        manager = std::make_unique<AudioDeviceManager>(nullptr, input);
    }

    // A USB microphone: a null sink's monitor remapped with that bus.
    void plug(const QString& name)
    {
        plugged.push_back(std::make_unique<Platform::Pulse::testing::PluggedMicrophone>(
            name, QStringLiteral("device.bus=usb device.description=") + name));
    }

    std::shared_ptr<Platform::AudioInput> input;
    std::unique_ptr<AudioDeviceManager> manager;
    std::vector<std::unique_ptr<Platform::Pulse::testing::PluggedMicrophone>> plugged;
};

TEST_F(CaptureDesktopTest, ListsTestmicAndAnnouncesAPluggedMicrophone)
{
    const std::vector<AudioInputDevice> devices = manager->getAvailableDevices();
    const auto testmic = named(devices, QStringLiteral("TestMic"));
    ASSERT_TRUE(testmic);
    EXPECT_TRUE(testmic->isDefault);
    EXPECT_EQ(testmic->uid, QStringLiteral("testmic"));
    EXPECT_EQ(testmic->deviceType, AudioInputDeviceType::unknown);
    EXPECT_FALSE(testmic->isNonPhysicalDevice()) << "a remapped source is the user's microphone";
    EXPECT_FALSE(named(devices, QStringLiteral("Monitor of TestSink")));
    EXPECT_EQ(manager->getDefaultDevice().id, testmic->id);

    const fdn::testing::Collection<DeviceChangeEvent> events = fdn::testing::collect(manager->deviceChangeStream());
    manager->startListening();
    manager->listener().sync();
    plug(QStringLiteral("DeskUsbMic"));
    ASSERT_TRUE(fdn::testing::eventually([&] {
        return std::any_of(events.begin(), events.end(), [](const DeviceChangeEvent& e) {
            return e.eventCase() == DeviceChangeEvent::Case::deviceConnected
                && e.device()->name == QStringLiteral("DeskUsbMic");
        });
    }));
    const auto usbMic = named(manager->getAvailableDevices(), QStringLiteral("DeskUsbMic"));
    ASSERT_TRUE(usbMic);
    EXPECT_EQ(usbMic->deviceType, AudioInputDeviceType::usb);
    EXPECT_NO_THROW(manager->validateDevice(*usbMic));

    manager->watchDeviceAlive(usbMic->id);
    manager->listener().sync();
    events.clear();
    plugged.clear();
    // The watch's loss (with the name) and the list's.
    ASSERT_TRUE(fdn::testing::eventually([&] {
        return std::count_if(
                   events.begin(), events.end(),
                   [&](const DeviceChangeEvent& e) {
            return e.eventCase() == DeviceChangeEvent::Case::deviceDisconnected && e.device()->id == usbMic->id;
                   })
            == 2;
    }));
    manager->stopListening();
}

TEST_F(CaptureDesktopTest, AUnitSetUpHoldsNoStreamAndDeliversBlocksOfWhatPlays)
{
    const AudioInputDevice testmic = manager->getDefaultDevice();
    AudioUnitRecorder unit(testmic.id, testmic.sampleRate.value_or(48000), 16000, 1, 100, input);
    std::vector<QByteArray> blocks;
    std::vector<float> levels;
    unit.context().onAudioData = [&](const QByteArray& pcm, const std::vector<float>&, float level) {
        blocks.push_back(pcm);
        levels.push_back(level);
    };
    unit.setupAudioUnit();
    EXPECT_EQ(ourSourceOutputs(), 0);

    // A tone into the test sink, which testmic hears.
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--device=testsink"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=16000"), QStringLiteral("--channels=1")});
    ASSERT_TRUE(player.waitForStarted(3000));
    QByteArray toneBytes(16000 * 2 * 4, Qt::Uninitialized);
    auto* samples = reinterpret_cast<std::int16_t*>(toneBytes.data());
    for (int i = 0; i < 16000 * 4; ++i)
        samples[i] = std::int16_t(0.5 * 32767 * std::sin(2 * M_PI * 440.0 * i / 16000.0));
    player.write(toneBytes);
    player.closeWriteChannel();

    unit.startRecording();
    EXPECT_EQ(ourSourceOutputs(), 1);
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        return levels.size() >= 5
            && std::any_of(levels.begin(), levels.end(), [](float level) { return level > 0.3f; });
        },
        8s));
    unit.stop();
    player.kill();
    player.waitForFinished(3000);
    EXPECT_EQ(ourSourceOutputs(), 0);
    ASSERT_GE(blocks.size(), 3u);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_NEAR(double(blocks[i].size()) / 2, 1600, 2) << i;
}

TEST_F(CaptureDesktopTest, APulledSourceEndsTheCaptureWithAnError)
{
    plug(QStringLiteral("DeskLostMic"));
    const auto device = named(manager->getAvailableDevices(), QStringLiteral("DeskLostMic"));
    ASSERT_TRUE(device);
    AudioUnitRecorder unit(device->id, device->sampleRate.value_or(48000), 16000, 1, 100, input);
    std::vector<AudioRecordingError> errors;
    unit.context().onError = [&](const AudioRecordingError& error) { errors.push_back(error); };
    unit.setupAudioUnit();
    unit.startRecording();
    plugged.clear();
    ASSERT_TRUE(fdn::testing::eventually([&] { return !errors.empty(); }, 3s));
    EXPECT_EQ(errors[0].errorCase(), AudioRecordingError::Case::audioCallbackError);
    EXPECT_NO_THROW(unit.stop());
}

} // namespace
} // namespace AudioRecordingKit
