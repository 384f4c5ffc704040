#include "SpeechEngines/OnDevice/tessaline_telemetry_reporter.h"

#include "Foundation/log.h"
#include "Foundation/type_name.h"
#include "SpeechEngines/OnDevice/local_inference_errors.h"

#include <cmath>

namespace vorela::speech {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("AudioService.TessalineTelemetry"));
    return log;
}

const TelemetryAttributeKey voiceIdKey("tts.local_voice_id");
const TelemetryAttributeKey modelRoleKey("tts.local_model_role");
const TelemetryAttributeKey durationKey("tts.local_model_duration_ms");
const TelemetryAttributeKey engineKey("tts.local_model_engine");

TelemetryAttributes common(const QString& voiceId, Tessaline::ModelRole role)
{
    return {{voiceIdKey, voiceId}, {modelRoleKey, Tessaline::rawValue(role)}};
}

TelemetryAttributes timed(const QString& voiceId, Tessaline::ModelRole role, double duration)
{
    TelemetryAttributes attributes = common(voiceId, role);
    attributes[durationKey] = TelemetryValue(static_cast<qint64>(std::round(duration * 1000.0)));
    return attributes;
}

QString speechErrorCode(Tessaline::SpeechError::Kind kind)
{
    using Kind = Tessaline::SpeechError::Kind;
    switch (kind) {
    case Kind::modelLoadFailed:
        return QStringLiteral("model_load_failed");
    case Kind::mlFilesNotReady:
        return QStringLiteral("ml_files_not_ready");
    case Kind::phonemizationFailed:
        return QStringLiteral("phonemization_failed");
    case Kind::phonemizationFailedToMapWords:
        return QStringLiteral("phonemization_failed_to_map_words");
    case Kind::preparingTempFileFailed:
        return QStringLiteral("preparing_temp_file_failed");
    case Kind::savingTempFileFailed:
        return QStringLiteral("saving_temp_file_failed");
    case Kind::synthesisSynthesizerFailed:
        return QStringLiteral("synthesis_synthesizer_failed");
    case Kind::synthesisVocoderFailed:
        return QStringLiteral("synthesis_vocoder_failed");
    case Kind::synthesisCancelledByUser:
        return QStringLiteral("synthesis_cancelled_by_user");
    case Kind::synthesisFailed:
        return QStringLiteral("synthesis_failed");
    case Kind::languageNotSupported:
        return QStringLiteral("language_not_supported");
    case Kind::deviceNotSupported:
        return QStringLiteral("device_not_supported");
    case Kind::resourcesGotReleased:
        return QStringLiteral("resources_got_released");
    }
    return {};
}

void set(TelemetryAttributes& attributes, const QString& key, TelemetryValue value)
{
    attributes[TelemetryAttributeKey(key)] = std::move(value);
}

// A platform error object: its own domain and code.
void breakdown(TelemetryAttributes& attributes, const QString& prefix, const Tessaline::PlatformError& error)
{
    set(attributes, prefix + QStringLiteral("_reason"), QStringLiteral("PlatformError"));
    set(attributes, prefix + QStringLiteral("_domain"), error.domain);
    set(attributes, prefix + QStringLiteral("_code"), error.code);
}

// Any other error seen as a platform error object: a framework error keeps its type as domain
// and its case as code; the rest have the type name as domain and code 0.
void breakdown(TelemetryAttributes& attributes, const QString& prefix, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Tessaline::SpeechError& e) {
        set(attributes, prefix + QStringLiteral("_reason"), speechErrorCode(e.kind()));
        set(attributes, prefix + QStringLiteral("_domain"), QStringLiteral("Tessaline.SpeechError"));
        set(attributes, prefix + QStringLiteral("_code"), static_cast<qint64>(e.kind()));
        if (e.kind() == Tessaline::SpeechError::Kind::modelLoadFailed && e.underlying())
            breakdown(attributes, prefix + QStringLiteral("_underlying"), *e.underlying());
    } catch (const std::exception& e) {
        const QString type = fdn::typeName(typeid(e));
        set(attributes, prefix + QStringLiteral("_reason"), type);
        set(attributes, prefix + QStringLiteral("_domain"), type);
        set(attributes, prefix + QStringLiteral("_code"), qint64(0));
    } catch (...) {
        set(attributes, prefix + QStringLiteral("_reason"), QStringLiteral("unknown"));
        set(attributes, prefix + QStringLiteral("_domain"), QStringLiteral("unknown"));
        set(attributes, prefix + QStringLiteral("_code"), qint64(0));
    }
}

} // namespace

TessalineTelemetryReporterImpl::TessalineTelemetryReporterImpl(std::shared_ptr<AppObservability> observability)
    : m_observability(std::move(observability))
{
}

TelemetryAttributes TessalineTelemetryReporterImpl::failureAttributes(const std::exception_ptr& error)
{
    TelemetryAttributes attributes;
    if (!error)
        return attributes;
    try {
        std::rethrow_exception(error);
    } catch (const Tessaline::ModelDownloadError& e) {
        set(attributes, QStringLiteral("tts.local_failure_reason"),
            Tessaline::ModelDownloadError::rawValue(e.reason()));
        if (e.httpStatusCode())
            set(attributes, QStringLiteral("tts.local_failure_http_status"), *e.httpStatusCode());
        if (e.underlying())
            breakdown(attributes, QStringLiteral("tts.local_failure_underlying"), *e.underlying());
        return attributes;
    } catch (const Tessaline::SpeechError& e) {
        set(attributes, QStringLiteral("tts.local_decrypt_budget_exhausted"), e.isDecryptContextFailure());
    } catch (...) {
    }
    breakdown(attributes, QStringLiteral("tts.local_failure"), error);
    return attributes;
}

void TessalineTelemetryReporterImpl::record(const char* name, TelemetrySeverity severity,
                                            TelemetryCardinality cardinality, TelemetryAttributes attributes) const
{
    const auto facade = std::dynamic_pointer_cast<DefaultAppObservability>(m_observability);
    if (!facade || !facade->telemetry())
        return;
    facade->telemetry()->track(TelemetryEvent(TelemetryEventName(name), severity, TelemetryRoute::cloudSignal,
                                              TelemetryPrivacyClass::operational, cardinality,
                                              TelemetryFeatureArea::tts, std::nullopt, std::move(attributes)));
}

void TessalineTelemetryReporterImpl::recordOutcome(const char* completed, const char* failed,
                                                   TelemetrySeverity successSeverity, TelemetryCardinality cardinality,
                                                   TelemetryAttributes attributes,
                                                   const Tessaline::ModelOperationResult& result) const
{
    if (result.isSuccess()) {
        record(completed, successSeverity, cardinality, std::move(attributes));
        return;
    }
    for (auto& [key, value] : failureAttributes(result.error))
        attributes[key] = value;
    record(failed, TelemetrySeverity::error, cardinality, std::move(attributes));
    logger().error(
        QString(QStringLiteral("Tessaline model operation failed: ") + Tessaline::localizedDescription(result.error)));
}

void TessalineTelemetryReporterImpl::tessalineDidStartModelDownload(const QString& voiceId,
                                                                    const Tessaline::MLModelSource&,
                                                                    Tessaline::ModelRole role)
{
    record("tts.local_inference.model_download.started", TelemetrySeverity::info, TelemetryCardinality::medium,
           common(voiceId, role));
}

void TessalineTelemetryReporterImpl::tessalineDidFinishModelDownload(const QString& voiceId,
                                                                     const Tessaline::MLModelSource&,
                                                                     Tessaline::ModelRole role,
                                                                     const Tessaline::ModelOperationResult& result,
                                                                     double duration)
{
    recordOutcome("tts.local_inference.model_download.completed", "tts.local_inference.model_download.failed",
                  TelemetrySeverity::info, TelemetryCardinality::medium, timed(voiceId, role, duration), result);
}

void TessalineTelemetryReporterImpl::tessalineDidStartModelLoad(const QString& voiceId, const Tessaline::MLModelSource&,
                                                                Tessaline::ModelRole role, const QString& engine)
{
    TelemetryAttributes attributes = common(voiceId, role);
    attributes[engineKey] = engine;
    record("tts.local_inference.model_load.started", TelemetrySeverity::info, TelemetryCardinality::medium,
           std::move(attributes));
}

void TessalineTelemetryReporterImpl::tessalineDidFinishModelLoad(const QString& voiceId,
                                                                 const Tessaline::MLModelSource&,
                                                                 Tessaline::ModelRole role, const QString& engine,
                                                                 const Tessaline::ModelOperationResult& result,
                                                                 double duration)
{
    TelemetryAttributes attributes = timed(voiceId, role, duration);
    attributes[engineKey] = engine;
    recordOutcome("tts.local_inference.model_load.completed", "tts.local_inference.model_load.failed",
                  TelemetrySeverity::info, TelemetryCardinality::medium, std::move(attributes), result);
}

void TessalineTelemetryReporterImpl::tessalineDidUnloadModel(const QString& voiceId)
{
    record("tts.local_inference.model.unloaded", TelemetrySeverity::info, TelemetryCardinality::medium,
           {{voiceIdKey, voiceId}});
}

void TessalineTelemetryReporterImpl::tessalineDidStartModelUpdate(const QString& voiceId,
                                                                  const Tessaline::MLModelSource&,
                                                                  Tessaline::ModelRole role)
{
    record("tts.local_inference.model_update.started", TelemetrySeverity::info, TelemetryCardinality::low,
           common(voiceId, role));
}

void TessalineTelemetryReporterImpl::tessalineDidFinishModelUpdate(const QString& voiceId,
                                                                   const Tessaline::MLModelSource&,
                                                                   Tessaline::ModelRole role,
                                                                   const Tessaline::ModelOperationResult& result,
                                                                   double duration)
{
    recordOutcome("tts.local_inference.model_update.completed", "tts.local_inference.model_update.failed",
                  TelemetrySeverity::info, TelemetryCardinality::low, timed(voiceId, role, duration), result);
}

void TessalineTelemetryReporterImpl::tessalineModelUnavailableForSynthesis(const QString& voiceId,
                                                                           const Tessaline::FileStatus& fileStatus,
                                                                           Tessaline::ModelUnavailableReason reason)
{
    record("tts.local_inference.model.unavailable", TelemetrySeverity::warning, TelemetryCardinality::medium,
           {{voiceIdKey, voiceId},
            {TelemetryAttributeKey("tts.local_file_status"), fileStatusText(fileStatus)},
            {TelemetryAttributeKey("tts.local_unavailable_reason"), Tessaline::rawValue(reason)}});
}

void TessalineTelemetryReporterImpl::tessalineDidStartModelRepair(const QString& voiceId)
{
    record("tts.local_inference.model_repair.started", TelemetrySeverity::warning, TelemetryCardinality::low,
           {{voiceIdKey, voiceId}});
}

void TessalineTelemetryReporterImpl::tessalineDidFinishModelRepair(const QString& voiceId,
                                                                   const Tessaline::ModelOperationResult& result)
{
    recordOutcome("tts.local_inference.model_repair.completed", "tts.local_inference.model_repair.failed",
                  TelemetrySeverity::warning, TelemetryCardinality::low, {{voiceIdKey, voiceId}}, result);
}

void TessalineTelemetryReporterImpl::tessalineDidSkipModelRepair(const QString& voiceId,
                                                                 Tessaline::ModelRepairSkipReason reason)
{
    record(
        "tts.local_inference.model_repair.skipped", TelemetrySeverity::info, TelemetryCardinality::low,
        {{voiceIdKey, voiceId}, {TelemetryAttributeKey("tts.local_repair_skip_reason"), Tessaline::rawValue(reason)}});
}

void TessalineTelemetryReporterImpl::reportUnloadRequested(const QString& reason, bool didUnload)
{
    record("tts.local_inference.model.unload_requested", TelemetrySeverity::info, TelemetryCardinality::medium,
           {{TelemetryAttributeKey("tts.local_unload_reason"), reason},
            {TelemetryAttributeKey("tts.local_did_unload"), didUnload}});
}

} // namespace vorela::speech
