#pragma once
// The dictation telemetry sink of the application: the session's start, its lifecycle samples and
// the microphone warm-up, each in a dictation scope of the session. Device names of wireless or
// unidentified microphones stay on this machine. Main thread.

#include "Dictation/Observability/dictation_observability.h"
#include "Telemetry/Service/observability.h"

#include <functional>
#include <memory>

namespace vorela {

class AppDictationObservabilityService final : public DictationObservability
{
public:
    // One process resource sample of the operation "dictation_session" at `phase`; returns at
    // once and never fails towards the caller.
    using ResourceSampling =
        std::function<void(QString phase, TelemetryAttributes attributes, std::optional<QUuid> sessionId)>;
    // The device's "dictation.audio_input_device_" attributes.
    using DeviceAttributes = std::function<TelemetryAttributes(const AudioRecordingKit::AudioInputDevice&)>;

    AppDictationObservabilityService(std::shared_ptr<AppObservability> observability, ResourceSampling sampling,
                                     DeviceAttributes deviceAttributes);

    const std::shared_ptr<AppObservability>& observability() const { return m_observability; }

    void recordSessionStarted(std::optional<QUuid> sessionId, QString mode, QString engine,
                              std::optional<AudioRecordingKit::AudioInputDevice> device) override;
    void recordSessionLifecycle(std::optional<QUuid> sessionId, QString status,
                                TelemetryAttributes attributes) override;
    void recordDeviceWarmup(std::optional<QUuid> sessionId, DictationDeviceWarmup warmup) override;
    void recordSessionOutcome(std::optional<QUuid> observabilitySessionId, QString outcome,
                              TelemetryAttributes attributes) override;

private:
    void sample(QString phase, TelemetryAttributes attributes, std::optional<QUuid> sessionId) const;

    std::shared_ptr<AppObservability> m_observability;
    ResourceSampling m_sampling;
    DeviceAttributes m_deviceAttributes;
};

} // namespace vorela
