// The on-device framework's telemetry reporter: each model download, load, unload, update,
// repair and missing model becomes one "tts.local_inference." event, failures with a breakdown of
// their error. The engine also reports its own unload requests here.
#pragma once

#include "Telemetry/Service/observability.h"
#include "Tessaline/configuration.h"

#include <memory>

namespace vorela::speech {

class TessalineTelemetryReporterImpl final : public Tessaline::TessalineTelemetryReporter
{
public:
    // Records through the telemetry service of `observability` (a DefaultAppObservability);
    // another facade records nothing.
    explicit TessalineTelemetryReporterImpl(std::shared_ptr<AppObservability> observability);

    void tessalineDidStartModelDownload(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                        Tessaline::ModelRole role) override;
    void tessalineDidFinishModelDownload(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                         Tessaline::ModelRole role, const Tessaline::ModelOperationResult& result,
                                         double duration) override;
    void tessalineDidStartModelLoad(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                    Tessaline::ModelRole role, const QString& engine) override;
    void tessalineDidFinishModelLoad(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                     Tessaline::ModelRole role, const QString& engine,
                                     const Tessaline::ModelOperationResult& result, double duration) override;
    void tessalineDidUnloadModel(const QString& voiceId) override;
    void tessalineDidStartModelUpdate(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                      Tessaline::ModelRole role) override;
    void tessalineDidFinishModelUpdate(const QString& voiceId, const Tessaline::MLModelSource& modelSource,
                                       Tessaline::ModelRole role, const Tessaline::ModelOperationResult& result,
                                       double duration) override;
    void tessalineModelUnavailableForSynthesis(const QString& voiceId, const Tessaline::FileStatus& fileStatus,
                                               Tessaline::ModelUnavailableReason reason) override;
    void tessalineDidStartModelRepair(const QString& voiceId) override;
    void tessalineDidFinishModelRepair(const QString& voiceId, const Tessaline::ModelOperationResult& result) override;
    void tessalineDidSkipModelRepair(const QString& voiceId, Tessaline::ModelRepairSkipReason reason) override;

    // "tts.local_inference.model.unload_requested".
    void reportUnloadRequested(const QString& reason, bool didUnload);

    // The attributes describing a failed operation's error.
    static TelemetryAttributes failureAttributes(const std::exception_ptr& error);

private:
    void record(const char* name, TelemetrySeverity severity, TelemetryCardinality cardinality,
                TelemetryAttributes attributes) const;
    void recordOutcome(const char* completed, const char* failed, TelemetrySeverity successSeverity,
                       TelemetryCardinality cardinality, TelemetryAttributes attributes,
                       const Tessaline::ModelOperationResult& result) const;

    std::shared_ptr<AppObservability> m_observability;
};

} // namespace vorela::speech
