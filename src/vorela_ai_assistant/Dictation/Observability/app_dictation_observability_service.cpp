#include "Dictation/Observability/app_dictation_observability_service.h"

#include <cmath>

namespace vorela {

namespace {

using AudioRecordingKit::AudioInputDeviceType;

// Types whose names say which product it is (a person's headset or phone): those stay local.
bool sendsDeviceName(AudioInputDeviceType type)
{
    switch (type) {
    case AudioInputDeviceType::builtIn:
    case AudioInputDeviceType::usb:
    case AudioInputDeviceType::wired:
    case AudioInputDeviceType::aggregate:
    case AudioInputDeviceType::virtualDevice:
        return true;
    case AudioInputDeviceType::bluetoothHFP:
    case AudioInputDeviceType::bluetoothA2DP:
    case AudioInputDeviceType::continuityCapture:
    case AudioInputDeviceType::unknown:
        return false;
    }
    return false;
}

} // namespace

AppDictationObservabilityService::AppDictationObservabilityService(std::shared_ptr<AppObservability> observability,
                                                                   ResourceSampling sampling,
                                                                   DeviceAttributes deviceAttributes)
    : m_observability(std::move(observability))
    , m_sampling(std::move(sampling))
    , m_deviceAttributes(std::move(deviceAttributes))
{
}

void AppDictationObservabilityService::sample(QString phase, TelemetryAttributes attributes,
                                              std::optional<QUuid> sessionId) const
{
    if (m_sampling)
        m_sampling(std::move(phase), std::move(attributes), std::move(sessionId));
}

void AppDictationObservabilityService::recordSessionStarted(std::optional<QUuid> sessionId, QString mode,
                                                            QString engine,
                                                            std::optional<AudioRecordingKit::AudioInputDevice> device)
{
    TelemetryAttributes attributes{{"dictation.mode", mode}, {"dictation.engine", engine}};
    if (device && m_deviceAttributes) {
        for (auto& [key, value] : m_deviceAttributes(*device))
            attributes[key] = std::move(value);
    }
    if (m_observability)
        m_observability->makeScope(TelemetryFeatureArea::dictation, sessionId)
            .emit({TelemetryEventName("dictation.started"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                   TelemetryPrivacyClass::operational, TelemetryCardinality::low},
                  attributes);
    sample(QStringLiteral("started"), std::move(attributes), std::move(sessionId));
}

void AppDictationObservabilityService::recordSessionLifecycle(std::optional<QUuid> sessionId, QString status,
                                                              TelemetryAttributes attributes)
{
    sample(std::move(status), std::move(attributes), std::move(sessionId));
}

void AppDictationObservabilityService::recordSessionOutcome(std::optional<QUuid> observabilitySessionId,
                                                            QString outcome, TelemetryAttributes attributes)
{
    sample(std::move(outcome), std::move(attributes), std::move(observabilitySessionId));
}

void AppDictationObservabilityService::recordDeviceWarmup(std::optional<QUuid> sessionId, DictationDeviceWarmup warmup)
{
    if (!m_observability)
        return;
    TelemetryAttributes attributes{{"mic.outcome", warmup.outcome}};
    const std::optional<AudioRecordingKit::AudioInputDevice>& device = warmup.device;
    if (device) {
        if (sendsDeviceName(device->deviceType))
            attributes["mic.device_name"] = device->name;
        attributes["mic.device_kind"] = AudioRecordingKit::caseName(device->deviceType);
        attributes["mic.channel_count"] = std::int64_t(device->channelCount);
        attributes["mic.is_default_device"] = device->isDefault;
        if (device->manufacturer)
            attributes["mic.device_manufacturer"] = *device->manufacturer;
        if (device->sampleRate)
            attributes["mic.sample_rate_hz"] = std::int64_t(std::llround(*device->sampleRate));
    }
    if (warmup.prerollMs)
        attributes["mic.warmup_total_ms"] = *warmup.prerollMs;
    if (warmup.streamStartMs)
        attributes["mic.stream_start_ms"] = *warmup.streamStartMs;
    if (warmup.idleGapSeconds)
        attributes["mic.idle_gap_s"] = *warmup.idleGapSeconds;
    if (warmup.cueOutputIdleGapSeconds)
        attributes["cue.output_idle_gap_s"] = *warmup.cueOutputIdleGapSeconds;

    const ObservabilityScope scope = m_observability->makeScope(TelemetryFeatureArea::dictation, sessionId);
    scope.emit({TelemetryEventName("dictation.device_warmup"), TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
               attributes);
    if (device && !sendsDeviceName(device->deviceType))
        scope.log(QStringLiteral("Dictation device warmup (local detail)"), TelemetrySeverity::info,
                  {{"mic.device_name", device->name},
                   {"mic.device_kind", AudioRecordingKit::caseName(device->deviceType)},
                   {"mic.outcome", warmup.outcome}});
}

} // namespace vorela
