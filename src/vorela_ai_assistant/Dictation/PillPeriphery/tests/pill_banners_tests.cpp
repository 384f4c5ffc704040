#include "Dictation/PillPeriphery/pill_banners.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Dictation/PillPeriphery/tests/pill_periphery_test_support.h"
#include "Foundation/testing/run.h"
#include "Settings/dictation_user_settings.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;

AudioInputDevice makeDevice(AudioInputDeviceType type, const char* name)
{
    AudioInputDevice device;
    device.id = 4;
    device.name = QString::fromUtf8(name);
    device.deviceType = type;
    device.uid = QStringLiteral("bluez_input.headset");
    return device;
}

class FakeBannersHost final : public PillBannersHost
{
public:
    DictationState currentDictationState() const override { return state; }
    DictationPillMode effectivePillMode() const override { return mode; }
    std::optional<AudioInputDevice> tipInputDevice() const override { return device; }
    std::optional<DictationMicrophoneWarning> activeMicrophoneWarning() const override { return warning; }
    std::shared_ptr<DictationUserSettings> dictationSettings() const override { return settings; }
    std::optional<QUuid> currentSessionId() const override { return sessionId; }
    BannerServiceType* bannerService() override { return &banners; }
    BannerPlacement pillTipPlacement() const override { return BannerPlacement::aboveRect({400, 700, 160, 28}, 8); }
    void openMicrophoneSelection() override { ++microphoneSelections; }
    void openHomePage() override { ++homePages; }

    DictationState state = DictationState::recording();
    DictationPillMode mode = DictationPillMode::showAlways;
    std::optional<AudioInputDevice> device = makeDevice(AudioInputDeviceType::bluetoothHFP, "Work Headset");
    std::optional<DictationMicrophoneWarning> warning;
    std::shared_ptr<DictationUserSettings> settings = std::make_shared<DictationUserSettings>();
    std::optional<QUuid> sessionId;
    testing::RecordingBannerService banners;
    int microphoneSelections = 0;
    int homePages = 0;
};

class PillBannersTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        analytics->setBackend(backend, "1.0", "com.vorela.test", "vendor");
        clock.setWallTime(now);
    }

    void tip()
    {
        banners->maybeShowBluetoothTip();
        fdn::testing::runUntilIdle(clock);
    }
    double lastShownAt() const { return host->settings->bluetoothTipLastShownAt->value(); }

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    testing::LogSince log;
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<FakeBannersHost> host = std::make_shared<FakeBannersHost>();
    std::shared_ptr<PillBanners> banners = PillBanners::create(
        host, analytics, fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationPillService")), clock);
};

TEST_F(PillBannersTest, ABluetoothMicrophoneGetsTheTipAndItsTimestamp)
{
    tip();
    ASSERT_EQ(host->banners.presented.size(), 1u);
    const auto& shown = host->banners.presented.front();
    EXPECT_EQ(shown.id, QStringLiteral("bluetooth_dictation_tip"));
    EXPECT_EQ(shown.content.primaryAction->id, "bluetooth_tip_change_mic");
    EXPECT_TRUE(banners->isBluetoothTipVisible());
    EXPECT_EQ(lastShownAt(), 1'800'000'000.0);
    EXPECT_TRUE(log.contains(QStringLiteral("lastShownAt=never cooldownRemainingS=n/a")));
    EXPECT_TRUE(log.contains(QStringLiteral("[BT-TIP] presented")));
    ASSERT_EQ(backend->names(), QStringList{QStringLiteral("Dictation Bluetooth Tip Shown")});
    EXPECT_EQ(backend->text(0, QStringLiteral("input_device_kind")), "bluetooth_hfp");
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Work Headset"))) << line.toStdString();

    shown.onDismiss(BannerDismissReason::closeButton);
    EXPECT_FALSE(banners->isBluetoothTipVisible());
    EXPECT_EQ(backend->text(1, QStringLiteral("action")), "closed");
}

TEST_F(PillBannersTest, TheCooldownCountsAnHourFromTheLastTip)
{
    host->settings->bluetoothTipLastShownAt->set(1'800'000'000.0 - 3599);
    fdn::testing::runUntilIdle(clock);
    tip();
    EXPECT_TRUE(host->banners.presented.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("cooldownRemainingS=1 ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[BT-TIP] declined by policy")));

    host->settings->bluetoothTipLastShownAt->set(1'800'000'000.0 - 3600);
    fdn::testing::runUntilIdle(clock);
    tip();
    EXPECT_EQ(host->banners.presented.size(), 1u);
}

TEST_F(PillBannersTest, TheTipIsDeclinedOrSkippedWhenItMustNotShow)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeBannersHost&)> arrange;
        const char* line;
    };
    const Case cases[] = {
        {"usb microphone", [](FakeBannersHost& h) { h.device = makeDevice(AudioInputDeviceType::usb, "Desk"); },
         "isBluetooth=false"},
        {"warning active", [](FakeBannersHost& h) { h.warning = DictationMicrophoneWarning::mutedInputDevice; },
         "activeWarning=mutedInputDevice blockingWarning=true"},
        {"suppressed", [](FakeBannersHost& h) { h.settings->bluetoothTipSuppressed->set(true); }, "suppressed=true"},
        {"pill never shown", [](FakeBannersHost& h) { h.mode = DictationPillMode::dontShow; },
         "[BT-TIP] skip: pillMode=dontShow"},
        {"not recording", [](FakeBannersHost& h) { h.state = DictationState::transcribing(); },
         "[BT-TIP] skip: state="},
        {"no device", [](FakeBannersHost& h) { h.device.reset(); }, "no input device resolved"},
    };
    for (const Case& c : cases) {
        testing::LogSince caseLog;
        host = std::make_shared<FakeBannersHost>();
        c.arrange(*host);
        fdn::testing::runUntilIdle(clock);
        banners = PillBanners::create(host, analytics, fdn::Logger(QStringLiteral("DictationPillService")), clock);
        tip();
        EXPECT_TRUE(host->banners.presented.empty()) << c.name;
        EXPECT_TRUE(caseLog.contains(QString::fromUtf8(c.line))) << c.name;
        EXPECT_EQ(host->settings->bluetoothTipLastShownAt->value(), 0.0) << c.name;
    }
}

TEST_F(PillBannersTest, ABusySlotLeavesTheTimestampForTheNextRecording)
{
    host->banners.busy = true;
    tip();
    EXPECT_TRUE(log.contains(QStringLiteral("[BT-TIP] not presented: banner slot busy")));
    EXPECT_FALSE(banners->isBluetoothTipVisible());
    EXPECT_EQ(lastShownAt(), 0.0);
}

TEST_F(PillBannersTest, TheActionsRouteAndDontShowAgainSticks)
{
    tip();
    ASSERT_EQ(host->banners.presented.size(), 1u);
    auto& shown = host->banners.presented.front();
    shown.content.primaryAction->handler();
    EXPECT_EQ(host->microphoneSelections, 1);
    shown.content.secondaryAction->handler();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(host->settings->bluetoothTipSuppressed->value());
    shown.onDismiss(BannerDismissReason::contextEnded);
    EXPECT_EQ(backend->names(),
              (QStringList{"Dictation Bluetooth Tip Shown", "Dictation Bluetooth Tip Action Selected",
                           "Dictation Bluetooth Tip Action Selected"}));
    EXPECT_EQ(backend->text(1, QStringLiteral("action")), "change_mic");
    EXPECT_EQ(backend->text(2, QStringLiteral("action")), "dont_show_again");
}

TEST_F(PillBannersTest, AnInterruptedDictationWithSavedTextGetsItsBannerOnce)
{
    const DictationState disconnected = DictationState::idle(DictationIdleContext::micDisconnected());
    const QUuid session = QUuid::fromString(QStringLiteral("{6a1d0c2e-1b7f-4e3a-8d5c-2f9e7a6b4c10}"));

    banners->maybeShowInterruptedBanner({disconnected, QStringLiteral("  \n"), session});
    EXPECT_TRUE(host->banners.queued.empty());

    banners->maybeShowInterruptedBanner({disconnected, QStringLiteral("what I said"), session});
    ASSERT_EQ(host->banners.queued.size(), 1u);
    EXPECT_EQ(host->banners.queued.front().id, QStringLiteral("dictation_interrupted_saved"));
    // Above the pill, as the tips are.
    EXPECT_EQ(host->banners.queued.front().placement, BannerPlacement::aboveRect({400, 700, 160, 28}, 8));
    ASSERT_EQ(backend->names(), QStringList{QStringLiteral("Dictation Interrupted Saved Banner Shown")});
    EXPECT_EQ(backend->text(0, QStringLiteral("session_id")), "6A1D0C2E-1B7F-4E3A-8D5C-2F9E7A6B4C10");

    host->banners.queued.front().content.primaryAction->handler();
    EXPECT_EQ(host->homePages, 1);
    EXPECT_EQ(backend->text(1, QStringLiteral("action")), "open_home");

    // The pill already handled the disconnection: nothing more.
    host->state = disconnected;
    banners->maybeShowInterruptedBanner({disconnected, QStringLiteral("what I said"), session});
    EXPECT_EQ(host->banners.queued.size(), 1u);
}

TEST_F(PillBannersTest, WithoutAnySessionIdTheEventsSayUndefined)
{
    host->state = DictationState::recording();
    host->mode = DictationPillMode::dontShow;
    banners->maybeShowInterruptedBanner(
        {DictationState::idle(DictationIdleContext::micDisconnected()), QStringLiteral("text"), std::nullopt});
    ASSERT_EQ(host->banners.queued.size(), 1u);
    EXPECT_EQ(backend->text(0, QStringLiteral("session_id")), "undefined");
}

} // namespace
} // namespace vorela
