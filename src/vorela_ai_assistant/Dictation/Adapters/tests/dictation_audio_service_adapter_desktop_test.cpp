// The microphone section over the headless desktop's sound server: microphones made with pactl
// appear, go and are muted; the adapter lists them, selects among them without touching the
// saved choice, and meters the test microphone.
#include "Dictation/Adapters/dictation_audio_service_adapter.h"

#include "AudioRecordingKit/audio_device_manager.h"
#include "AudioRecordingKit/audio_recorder_implementation.h"
#include "AudioRecordingKit/testing/desktop_recording.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioInputDevice;
using DictationFlow::DictationAudioDevice;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationSettingsState;
using fdn::testing::eventually;
using fdn::testing::runTask;
using Platform::Pulse::testing::pactl;
using Platform::Pulse::testing::PluggedMicrophone;

// Stands in for the lid and display rule: a muted device is the one warning, so what the adapter
// read of the device shows in the page.
std::optional<DictationMicrophoneWarning> mutedOnly(const std::optional<AudioInputDevice>& device,
                                                    const ClamshellDisplayTopology&,
                                                    const std::optional<AudioInputDeviceCaptureState>& capture)
{
    if (!device)
        return DictationMicrophoneWarning::noInputDeviceAvailable;
    if (capture && capture->isMuted.value_or(false))
        return DictationMicrophoneWarning::mutedInputDevice;
    return std::nullopt;
}

class DictationAudioServiceAdapterDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AudioRecordingKit::testing::testMicrophoneIsTheDefaultSource())
            << "testmic is not the default source: run under scripts/headless-desktop";
        recorder = AudioRecordingKit::AudioRecorderImplementation::create(
            nullptr, std::make_shared<AudioRecordingKit::testing::NoDucking>(), {{}, workspace});
        DictationAudioServiceAdapter::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.clamshellMonitor = clamshell;
        dependencies.captureStateCache = cache;
        dependencies.microphoneWarningRule = mutedOnly;
        dependencies.dictationSessionActiveReader = [this] { return dictating; };
        adapter = DictationAudioServiceAdapter::create(std::move(dependencies));
    }

    bool lists(const QString& uid) const
    {
        for (const DictationAudioDevice& device : state->availableDevices()) {
            if (device.id == uid)
                return true;
        }
        return false;
    }
    std::optional<QString> currentUID() const
    {
        const auto current = recorder->currentDevice();
        return current ? current->uid : std::nullopt;
    }

    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::shared_ptr<AudioRecordingKit::AudioRecorderImplementation> recorder;
    std::shared_ptr<FakeClamshellDisplayMonitor> clamshell = std::make_shared<FakeClamshellDisplayMonitor>();
    std::shared_ptr<AudioInputCaptureStateCache> cache = AudioInputCaptureStateCache::create(
        audioInputCaptureStateProducer(AudioRecordingKit::systemAudioInput()));
    bool dictating = false;
    std::shared_ptr<DictationSettingsState> state = std::make_shared<DictationSettingsState>();
    std::shared_ptr<DictationAudioServiceAdapter> adapter;
};

TEST_F(DictationAudioServiceAdapterDesktopTest, APluggedMicrophoneIsListedAndLeavesTheListWhenUnplugged)
{
    PluggedMicrophone mic(QStringLiteral("adaptermic"));
    ASSERT_TRUE(mic.plugged());
    runTask(adapter->refreshDevices(state), {20s});
    ASSERT_TRUE(lists(QStringLiteral("testmic")));
    ASSERT_TRUE(lists(QStringLiteral("adaptermic")));
    for (const DictationAudioDevice& device : state->availableDevices()) {
        if (device.id == QLatin1String("adaptermic")) {
            EXPECT_EQ(device.name, QStringLiteral("Plugged"));
            EXPECT_FALSE(device.isVirtual);
        }
    }

    // The pickers' list: the default filter source is a microphone to choose.
    QStringList selectable;
    for (const DictationAudioDevice& device : state->selectableDevices())
        selectable << device.id;
    EXPECT_TRUE(selectable.contains(QStringLiteral("testmic"))) << selectable.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(selectable.contains(QStringLiteral("adaptermic")));

    mic.unplug();
    // The change reaches the page without another refresh.
    EXPECT_TRUE(eventually([&] { return !lists(QStringLiteral("adaptermic")); }, 10s));
    EXPECT_TRUE(lists(QStringLiteral("testmic")));
}

TEST_F(DictationAudioServiceAdapterDesktopTest, SelectionFollowsTheUIDOrTheAutomaticChoiceAndNeverTheSavedOne)
{
    PluggedMicrophone mic(QStringLiteral("adaptermic"));
    ASSERT_TRUE(mic.plugged());
    runTask(adapter->refreshDevices(state), {20s});
    ASSERT_TRUE(lists(QStringLiteral("adaptermic")));

    // The device the page names as the automatic choice.
    std::optional<QString> automaticUID;
    for (const DictationAudioDevice& device : state->availableDevices()) {
        if (state->autoDetectedDeviceName() == device.name)
            automaticUID = device.id;
    }
    ASSERT_TRUE(automaticUID);
    const QString other = *automaticUID == QLatin1String("testmic") ? QStringLiteral("adaptermic")
                                                                    : QStringLiteral("testmic");

    struct Case
    {
        const char* name;
        std::optional<QString> uid;
        bool dictating;
        bool expected;
        // The recorder's device afterwards; none: as before the call.
        std::optional<QString> selected;
    };
    const std::vector<Case> cases{
        {"the other microphone", other, false, true, other},
        {"a UID no device has", QStringLiteral("gone-mic"), false, false, std::nullopt},
        {"during a dictation", automaticUID, true, false, std::nullopt},
        {"the automatic choice", QStringLiteral(""), false, true, automaticUID},
        {"again the other microphone", other, false, true, other},
        {"the automatic choice by absence", std::nullopt, false, true, automaticUID},
    };
    for (const Case& c : cases) {
        const std::optional<QString> before = currentUID();
        dictating = c.dictating;
        EXPECT_EQ(runTask(adapter->selectDevice(c.uid), {20s}), c.expected) << c.name;
        EXPECT_EQ(currentUID(), c.selected ? c.selected : before) << c.name;
        EXPECT_EQ(state->microphoneDeviceUID(), std::nullopt) << c.name << ": the saved choice stays";
    }
}

TEST_F(DictationAudioServiceAdapterDesktopTest, ASavedMicrophoneThatIsGoneWarnsAndKeepsTheMeterOffButTheRecorderRecords)
{
    state->setMicrophoneDeviceUID(QStringLiteral("gone-mic"));
    runTask(adapter->refreshDevices(state), {20s});

    EXPECT_EQ(state->microphoneWarning(), DictationMicrophoneWarning::savedMicrophoneUnavailable);
    EXPECT_EQ(state->microphoneDeviceUID(), QStringLiteral("gone-mic"));
    // The fallback gave the recorder a device.
    EXPECT_TRUE(currentUID());
    runTask(adapter->startLevelMonitoring(), {20s});
    EXPECT_FALSE(adapter->isLevelMeterPresent());
    EXPECT_EQ(state->audioLevelCount(), 0);
}

TEST_F(DictationAudioServiceAdapterDesktopTest, AMutedMicrophoneShowsTheMutedWarningAndUnmutingClearsIt)
{
    PluggedMicrophone mic(QStringLiteral("adaptermic"));
    ASSERT_TRUE(mic.plugged());
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("adaptermic"), QStringLiteral("1")});
    runTask(adapter->refreshDevices(state), {20s});
    ASSERT_TRUE(runTask(adapter->selectDevice(QStringLiteral("adaptermic")), {20s}));
    EXPECT_EQ(state->microphoneWarning(), DictationMicrophoneWarning::mutedInputDevice);

    pactl({QStringLiteral("set-source-mute"), QStringLiteral("adaptermic"), QStringLiteral("0")});
    // The idle refresh reads the device again.
    EXPECT_TRUE(eventually([&] { return !state->microphoneWarning(); }, 10s));
}

TEST_F(DictationAudioServiceAdapterDesktopTest,
       TheMeterCountsLevelsOfTheTestMicrophoneUntilStoppedAndNotDuringADictation)
{
    runTask(adapter->refreshDevices(state), {20s});
    ASSERT_EQ(currentUID(), QStringLiteral("testmic"));

    dictating = true;
    runTask(adapter->startLevelMonitoring(), {20s});
    EXPECT_FALSE(adapter->isLevelMeterPresent());

    dictating = false;
    runTask(adapter->startLevelMonitoring(), {20s});
    EXPECT_TRUE(adapter->isLevelMeterRunning());
    ASSERT_TRUE(eventually([&] { return state->audioLevelCount() >= 3; }, 10s));
    EXPECT_GE(state->audioLevelSum(), 0.0);
    EXPECT_GE(state->audioLevelPeak(), state->audioLevel());

    runTask(adapter->stopLevelMonitoring(), {20s});
    EXPECT_FALSE(adapter->isLevelMeterPresent());
    EXPECT_EQ(state->audioLevel(), 0.0f);
    const std::int64_t counted = state->audioLevelCount();
    eventually([] { return false; }, 300ms);
    EXPECT_EQ(state->audioLevelCount(), counted);
}

} // namespace
} // namespace vorela
