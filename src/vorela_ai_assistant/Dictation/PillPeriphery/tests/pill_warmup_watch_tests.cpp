#include "Dictation/PillPeriphery/pill_warmup_watch.h"

#include "Dictation/PillPeriphery/tests/pill_periphery_test_support.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationState;

AudioInputDevice makeDevice(std::uint32_t id, AudioInputDeviceType type, const char* name)
{
    AudioInputDevice device;
    device.id = id;
    device.name = QString::fromUtf8(name);
    device.deviceType = type;
    device.uid = QStringLiteral("uid-%1").arg(id);
    return device;
}

const AudioInputDevice builtIn = makeDevice(1, AudioInputDeviceType::builtIn, "Laptop Microphone");
const AudioInputDevice headset = makeDevice(2, AudioInputDeviceType::bluetoothHFP, "Annas Headset");

class FakeWarmupHost final : public PillWarmupHost
{
public:
    DictationState currentDictationState() const override { return state; }
    ObservedCapture observedCapture() const override { return observed; }
    std::optional<AudioInputDevice> watchedInputDevice() const override { return device; }
    std::vector<AudioInputDevice> availableInputDevices() const override { return devices; }
    void setPanelAudioLevel(float level) override { levels.push_back(level); }
    void setPanelCaptureLive(bool live) override { liveFlags.push_back(live); }
    void refreshRecordingSignalTooltip() override { ++tooltipRefreshes; }
    BannerServiceType* bannerService() override { return &banners; }
    BannerPlacement pillTipPlacement() const override { return BannerPlacement::topRightOfCursorScreen; }
    bool isOnboardingPracticeShown() const override { return onboardingPractice; }
    void openMicrophoneSelection() override { ++microphoneSelections; }
    fdn::TaskSlot& audioLevelTask() override { return polling; }

    DictationState state = DictationState::recording();
    ObservedCapture observed{true, 0.25F, false};
    std::optional<AudioInputDevice> device = headset;
    std::vector<AudioInputDevice> devices{builtIn, headset};
    std::vector<float> levels;
    std::vector<bool> liveFlags;
    int tooltipRefreshes = 0;
    int microphoneSelections = 0;
    bool onboardingPractice = false;
    testing::RecordingBannerService banners;
    fdn::TaskSlot polling;
};

class PillWarmupWatchTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        watch->stopSlowWarmupWatch();
        watch->stopAudioLevelMonitoring();
        fdn::testing::runUntilIdle(clock);
    }

    void advance(std::chrono::milliseconds d)
    {
        for (auto done = 0ms; done < d; done += 10ms) {
            clock.advance(10ms);
            fdn::testing::runUntilIdle(clock);
        }
    }
    // One recording: start, wait, stop, as the state handling would.
    void record(std::chrono::milliseconds length)
    {
        host->state = DictationState::recording();
        watch->startSlowWarmupWatch();
        watch->startAudioLevelMonitoring();
        fdn::testing::runUntilIdle(clock);
        advance(length);
        host->state = DictationState::idle();
        host->observed.isActiveOrCancelled = false;
        watch->stopSlowWarmupWatch();
        watch->stopAudioLevelMonitoring();
        fdn::testing::runUntilIdle(clock);
        host->observed.isActiveOrCancelled = true;
    }

    testing::LogSince log;
    std::shared_ptr<FakeWarmupHost> host = std::make_shared<FakeWarmupHost>();
    std::shared_ptr<PillWarmupWatch> watch = PillWarmupWatch::create(
        host, fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationPillService")), clock);
};

TEST_F(PillWarmupWatchTest, ASlowHeadsetGetsTheTipOnceWhileItStaysConnected)
{
    record(500ms);
    ASSERT_EQ(host->banners.presented.size(), 1u);
    const auto& tip = host->banners.presented.front();
    EXPECT_EQ(tip.id, QStringLiteral("slow_microphone_warmup_tip"));
    EXPECT_EQ(tip.content.autoDismissAfter, 6.0);
    EXPECT_EQ(tip.content.primaryAction->id, "slow_microphone_change_mic");
    EXPECT_EQ(tip.content.body, makeSlowMicrophoneBanner(true, {}).body);
    EXPECT_NE(tip.content.body, makeSlowMicrophoneBanner(false, {}).body);
    tip.content.primaryAction->handler();
    EXPECT_EQ(host->microphoneSelections, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] grace reached: isCaptureLive=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("builtInAvailable=true rateLimited=false")));

    record(500ms);
    EXPECT_EQ(host->banners.presented.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("rateLimited=true")));

    // Unplugged and plugged in again: the key is dropped and the device may be warned again.
    watch->keepWarnedDevices({builtIn});
    EXPECT_TRUE(watch->warnedDeviceKeys().isEmpty());
    record(500ms);
    EXPECT_EQ(host->banners.presented.size(), 2u);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Annas Headset"))) << line.toStdString();
}

// The onboarding's dictation practice hosts the pill: the tip would cover it, so it waits for
// the device's first slow start after onboarding.
TEST_F(PillWarmupWatchTest, NoTipCoversTheOnboardingPractice)
{
    host->onboardingPractice = true;
    record(500ms);
    EXPECT_TRUE(host->banners.presented.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] not presented: over the onboarding practice")));
    EXPECT_TRUE(watch->warnedDeviceKeys().isEmpty());

    host->onboardingPractice = false;
    record(500ms);
    ASSERT_EQ(host->banners.presented.size(), 1u);
    EXPECT_EQ(host->banners.presented.front().id, QStringLiteral("slow_microphone_warmup_tip"));
}

TEST_F(PillWarmupWatchTest, WithoutABuiltInMicrophoneTheTipHasTheGenericBody)
{
    host->devices = {headset};
    record(450ms);
    ASSERT_EQ(host->banners.presented.size(), 1u);
    EXPECT_EQ(host->banners.presented.front().content.body, makeSlowMicrophoneBanner(false, {}).body);
}

TEST_F(PillWarmupWatchTest, CaptureGoingLiveIsLoggedOnceAtThePollingTickThatSawIt)
{
    host->state = DictationState::recording();
    watch->startSlowWarmupWatch();
    watch->startAudioLevelMonitoring();
    fdn::testing::runUntilIdle(clock);
    advance(120ms);
    host->observed.isCaptureLive = true;
    advance(400ms);

    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] isCaptureLive flipped true 150ms after recording start")));
    int flips = 0;
    for (const QString& line : log.lines())
        flips += line.contains(QStringLiteral("isCaptureLive flipped true")) ? 1 : 0;
    EXPECT_EQ(flips, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] no warning raised")));
    EXPECT_TRUE(host->banners.presented.empty());
    EXPECT_EQ(host->liveFlags.back(), true);
    EXPECT_GT(host->tooltipRefreshes, 0);
}

TEST_F(PillWarmupWatchTest, TheBuiltInMicrophoneAndAMissingDeviceAreNeverWarned)
{
    host->device = builtIn;
    record(500ms);
    EXPECT_TRUE(log.contains(QStringLiteral("isInternal=true")));
    host->device.reset();
    record(500ms);
    EXPECT_TRUE(log.contains(QStringLiteral("watch started: device=unknown type=nil")));
    EXPECT_TRUE(log.contains(QStringLiteral("device=nil isInternal=nil")));
    EXPECT_TRUE(host->banners.presented.empty());
}

TEST_F(PillWarmupWatchTest, AShortRecordingReachesNoGraceAndABusySlotRemembersNothing)
{
    record(200ms);
    EXPECT_FALSE(log.contains(QStringLiteral("grace reached")));

    host->banners.busy = true;
    record(500ms);
    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] not presented: banner slot busy")));
    EXPECT_TRUE(watch->warnedDeviceKeys().isEmpty());
}

TEST_F(PillWarmupWatchTest, TheGraceSkipsWhenThePillLeftRecordingWithoutStoppingTheWatch)
{
    watch->startSlowWarmupWatch();
    host->state = DictationState::transcribing();
    advance(450ms);
    EXPECT_TRUE(log.contains(QStringLiteral("[SLOW-MIC] skip at grace: state=")));
    EXPECT_TRUE(host->banners.presented.empty());
}

TEST_F(PillWarmupWatchTest, PollingRunsEvery50msOnlyWhileTheDictationIsActive)
{
    watch->startAudioLevelMonitoring();
    fdn::testing::runUntilIdle(clock);
    advance(500ms);
    const std::size_t ticks = host->levels.size();
    EXPECT_GE(ticks, 10u);
    EXPECT_LE(ticks, 11u);
    EXPECT_TRUE(host->polling.isRunning());

    host->observed.isActiveOrCancelled = false;
    advance(100ms);
    EXPECT_FALSE(host->polling.isRunning());
    const std::size_t after = host->levels.size();
    advance(500ms);
    EXPECT_EQ(host->levels.size(), after);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

} // namespace
} // namespace vorela
