#include "Dictation/Observability/testing/recording_dictation_observability.h"

namespace vorela {

void RecordingDictationObservability::recordSessionStarted(std::optional<QUuid> sessionId, QString mode, QString engine,
                                                           std::optional<AudioRecordingKit::AudioInputDevice> device)
{
    sessionsStarted.push_back({sessionId, std::move(mode), std::move(engine), std::move(device)});
}

void RecordingDictationObservability::recordSessionLifecycle(std::optional<QUuid> sessionId, QString status,
                                                             TelemetryAttributes attributes)
{
    lifecycles.push_back({sessionId, std::move(status), std::move(attributes)});
}

void RecordingDictationObservability::recordDeviceWarmup(std::optional<QUuid> sessionId, DictationDeviceWarmup warmup)
{
    warmups.push_back({sessionId, std::move(warmup)});
}

void RecordingDictationObservability::recordSessionOutcome(std::optional<QUuid> observabilitySessionId, QString outcome,
                                                           TelemetryAttributes attributes)
{
    outcomes.push_back({observabilitySessionId, std::move(outcome), std::move(attributes)});
}

} // namespace vorela
