#pragma once
// What dictation reports of a microphone: its analytics properties and telemetry attributes, and
// the tip shown while a Bluetooth microphone is in use, with the analytics of what the user did
// with it. Main thread for the tip.

#include "Analytics/analytics_service.h"
#include "AudioRecordingKit/audio_input_device.h"
#include "Banners/banner_service.h"
#include "Telemetry/analytics_value.h"
#include "Telemetry/telemetry_event.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorela {

// "built_in", "bluetooth_hfp", ..., "unknown".
QString inputDeviceTypeText(AudioRecordingKit::AudioInputDeviceType type);
// "type", "name" and "channel_count"; "manufacturer", "sample_rate" and "active_data_source"
// when the device reports them.
AnalyticsScalars inputDeviceAnalyticsProperties(const AudioRecordingKit::AudioInputDevice& device);
// The same, each key behind "dictation.audio_input_device_".
TelemetryAttributes inputDeviceTelemetryAttributes(const AudioRecordingKit::AudioInputDevice& device);
// `properties` as texts, with the device's properties under "audio_input_device" when given.
AnalyticsProperties addInputDeviceAnalyticsProperties(const std::map<QString, QString>& properties,
                                                      const std::optional<AudioRecordingKit::AudioInputDevice>& device);

// The order of the cases is the order the tip offers them.
enum class BluetoothTipAction { changeMic, dontShowAgain, closed, autoDismissed };
QString analyticsText(BluetoothTipAction action);

BannerContent makeBluetoothTipBanner(const QString& deviceName, std::function<void()> changeMicrophone,
                                     std::function<void()> dontShowAgain);

class BluetoothDictationTipEventTracker
{
public:
    explicit BluetoothDictationTipEventTracker(std::shared_ptr<AnalyticsService> analyticsService)
        : m_analyticsService(std::move(analyticsService))
    {
    }

    // "input_device_kind" is "bluetooth_a2dp" for an A2DP device, else "bluetooth_hfp".
    void trackShown(const AudioRecordingKit::AudioInputDevice& device) const;
    void trackActionSelected(BluetoothTipAction action,
                             const std::optional<AudioRecordingKit::AudioInputDevice>& device) const;

private:
    std::shared_ptr<AnalyticsService> m_analyticsService;
};

} // namespace vorela
