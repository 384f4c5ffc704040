// The microphone test's adapter over the headless desktop's sound server: a plugged microphone
// is listed (the remapped test microphone, an indirect input, is not), a plug ticks the device
// stream, a selection reaches the recorder, and speech played into the test microphone moves the
// level meter until monitoring stops.
#include "Onboarding/Adapters/app_onboarding_microphone_service.h"

#include "AudioRecordingKit/audio_recorder_implementation.h"
#include "AudioRecordingKit/testing/desktop_recording.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;
using OnboardingFlow::DeviceChange;
using OnboardingFlow::OnboardingAudioDevice;
using Platform::Pulse::testing::PluggedMicrophone;

class AppOnboardingMicrophoneServiceDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AudioRecordingKit::testing::testMicrophoneIsTheDefaultSource())
            << "testmic is not the default source: run under scripts/headless-desktop";
        recorder = AudioRecordingKit::AudioRecorderImplementation::create(
            nullptr, std::make_shared<AudioRecordingKit::testing::NoDucking>(), {{}, workspace});
        AppOnboardingMicrophoneService::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.clamshellMonitor = std::make_shared<FakeClamshellDisplayMonitor>();
        adapter = AppOnboardingMicrophoneService::create(std::move(dependencies));
    }

    std::optional<OnboardingAudioDevice> listed(const QString& id)
    {
        for (const OnboardingAudioDevice& device : runTask(adapter->availableDevices(), {20s})) {
            if (device.id == id)
                return device;
        }
        return std::nullopt;
    }
    std::optional<QString> currentUID() const
    {
        const auto current = recorder->currentDevice();
        return current ? current->uid : std::nullopt;
    }

    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    std::shared_ptr<AudioRecordingKit::AudioRecorderImplementation> recorder;
    std::shared_ptr<AppOnboardingMicrophoneService> adapter;
};

TEST_F(AppOnboardingMicrophoneServiceDesktopTest, ListsAPluggedMicrophoneAndTicksWhenOneComes)
{
    auto ticks = std::make_shared<int>(0);
    const fdn::TaskHandle<void> counting = fdn::spawn(
        fdn::mainExecutor(),
        [ticks, changes = adapter->deviceChanges()](std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                const auto tick = co_await changes.next(token);
                if (!tick)
                    co_return;
                ++*ticks;
            }
        });
    EXPECT_TRUE(listed(QStringLiteral("testmic"))) << "a filter source is the user's microphone";

    PluggedMicrophone mic(QStringLiteral("onboardingmic"));
    ASSERT_TRUE(mic.plugged());
    EXPECT_TRUE(eventually([&] { return *ticks > 0; }, 10s));
    const std::optional<OnboardingAudioDevice> plugged = listed(QStringLiteral("onboardingmic"));
    ASSERT_TRUE(plugged);
    EXPECT_EQ(plugged->name, QStringLiteral("Plugged"));
    EXPECT_FALSE(plugged->isInternalMicrophone);

    runTask(adapter->selectDevice(QStringLiteral("onboardingmic")), {20s});
    EXPECT_EQ(currentUID(), std::optional<QString>(QStringLiteral("onboardingmic")));
    runTask(adapter->selectDevice(QStringLiteral("gone-mic")), {20s});
    EXPECT_EQ(currentUID(), std::optional<QString>(QStringLiteral("testmic"))) << "the default input instead";
    counting.cancel();
}

TEST_F(AppOnboardingMicrophoneServiceDesktopTest, SpeechIntoTheTestMicrophoneMovesTheMeterUntilItStops)
{
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("flite"),
                                {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"),
                                 QStringLiteral("testing my microphone one two three"), QStringLiteral("-o"), speech}),
              0);
    auto levels = std::make_shared<std::vector<float>>();
    const fdn::TaskHandle<void> metering = fdn::spawn(
        fdn::mainExecutor(),
        [levels, stream = adapter->audioLevels()](std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                const auto level = co_await stream.next(token);
                if (!level)
                    co_return;
                levels->push_back(*level);
            }
        });
    runTask(adapter->selectDevice(QString()), {20s});
    runTask(adapter->startLevelMonitoring(), {20s});

    QProcess player;
    player.start(QStringLiteral("paplay"), {speech});
    ASSERT_TRUE(player.waitForStarted(3000));
    const auto heard = [&] {
        return std::any_of(levels->begin(), levels->end(), [](float level) { return level > 0.015F; });
    };
    EXPECT_TRUE(eventually(heard, 20s)) << "no level above the step's threshold";
    ASSERT_TRUE(eventually([&] { return player.state() == QProcess::NotRunning; }, 20s));

    runTask(adapter->stopLevelMonitoring(), {20s});
    ASSERT_TRUE(eventually([&] { return !levels->empty() && levels->back() == 0.0F; }, 5s));
    metering.cancel();
}

} // namespace
} // namespace vorela
