#pragma once
// An observability double that keeps every record it is handed, in order. Main thread.

#include "Dictation/Observability/dictation_observability.h"

#include <optional>
#include <vector>

namespace vorela {

class RecordingDictationObservability final : public DictationObservability
{
public:
    struct SessionStarted
    {
        std::optional<QUuid> sessionId;
        QString mode;
        QString engine;
        std::optional<AudioRecordingKit::AudioInputDevice> device;
    };
    struct Lifecycle
    {
        std::optional<QUuid> sessionId;
        QString status;
        TelemetryAttributes attributes;
    };
    struct Warmup
    {
        std::optional<QUuid> sessionId;
        DictationDeviceWarmup warmup;
    };
    struct Outcome
    {
        std::optional<QUuid> sessionId;
        QString outcome;
        TelemetryAttributes attributes;
    };

    std::vector<SessionStarted> sessionsStarted;
    std::vector<Lifecycle> lifecycles;
    std::vector<Warmup> warmups;
    std::vector<Outcome> outcomes;

    void recordSessionStarted(std::optional<QUuid> sessionId, QString mode, QString engine,
                              std::optional<AudioRecordingKit::AudioInputDevice> device) override;
    void recordSessionLifecycle(std::optional<QUuid> sessionId, QString status,
                                TelemetryAttributes attributes) override;
    void recordDeviceWarmup(std::optional<QUuid> sessionId, DictationDeviceWarmup warmup) override;
    void recordSessionOutcome(std::optional<QUuid> observabilitySessionId, QString outcome,
                              TelemetryAttributes attributes) override;
};

} // namespace vorela
