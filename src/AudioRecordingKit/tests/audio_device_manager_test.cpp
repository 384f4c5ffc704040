// Microphones as the recorder sees them, over the scriptable server: kinds by bus, monitors and
// nameless sources left out, duplicates merged, the default, checks before use, and logs that
// carry no Bluetooth alias.

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/tests/test_devices.h"
#include "AudioRecordingKit/tests/recording_log_fake.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include <gtest/gtest.h>

namespace AudioRecordingKit {
namespace {

using Platform::fakeSource;

class AudioDeviceManagerTest : public ::testing::Test
{
protected:
    std::vector<QString> names(const std::vector<AudioInputDevice>& devices)
    {
        std::vector<QString> out;
        for (const AudioInputDevice& device : devices)
            out.push_back(device.name + QStringLiteral("#") + QString::number(device.id));
        return out;
    }

    std::shared_ptr<Platform::FakeAudioInput> input = std::make_shared<Platform::FakeAudioInput>();
    std::shared_ptr<testing::RecordingLog> log = std::make_shared<testing::RecordingLog>();
    AudioDeviceManager manager{log, input};
};

TEST_F(AudioDeviceManagerTest, KindFollowsTheBus)
{
    struct Case
    {
        const char* bus;
        const char* profile;
        const char* description;
        AudioInputDeviceType type;
    };
    const Case cases[] = {
        {"pci", "", "Built-in Audio", AudioInputDeviceType::builtIn},
        {"platform", "", "Internal Mic", AudioInputDeviceType::builtIn},
        {"usb", "", "Yeti", AudioInputDeviceType::usb},
        {"bluetooth", "headset_head_unit", "Anna's Buds", AudioInputDeviceType::bluetoothHFP},
        {"bluetooth", "handsfree_head_unit", "Buds", AudioInputDeviceType::bluetoothHFP},
        {"bluetooth", "a2dp_source", "Buds", AudioInputDeviceType::bluetoothA2DP},
        {"bluetooth", "", "Buds Hands-Free", AudioInputDeviceType::bluetoothHFP},
        {"firewire", "", "Interface", AudioInputDeviceType::wired},
        {"hdmi", "", "Screen", AudioInputDeviceType::wired},
        {"", "", "Remapped", AudioInputDeviceType::unknown},
        {"isa", "", "Odd", AudioInputDeviceType::unknown},
    };
    for (const Case& c : cases) {
        Platform::AudioSourceInfo source = fakeSource(1, QStringLiteral("s"), QString::fromUtf8(c.description),
                                                      QString::fromUtf8(c.bus));
        source.profile = QString::fromUtf8(c.profile);
        EXPECT_EQ(AudioDeviceManager::deviceTypeOf(source), c.type) << c.bus << " " << c.description;
    }
}

TEST_F(AudioDeviceManagerTest, ListsMicrophonesWithTheirFields)
{
    Platform::AudioSourceInfo builtIn = fakeSource(0, QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in"));
    builtIn.hasPorts = true;
    builtIn.activePortDescription = QStringLiteral("Headset Microphone");
    builtIn.manufacturer = QStringLiteral("Intel");
    Platform::AudioSourceInfo monitor = fakeSource(1, QStringLiteral("out.monitor"), QStringLiteral("Monitor"));
    monitor.isMonitor = true;
    Platform::AudioSourceInfo usb = fakeSource(2, QStringLiteral("alsa_input.usb"), QStringLiteral("Yeti"),
                                               QStringLiteral("usb"), 2, 44100);
    usb.hasPorts = true;
    usb.activePortDescription = QStringLiteral("Line");
    input->sourceList = {
        builtIn, monitor, usb, fakeSource(3, QStringLiteral("nameless"), QString()),
        fakeSource(4, QStringLiteral("silent"), QStringLiteral("No channels"), QStringLiteral("usb"), 0)};
    input->defaultSource = 0; // the server's first source: a real device, not "none"

    const std::vector<AudioInputDevice> devices = manager.getAvailableDevices();
    ASSERT_EQ(names(devices), (std::vector<QString>{QStringLiteral("Built-in#1"), QStringLiteral("Yeti#3")}));
    const AudioInputDevice& first = devices[0];
    EXPECT_TRUE(first.isDefault);
    EXPECT_EQ(first.deviceType, AudioInputDeviceType::builtIn);
    EXPECT_EQ(first.uid, QStringLiteral("alsa_input.pci"));
    EXPECT_EQ(first.manufacturer, QStringLiteral("Intel"));
    EXPECT_EQ(first.activeDataSourceName, QStringLiteral("Headset Microphone"));
    EXPECT_EQ(first.sampleRate, 48000.0);
    const AudioInputDevice& second = devices[1];
    EXPECT_FALSE(second.isDefault);
    EXPECT_EQ(second.channelCount, 2);
    EXPECT_FALSE(second.manufacturer);
    EXPECT_FALSE(second.activeDataSourceName); // read for built-in devices only

    EXPECT_EQ(manager.getDefaultDevice().id, 1u);
    input->defaultSource = 1; // the monitor: no microphone is the default
    EXPECT_EQ(manager.defaultInputDeviceID(), 0u);
    input->defaultSource = 0;
    EXPECT_EQ(manager.inputChannelCount(deviceIdOfSource(1)), 0); // the monitor
    // Input-capable ids, the nameless one included: only its device is left out.
    EXPECT_EQ(manager.inputDeviceIDs(), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_FALSE(manager.getDevice(deviceIdOfSource(3))); // no name, no device
}

TEST_F(AudioDeviceManagerTest, DuplicatesByNameKeepTheBetterOneInPlace)
{
    struct Case
    {
        int firstChannels;
        int secondChannels;
        bool secondIsDefault;
        QString keptName; // of the merged entry, by uid
        QString reason;
    };
    const Case cases[] = {
        {1, 1, true, QStringLiteral("b"), QStringLiteral("newIsDefault")},
        {1, 2, false, QStringLiteral("b"), QStringLiteral("newHasMoreChannels(2vs1)")},
        {1, 1, false, QStringLiteral("a"), QStringLiteral("existingHasMoreOrEqualChannels(1vs1)")},
        {2, 1, false, QStringLiteral("a"), QStringLiteral("existingHasMoreOrEqualChannels(2vs1)")},
    };
    for (const Case& c : cases) {
        auto caseInput = std::make_shared<Platform::FakeAudioInput>();
        auto caseLog = std::make_shared<testing::RecordingLog>();
        AudioDeviceManager caseManager(caseLog, caseInput);
        caseInput->sourceList = {
            fakeSource(5, QStringLiteral("a"), QStringLiteral("Mic"), QStringLiteral("usb"), c.firstChannels),
            fakeSource(6, QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("usb")),
            fakeSource(7, QStringLiteral("b"), QStringLiteral("Mic"), QStringLiteral("usb"), c.secondChannels)};
        caseInput->defaultSource = c.secondIsDefault ? 7 : 6;
        const std::vector<AudioInputDevice> devices = caseManager.getAvailableDevices();
        ASSERT_EQ(devices.size(), 2u) << c.reason.toStdString();
        EXPECT_EQ(devices[0].uid, c.keptName) << c.reason.toStdString();
        const auto drops = caseLog->lines(QStringLiteral("dedupDropped"));
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0].metadata.at(QStringLiteral("reason")), c.reason);
    }
}

TEST_F(AudioDeviceManagerTest, BuiltInDevicesOfOneNameAreAllListed)
{
    input->sourceList = {fakeSource(1, QStringLiteral("a"), QStringLiteral("Built-in")),
                         fakeSource(2, QStringLiteral("b"), QStringLiteral("Built-in"))};
    EXPECT_EQ(manager.getAvailableDevices().size(), 2u);
}

TEST_F(AudioDeviceManagerTest, FailuresOfTheListAndTheDefault)
{
    input->sourceList = {fakeSource(1, QStringLiteral("a"), QStringLiteral("Mic"))};
    input->defaultSource = Platform::noAudioSource;
    try {
        manager.getDefaultDevice();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::noDevicesAvailable);
    }

    // A default that cannot be read marks nothing but still lists.
    input->defaultFailure = Platform::AudioInputStatus::hardwareNotRunning;
    const auto devices = manager.getAvailableDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].isDefault);
    try {
        manager.defaultInputDeviceID();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("kAudioHardwarePropertyDefaultInputDevice"));
        EXPECT_EQ(error.osStatus(), Platform::AudioInputStatus::hardwareNotRunning);
    }

    input->listFailure = Platform::AudioInputStatus::hardwareNotRunning;
    try {
        manager.getAvailableDevices();
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::devicePropertyQueryFailed);
        EXPECT_EQ(error.text(), QStringLiteral("kAudioHardwarePropertyDevices"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("(kAudioHardwareNotRunningError)")))
            << error.description().toStdString();
    }
}

TEST_F(AudioDeviceManagerTest, ValidationFindsAGoneDevice)
{
    input->sourceList = {fakeSource(1, QStringLiteral("a"), QStringLiteral("Mic"), QStringLiteral("usb"))};
    const AudioInputDevice device = *manager.getDevice(deviceIdOfSource(1));
    EXPECT_NO_THROW(manager.validateDevice(device));
    input->removeSource(1);
    try {
        manager.validateDevice(device);
        ADD_FAILURE();
    } catch (const AudioRecordingError& error) {
        EXPECT_EQ(error.errorCase(), AudioRecordingError::Case::deviceNotFound);
        EXPECT_EQ(error.deviceId(), device.id);
    }
}

TEST_F(AudioDeviceManagerTest, LogsCarryNoBluetoothAliasAndNoPlainUid)
{
    Platform::AudioSourceInfo buds = fakeSource(3, QStringLiteral("bluez_source.AA_BB_CC_DD_EE_FF.handsfree_head_unit"),
                                                QStringLiteral("Anna's Buds"), QStringLiteral("bluetooth"));
    buds.profile = QStringLiteral("handsfree_head_unit");
    input->sourceList = {buds};
    input->defaultSource = 3;
    ASSERT_EQ(manager.getAvailableDevices().size(), 1u);
    const auto lines = log->lines();
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        for (const auto& [key, value] : line.metadata) {
            EXPECT_FALSE(value.contains(QStringLiteral("Anna"))) << key.toStdString();
            EXPECT_FALSE(value.contains(QStringLiteral("AA_BB"))) << key.toStdString();
        }
    const auto enumerated = log->lines(QStringLiteral("enumerated"));
    ASSERT_EQ(enumerated.size(), 1u);
    EXPECT_EQ(enumerated[0].metadata.at(QStringLiteral("name")), QStringLiteral("bluetoothHFP"));
    EXPECT_EQ(enumerated[0].metadata.at(QStringLiteral("uid")), AudioDeviceManager::uidHash(buds.name));
    EXPECT_EQ(enumerated[0].metadata.at(QStringLiteral("isDefault")), QStringLiteral("true"));
    EXPECT_EQ(enumerated[0].metadata.at(QStringLiteral("sampleRate")), QStringLiteral("48000"));
}

TEST(AudioDeviceManagerSelectionTest, TheRankingPicksAmongTheDevicesNotExcluded)
{
    using testing::testDevice;
    const std::vector<AudioInputDevice> devices{testDevice(1, AudioInputDeviceType::builtIn),
                                                testDevice(2, AudioInputDeviceType::usb),
                                                testDevice(3, AudioInputDeviceType::usb)};
    const auto first = AudioDeviceManager::selectDevice(devices, {}, nullptr);
    ASSERT_TRUE(first);
    const auto second = AudioDeviceManager::selectDevice(devices, {first->id}, nullptr);
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    const auto third = AudioDeviceManager::selectDevice(devices, {first->id, second->id}, nullptr);
    ASSERT_TRUE(third);
    EXPECT_NE(third->id, first->id);
    EXPECT_NE(third->id, second->id);
    EXPECT_FALSE(AudioDeviceManager::selectDevice(devices, {1, 2, 3}, nullptr));
    EXPECT_FALSE(AudioDeviceManager::selectDevice({}, {}, nullptr));
}

} // namespace
} // namespace AudioRecordingKit
