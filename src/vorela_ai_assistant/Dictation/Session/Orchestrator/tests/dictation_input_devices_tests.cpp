#include "Dictation/Session/Orchestrator/dictation_input_devices.h"

#include "Dictation/Contracts/Session/testing/orchestrator_doubles.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;

AudioInputDevice bareDevice(AudioInputDeviceType type = AudioInputDeviceType::usb)
{
    AudioInputDevice device;
    device.id = 7;
    device.name = QStringLiteral("Desk Mic");
    device.channelCount = 2;
    device.deviceType = type;
    return device;
}

TEST(DictationInputDevicesTest, ADeviceReportsOnlyWhatItKnows)
{
    const AudioInputDevice bare = bareDevice();
    const AnalyticsScalars expected{{QStringLiteral("type"), QStringLiteral("usb")},
                                    {QStringLiteral("name"), QStringLiteral("Desk Mic")},
                                    {QStringLiteral("channel_count"), qint64(2)}};
    EXPECT_EQ(inputDeviceAnalyticsProperties(bare), expected);
    const TelemetryAttributes attributes = inputDeviceTelemetryAttributes(bare);
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes.at(TelemetryAttributeKey(QStringLiteral("dictation.audio_input_device_channel_count"))),
              TelemetryValue(qint64(2)));
    EXPECT_EQ(attributes.at(TelemetryAttributeKey(QStringLiteral("dictation.audio_input_device_type"))),
              TelemetryValue(QStringLiteral("usb")));

    AudioInputDevice full = bare;
    full.manufacturer = QStringLiteral("Acme");
    full.sampleRate = 48000.0;
    full.activeDataSourceName = QStringLiteral("Line In");
    const AnalyticsScalars properties = inputDeviceAnalyticsProperties(full);
    EXPECT_EQ(properties.at(QStringLiteral("manufacturer")), AnalyticsValue::Scalar(QStringLiteral("Acme")));
    EXPECT_EQ(properties.at(QStringLiteral("sample_rate")), AnalyticsValue::Scalar(48000.0));
    EXPECT_EQ(properties.at(QStringLiteral("active_data_source")), AnalyticsValue::Scalar(QStringLiteral("Line In")));
    EXPECT_EQ(inputDeviceTelemetryAttributes(full).at(
                  TelemetryAttributeKey(QStringLiteral("dictation.audio_input_device_sample_rate"))),
              TelemetryValue(48000.0));
}

TEST(DictationInputDevicesTest, EveryDeviceTypeHasItsText)
{
    const std::vector<std::pair<AudioInputDeviceType, const char*>> cases{
        {AudioInputDeviceType::builtIn, "built_in"},
        {AudioInputDeviceType::bluetoothHFP, "bluetooth_hfp"},
        {AudioInputDeviceType::bluetoothA2DP, "bluetooth_a2dp"},
        {AudioInputDeviceType::usb, "usb"},
        {AudioInputDeviceType::wired, "wired"},
        {AudioInputDeviceType::aggregate, "aggregate"},
        {AudioInputDeviceType::virtualDevice, "virtual"},
        {AudioInputDeviceType::continuityCapture, "continuity_capture"},
        {AudioInputDeviceType::unknown, "unknown"}};
    for (const auto& [type, text] : cases)
        EXPECT_EQ(inputDeviceTypeText(type), QString::fromLatin1(text));
}

TEST(DictationInputDevicesTest, TheTipNamesAirPodsInAnyLetterCase)
{
    const QString airpods = makeBluetoothTipBanner(QStringLiteral("Sam's AIRPODS Pro"), {}, {}).title;
    const QString generic = makeBluetoothTipBanner(QStringLiteral("WH-1000XM4"), {}, {}).title;
    EXPECT_NE(airpods, generic);
    EXPECT_EQ(makeBluetoothTipBanner(QStringLiteral("airpods"), {}, {}).title, airpods);
    int changed = 0;
    const BannerContent banner = makeBluetoothTipBanner(QStringLiteral("x"), [&] { ++changed; }, {});
    ASSERT_TRUE(banner.primaryAction && banner.secondaryAction);
    EXPECT_EQ(banner.primaryAction->id, QStringLiteral("bluetooth_tip_change_mic"));
    EXPECT_EQ(banner.secondaryAction->id, QStringLiteral("bluetooth_tip_dont_show_again"));
    banner.primaryAction->handler();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(banner.autoDismissAfter, 10.0);
}

TEST(DictationInputDevicesTest, ATipActionCarriesTheDeviceKindAndTheDeviceWhenThereIsOne)
{
    auto backend = std::make_shared<testing::RecordingAnalyticsBackend>();
    auto analytics = std::make_shared<AnalyticsService>();
    analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("vorela"), QStringLiteral("vendor"));
    const BluetoothDictationTipEventTracker tracker(analytics);

    tracker.trackActionSelected(BluetoothTipAction::closed, std::nullopt);
    tracker.trackActionSelected(BluetoothTipAction::changeMic, bareDevice(AudioInputDeviceType::bluetoothHFP));
    ASSERT_EQ(backend->tracked.size(), 2u);
    const auto& [name, without] = backend->tracked[0];
    EXPECT_EQ(name, QStringLiteral("Dictation Bluetooth Tip Action Selected"));
    EXPECT_EQ(without.at(QStringLiteral("action")), AnalyticsValue(QStringLiteral("closed")));
    EXPECT_EQ(without.at(QStringLiteral("input_device_kind")), AnalyticsValue(QStringLiteral("other")));
    EXPECT_FALSE(without.contains(QStringLiteral("audio_input_device")));
    const auto& with = backend->tracked[1].second;
    EXPECT_EQ(with.at(QStringLiteral("input_device_kind")), AnalyticsValue(QStringLiteral("bluetooth_hfp")));
    EXPECT_EQ(with.at(QStringLiteral("audio_input_device")),
              AnalyticsValue(inputDeviceAnalyticsProperties(bareDevice(AudioInputDeviceType::bluetoothHFP))));
}

} // namespace
} // namespace vorela
