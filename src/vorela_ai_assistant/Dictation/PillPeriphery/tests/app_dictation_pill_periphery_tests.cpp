// The periphery over the real pill service and panels on Qt's offscreen platform, with doubles of
// the orchestrator, the desktop, the recorder, the lid and the microphone's capture state.

#include "Dictation/PillPeriphery/app_dictation_pill_periphery.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "AppUI/testing/panel_forms.h"
#include "AudioRecordingKit/tests/scripted_audio_recorder.h"
#include "Dictation/Input/ClamshellDisplay/testing/fake_clamshell_display_monitor.h"
#include "Dictation/Adapters/dictation_settings_service_adapter.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "ShortcutsKit/testing/key_labels.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"
#include "Dictation/PillPeriphery/tests/pill_periphery_test_support.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Foundation/executor.h"
#include "Foundation/testing/run.h"
#include "Platform/Pointer/fake_pointer_monitor.h"
#include "Settings/dictation_user_settings.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;

const PillScreen mainScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};

AudioInputDevice device(std::uint32_t id, AudioInputDeviceType type, const char* uid)
{
    AudioInputDevice d;
    d.id = id;
    d.name = QStringLiteral("Mic %1").arg(id);
    d.deviceType = type;
    d.uid = QString::fromUtf8(uid);
    d.isDefault = id == 3;
    return d;
}

class PillPeripheryTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override
    {
        analytics->setBackend(backend, "1.0", "com.vorela.test", "vendor");
        desktop->setScreens({mainScreen});
        desktop->pointer = {5, 5};
        recorder->devices = {device(3, AudioInputDeviceType::usb, "usb-mic"),
                             device(4, AudioInputDeviceType::builtIn, "laptop-mic")};
        fdn::testing::runTask(settings->pillMode->set(DictationPillMode::showAlways), clock);
        fdn::testing::runTask(settings->microphoneDeviceUID->set(QStringLiteral("usb-mic")), clock);

        DictationPillServices services;
        services.dictation = dictation;
        services.dictationSettings = [this] { return settings; };
        services.keyLabels = ShortcutsKit::testing::usKeyLabels();
        services.accessibility = trust;
        services.logAnalyticsEvent = [](const QString&, const QMap<QString, QString>&) {};
        services.desktop = desktop;
        services.system = actions;
        services.makeEscapeMonitor = [](std::function<void()>) -> std::unique_ptr<PillEscapeMonitor> {
            return nullptr;
        };
        services.makePillPanel = [this] {
            return std::make_unique<DictationFlow::DictationPillPanel>(pointer, AppUI::testing::x11PanelForms(), clock);
        };
        services.makeWarningPanel = [] {
            return std::make_unique<DictationFlow::DictationMicrophoneWarningPanel>(AppUI::testing::x11PanelForms());
        };
        services.captureStateCache = cache;
        services.clock = &clock;
        service = DictationPillService::create(std::move(services));

        AppDictationPillPeriphery::Dependencies deps;
        deps.service = service;
        deps.recorder = recorder;
        deps.clamshellMonitor = clamshell;
        deps.analyticsService = analytics;
        deps.observability = std::make_shared<DefaultAppObservability>(telemetry);
        deps.bannerService = [this] { return banners; };
        deps.dictationSettings = [this] { return settings; };
        deps.pointerLocation = [this] { return pointerAt; };
        deps.notificationCenter = &notifications;
        deps.clock = &clock;
        auto owned = std::make_unique<AppDictationPillPeriphery>(std::move(deps));
        periphery = owned.get();
        service->setPeriphery(std::move(owned));
        service->startObserving();
        advance(200ms);
    }
    void TearDown() override
    {
        service->stopObserving();
        run();
        service.reset();
        run();
    }

    void run() { fdn::testing::runUntilIdle(clock); }
    void advance(fdn::Duration d)
    {
        for (fdn::Duration done{}; done < d; done += 50ms) {
            clock.advance(50ms);
            run();
        }
    }
    void publish(const DictationState& state)
    {
        dictation->publish(state, QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}")));
        advance(200ms);
    }
    std::optional<DictationMicrophoneWarning> cardWarning()
    {
        if (!service->hasWarningPanel() || !service->warningPanel().isVisible())
            return std::nullopt;
        return service->warningPanel().warning();
    }
    int events(const char* name) const { return int(backend->names().count(QString::fromUtf8(name))); }

    Platform::Pointer::FakePointerMonitor pointer;
    std::shared_ptr<testing::FakePillDictation> dictation = std::make_shared<testing::FakePillDictation>();
    std::shared_ptr<testing::FakePillDesktop> desktop = std::make_shared<testing::FakePillDesktop>();
    std::shared_ptr<testing::RecordingPillActions> actions = std::make_shared<testing::RecordingPillActions>();
    std::shared_ptr<testing::FakeTrust> trust = std::make_shared<testing::FakeTrust>();
    std::shared_ptr<DictationUserSettings> settings = std::make_shared<DictationUserSettings>();
    std::shared_ptr<AudioRecordingKit::testing::ScriptedAudioRecorder> recorder =
        std::make_shared<AudioRecordingKit::testing::ScriptedAudioRecorder>();
    std::shared_ptr<FakeClamshellDisplayMonitor> clamshell = std::make_shared<FakeClamshellDisplayMonitor>();
    AudioInputDeviceCaptureState micState{false, 0.8F};
    std::shared_ptr<AudioInputCaptureStateCache> cache = AudioInputCaptureStateCache::create(
        [this](std::uint32_t) { return micState; }, fdn::mainExecutor());
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<testing::RecordingBannerService> banners = std::make_shared<testing::RecordingBannerService>();
    fdn::NotificationCenter notifications;
    QPointF pointerAt{-100, -100};
    std::shared_ptr<DictationPillService> service;
    AppDictationPillPeriphery* periphery = nullptr;
};

TEST_F(PillPeripheryTest, AMutedMicrophoneRaisesTheCardWhileRecordingAndClearsWhenUnmuted)
{
    EXPECT_EQ(periphery->configuredMicrophoneUID(), QStringLiteral("usb-mic"));
    EXPECT_EQ(periphery->availableInputDevices().size(), 2u);
    micState = {true, 0.8F};
    publish(DictationState::recording());
    advance(1s);
    EXPECT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
    EXPECT_EQ(events("Dictation Microphone Warning Shown"), 1);
    EXPECT_TRUE(periphery->isMicrophoneHealthPolling());

    micState = {false, 0.8F};
    advance(1500ms);
    EXPECT_EQ(cardWarning(), std::nullopt);
    ASSERT_EQ(events("Dictation Microphone Warning Cleared"), 1);
    EXPECT_EQ(backend->text(backend->events.size() - 1, QStringLiteral("clear_reason")), "recovered");
    EXPECT_EQ(events("Dictation Microphone Warning Shown"), 1);
}

TEST_F(PillPeripheryTest, TheCardFadesInOverEightyMillisecondsOfTheClock)
{
    micState = {true, 0.8F};
    dictation->publish(DictationState::recording(),
                       QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}")));
    run();
    for (int step = 0; step < 100 && !cardWarning(); ++step) {
        clock.advance(5ms);
        run();
    }
    ASSERT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
    auto& card = service->warningPanel();
    EXPECT_EQ(card.opacity(), 0.0) << "ordered front transparent";
    std::vector<double> seen;
    for (int frame = 0; frame < 10 && card.opacity() < 1.0; ++frame) {
        clock.advance(16ms);
        run();
        seen.push_back(card.opacity());
    }
    EXPECT_EQ(card.opacity(), 1.0);
    ASSERT_EQ(seen.size(), 5u) << "about 80 ms in frames of 16";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0);
    EXPECT_LT(seen[3], 1.0);

    // Up already: a later presentation does not fade it again.
    periphery->evaluateMicrophoneWarning(true, 0);
    run();
    EXPECT_EQ(card.opacity(), 1.0);
}

TEST_F(PillPeripheryTest, TheCountdownPausesWhileThePointerRestsOnThePillOrNearTheCard)
{
    micState = {true, 0.8F};
    publish(DictationState::recording());
    advance(1s);
    ASSERT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
    const auto& model = service->warningPanel().model();
    EXPECT_FALSE(model.isCountdownPaused());
    EXPECT_DOUBLE_EQ(model.countdownProgress(), 1.0) << "no timed countdown: always full";

    const QRectF card = QRectF(service->warningPanel().geometry());
    const QRectF pill(service->panel().frameOrigin(), QSizeF(service->panel().size()));
    const struct
    {
        const char* where;
        QPointF point;
        bool paused;
    } cases[] = {
        {"on the card", card.center(), true},
        {"just off the card's edge", QPointF(card.center().x(), card.top() - 6), true},
        {"well off the card", QPointF(card.center().x(), card.top() - 20), false},
        {"on the pill", QPointF(pill.center().x(), pill.bottom() - 20), true},
        {"nowhere near", QPointF(5, 5), false},
    };
    for (const auto& c : cases) {
        pointerAt = c.point;
        advance(100ms);
        EXPECT_EQ(model.isCountdownPaused(), c.paused) << c.where;
        EXPECT_EQ(service->microphoneWarningState().isCountdownPaused, c.paused) << c.where;
    }
}

TEST_F(PillPeripheryTest, AVolumeOfOneThousandthCountsAsSilencedAndAVisibleTipHoldsTheSlot)
{
    service->setBluetoothTipVisible(true);
    micState = {false, 0.001F};
    publish(DictationState::recording());
    advance(1s);
    EXPECT_EQ(cardWarning(), std::nullopt);

    service->setBluetoothTipVisible(false);
    advance(1s);
    EXPECT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);

    micState = {false, 0.0011F};
    advance(1s);
    EXPECT_EQ(cardWarning(), std::nullopt);
}

TEST_F(PillPeripheryTest, ADismissedCardStaysAwayUntilItsConditionWasGoneHalfASecond)
{
    micState = {true, 0.8F};
    publish(DictationState::recording());
    advance(1s);
    ASSERT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
    service->handleWarningDismissed();
    run();
    EXPECT_EQ(cardWarning(), std::nullopt);
    EXPECT_EQ(events("Dictation Microphone Warning Dismissed"), 1);
    advance(2s);
    EXPECT_EQ(cardWarning(), std::nullopt);

    micState = {false, 0.8F};
    advance(1500ms);
    micState = {true, 0.8F};
    advance(1500ms);
    EXPECT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
    EXPECT_EQ(events("Dictation Microphone Warning Shown"), 2);
}

TEST_F(PillPeripheryTest, TheClamshellWarningReplacesTheMutedOne)
{
    micState = {true, 0.8F};
    fdn::testing::runTask(settings->microphoneDeviceUID->set(QStringLiteral("laptop-mic")), clock);
    advance(200ms);
    publish(DictationState::recording());
    advance(1s);
    ASSERT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);

    micState = {false, 0.8F};
    ClamshellDisplayTopology closed;
    closed.hasExternalDisplayActive = true;
    closed.hasClamshellHardware = true;
    closed.isLidClosed = true;
    closed.clamshellCausesSleep = false;
    clamshell->setTopology(closed);
    advance(1500ms);
    EXPECT_EQ(cardWarning(), DictationMicrophoneWarning::clamshellModeBuiltInMicrophone);
    const QStringList names = backend->names();
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.at(names.size() - 2), "Dictation Microphone Warning Cleared");
    EXPECT_EQ(backend->text(names.size() - 2, QStringLiteral("clear_reason")), "replaced");
    EXPECT_EQ(names.back(), "Dictation Microphone Warning Shown");
    EXPECT_EQ(backend->text(names.size() - 1, QStringLiteral("warning_type")), "clamshell_mode_built_in_microphone");
}

TEST_F(PillPeripheryTest, ChoosingAMicrophoneFromTheCardCountsWithinSixtySeconds)
{
    struct Case
    {
        fdn::Duration after;
        int expected;
    };
    for (const Case c : {Case{60s, 1}, Case{60100ms, 0}}) {
        backend->events.clear();
        micState = {true, 0.8F};
        publish(DictationState::recording());
        advance(1s);
        ASSERT_EQ(cardWarning(), DictationMicrophoneWarning::mutedInputDevice);
        service->handleWarningPrimaryAction();
        const QDateTime actedAt = clock.wallNow();
        run();
        EXPECT_EQ(events("Dictation Microphone Warning Action Selected"), 1);
        EXPECT_GE(dictation->cancels, 1);
        EXPECT_TRUE(periphery->hasPendingWarningDrivenMicrophoneSelection());
        publish(DictationState::idle());
        clock.setWallTime(actedAt.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count()));
        notifications.post(microphonePickerSelectionSavedNotification(), nullptr,
                           {{QStringLiteral("deviceUID"), QStringLiteral("laptop-mic")}});
        run();
        EXPECT_EQ(events("Dictation Microphone Warning Microphone Selection Changed"), c.expected);
        EXPECT_FALSE(periphery->hasPendingWarningDrivenMicrophoneSelection());
        micState = {false, 0.8F};
        advance(3s);
    }
}

TEST_F(PillPeripheryTest, ADictationThatFoundNoMicrophoneShowsTheNoDeviceCard)
{
    recorder->devices.clear();
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::audioServiceRestarted());
    advance(200ms);
    publish(DictationState::idle(DictationIdleContext::error(DictationError::noMicrophoneAvailable)));
    advance(500ms);
    EXPECT_EQ(cardWarning(), DictationMicrophoneWarning::noInputDeviceAvailable);
    service->handleWarningPrimaryAction();
    EXPECT_EQ(actions->soundSettings, 1);
}

TEST_F(PillPeripheryTest, TheBluetoothTipTakesThePillsSlotUntilTheRecordingEnds)
{
    recorder->devices.push_back(device(5, AudioInputDeviceType::bluetoothHFP, "bluez-headset"));
    recorder->sendDeviceChange(AudioRecordingKit::DeviceChangeEvent::audioServiceRestarted());
    fdn::testing::runTask(settings->microphoneDeviceUID->set(QStringLiteral("bluez-headset")), clock);
    advance(200ms);
    publish(DictationState::recording());
    ASSERT_EQ(banners->presented.size(), 1u);
    EXPECT_EQ(banners->presented.front().id, QStringLiteral("bluetooth_dictation_tip"));
    EXPECT_TRUE(service->isBluetoothTipVisible());
    EXPECT_EQ(events("Dictation Bluetooth Tip Shown"), 1);

    publish(DictationState::transcribing());
    EXPECT_TRUE(banners->hidden.contains(QStringLiteral("bluetooth_dictation_tip")));
    EXPECT_TRUE(banners->hidden.contains(QStringLiteral("slow_microphone_warmup_tip")));
    banners->presented.front().onDismiss(BannerDismissReason::contextEnded);
    EXPECT_FALSE(service->isBluetoothTipVisible());
    EXPECT_EQ(events("Dictation Bluetooth Tip Action Selected"), 0);
}

TEST(MicrophoneWarningCardOrigin, GoesAboveThePillWhenItFitsElseBelow)
{
    const QRectF bounds{0, 0, 1000, 800};
    EXPECT_EQ(microphoneWarningCardOrigin({100, 400}, 200, {300, 100}, bounds, bounds), QPointF(50, 294));
    EXPECT_EQ(microphoneWarningCardOrigin({100, 50}, 200, {300, 100}, bounds, bounds), QPointF(50, 84));
    EXPECT_EQ(microphoneWarningCardOrigin({-100, 400}, 100, {300, 100}, bounds, bounds), QPointF(0, 294));
    EXPECT_EQ(microphoneWarningCardOrigin({900, 400}, 100, {300, 100}, bounds, bounds), QPointF(700, 294));
}

} // namespace
} // namespace vorela
