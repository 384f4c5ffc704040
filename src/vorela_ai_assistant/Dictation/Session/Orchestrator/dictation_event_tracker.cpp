#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"

#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"
#include "Dictation/Session/Orchestrator/dictation_input_devices.h"
#include "Dictation/Contracts/Session/dictation_analytic_event.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"

#include <cmath>

namespace vorela {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString onDeviceEngine(bool onDevice)
{
    return DictationFlow::displayName(onDevice ? DictationFlow::DictationEngine::parakeetMultilingual
                                               : DictationFlow::DictationEngine::vorelaCloud);
}

} // namespace

DictationEventTracker::DictationEventTracker(Services services) : m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = &fdn::defaultClock();
    if (!m_services.failureCategory)
        m_services.failureCategory = [](std::exception_ptr error) {
            return DictationFailureReporter::categoryOf(error);
        };
}

bool DictationEventTracker::crashReportingStarted() const
{
    return m_services.sentryService && m_services.sentryService->isStarted();
}

void DictationEventTracker::recordInputDevice(std::optional<AudioRecordingKit::AudioInputDevice> device)
{
    m_sessionDevice = std::move(device);
    if (!crashReportingStarted())
        return;
    m_services.sentryService->setContext(
        m_sessionDevice ? std::optional<AnalyticsScalars>(inputDeviceAnalyticsProperties(*m_sessionDevice))
                        : std::nullopt,
        QStringLiteral("audio_input_device"));
}

void DictationEventTracker::clearSessionContext()
{
    m_sessionDevice.reset();
    m_sessionWebsiteHostname.reset();
    if (crashReportingStarted())
        m_services.sentryService->setContext(std::nullopt, QStringLiteral("audio_input_device"));
}

AnalyticsProperties DictationEventTracker::analyticsPropertiesWithDevice(
    const std::map<QString, QString>& properties,
    const std::optional<AudioRecordingKit::AudioInputDevice>& device) const
{
    return addInputDeviceAnalyticsProperties(properties, device);
}

TelemetryAttributes DictationEventTracker::deviceTelemetryAttributes(
    const AudioRecordingKit::AudioInputDevice& device) const
{
    return inputDeviceTelemetryAttributes(device);
}

TelemetryAttributes DictationEventTracker::withDeviceAttributes(TelemetryAttributes attributes) const
{
    if (m_sessionDevice) {
        for (const auto& [key, value] : inputDeviceTelemetryAttributes(*m_sessionDevice))
            attributes[key] = value;
    }
    return attributes;
}

void DictationEventTracker::send(const QString& name, const std::map<QString, QString>& properties,
                                 bool withDevice) const
{
    if (!m_services.analyticsService)
        return;
    if (withDevice) {
        m_services.analyticsService->logRawEvent(name, addInputDeviceAnalyticsProperties(properties, m_sessionDevice));
        return;
    }
    AnalyticsProperties converted;
    for (const auto& [key, value] : properties)
        converted[key] = value;
    m_services.analyticsService->logRawEvent(name, converted);
}

void DictationEventTracker::record(const QString& name, TelemetrySeverity severity, TelemetryCardinality cardinality,
                                   std::optional<QUuid> sessionId, const TelemetryAttributes& attributes,
                                   const std::optional<QString>& resourceSample) const
{
    if (m_services.telemetry) {
        const ObservabilityScope scope(TelemetryFeatureArea::dictation, sessionId, {}, m_services.telemetry);
        m_services.telemetry->track(TelemetryEvent(
            TelemetryEventName(name), severity, TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
            cardinality, TelemetryFeatureArea::dictation, sessionId, scope.mergedAttributes(attributes)));
    }
    if (resourceSample && m_services.dictationObservability)
        m_services.dictationObservability->recordSessionLifecycle(sessionId, *resourceSample, attributes);
}

void DictationEventTracker::log(const QString& message, TelemetrySeverity severity, std::optional<QUuid> sessionId,
                                TelemetryAttributes attributes) const
{
    if (m_services.telemetry)
        ObservabilityScope(TelemetryFeatureArea::dictation, sessionId, {}, m_services.telemetry)
            .log(message, severity, attributes);
}

void DictationEventTracker::trackStartBlocked(const QString& reason, DictationActivationMode mode,
                                              DictationTrigger trigger)
{
    send(eventName(DictationAnalyticEvent::dictation_start_blocked),
         {{QStringLiteral("reason"), reason},
          {QStringLiteral("capture_mode"), captureModeText(mode)},
          {QStringLiteral("trigger"), rawValue(trigger)}},
         false);
}

void DictationEventTracker::trackStopped(const std::shared_ptr<ActiveDictationSession>& session,
                                         std::shared_ptr<DictationSessionManaging> manager, DictationStopMethod method)
{
    if (!session)
        return;
    const DictationActivationMode mode = m_services.activationMode ? m_services.activationMode()
                                                                   : DictationActivationMode::hold;
    // The report copies the device and website at once and keeps only the services.
    std::shared_ptr<DictationEventTracking> self = weak_from_this().lock();
    if (!self) {
        auto copy = std::make_shared<DictationEventTracker>(m_services);
        copy->m_sessionDevice = m_sessionDevice;
        copy->m_sessionWebsiteHostname = m_sessionWebsiteHostname;
        self = std::move(copy);
    }
    reportDictationStopped(std::move(self), *session, std::move(manager), method, mode, *m_services.clock);
}

void DictationEventTracker::trackCommitFailure(const std::shared_ptr<ActiveDictationSession>& session,
                                               std::exception_ptr error)
{
    if (!session)
        return;
    const DictationActivationMode mode = m_services.activationMode ? m_services.activationMode()
                                                                   : DictationActivationMode::hold;
    const DictationFlow::DictationEngine engine = m_services.engine ? m_services.engine()
                                                                    : DictationFlow::DictationEngine::vorelaCloud;
    const QString category = m_services.failureCategory ? m_services.failureCategory(error) : QStringLiteral("unknown");
    reportDictationCommitFailure(*this, *session, error, category, mode, engine, *m_services.clock);
}

void DictationEventTracker::trackRecordingError(const DictationRecordingErrorReport& report)
{
    DictationPipelineErrorReport pipeline;
    pipeline.stage = report.stage;
    pipeline.code = report.error ? m_services.failureCategory(report.error) : report.code;
    pipeline.message = report.error ? SessionErrorValue(report.error).text() : report.message;
    pipeline.sessionIdText = uuidText(report.session.sessionId);
    pipeline.mode = report.session.mode;
    pipeline.durationSeconds = report.durationSeconds;
    pipeline.serverSessionId = report.session.serverSessionId;
    pipeline.engine = report.engine;
    pipeline.scopeSessionId = report.session.observabilitySessionId;
    trackPipelineError(pipeline);
}

void DictationEventTracker::trackDictationFailed(const QString& errorType, const std::exception_ptr& error,
                                                 std::optional<QUuid> observabilitySessionId,
                                                 DictationActivationMode mode, const QString& engine,
                                                 std::optional<qint64> durationMs)
{
    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(mode)},
                                   {TelemetryAttributeKey("dictation.engine"), engine},
                                   {TelemetryAttributeKey("dictation.outcome"), "failure"},
                                   {TelemetryAttributeKey("error.type"), errorType}};
    if (durationMs)
        attributes[TelemetryAttributeKey("dictation.duration_ms")] = TelemetryValue(*durationMs);
    if (error)
        attributes[TelemetryAttributeKey("error.domain")] = TelemetryValue(dynamicTypeName(error));
    record(QStringLiteral("dictation.failed"), TelemetrySeverity::error, TelemetryCardinality::low,
           observabilitySessionId, attributes, QStringLiteral("failed"));
}

void DictationEventTracker::trackRetryTranscription(DictationActivationMode mode, bool onDevice, qint64 attemptCount,
                                                    qint64 chunkCount, qint64 audioDurationMs,
                                                    std::optional<QUuid> observabilitySessionId)
{
    const QString engine = onDeviceEngine(onDevice);
    send(QStringLiteral("Retry Transcription Started"),
         {{QStringLiteral("capture_mode"), captureModeText(mode)},
          {QStringLiteral("engine"), engine},
          {QStringLiteral("attempt_count"), QString::number(attemptCount)},
          {QStringLiteral("chunk_count"), QString::number(chunkCount)},
          {QStringLiteral("audio_duration_ms"), QString::number(audioDurationMs)}},
         false);
    record(QStringLiteral("dictation.retry.started"), TelemetrySeverity::info, TelemetryCardinality::medium,
           observabilitySessionId,
           {{TelemetryAttributeKey("dictation.mode"), captureModeText(mode)},
            {TelemetryAttributeKey("dictation.engine"), engine},
            {TelemetryAttributeKey("flow.entrypoint"), "retry"},
            {TelemetryAttributeKey("dictation.retry_attempt_count"), attemptCount},
            {TelemetryAttributeKey("chunks.available"), chunkCount},
            {TelemetryAttributeKey("audio.duration_ms"), audioDurationMs}},
           QStringLiteral("retry_started"));
}

void DictationEventTracker::trackRetrySkipped(DictationActivationMode mode, bool onDevice, qint64 chunkCount,
                                              qint64 savedDurationMs, std::optional<QUuid> observabilitySessionId)
{
    const QString engine = onDeviceEngine(onDevice);
    const QString reason = QStringLiteral("retry_skipped_no_speech");
    send(QStringLiteral("Retry Transcription Skipped"),
         {{QStringLiteral("capture_mode"), captureModeText(mode)},
          {QStringLiteral("engine"), engine},
          {QStringLiteral("chunk_count"), QString::number(chunkCount)},
          {QStringLiteral("saved_duration_ms"), QString::number(savedDurationMs)},
          {QStringLiteral("reason"), reason}},
         false);
    record(QStringLiteral("dictation.retry.skipped"), TelemetrySeverity::info, TelemetryCardinality::medium,
           observabilitySessionId,
           {{TelemetryAttributeKey("dictation.mode"), captureModeText(mode)},
            {TelemetryAttributeKey("dictation.engine"), engine},
            {TelemetryAttributeKey("flow.entrypoint"), "retry"},
            {TelemetryAttributeKey("flow.outcome"), "skipped"},
            {TelemetryAttributeKey("dictation.skip_reason"), reason},
            {TelemetryAttributeKey("chunks.available"), chunkCount},
            {TelemetryAttributeKey("audio.duration_ms"), savedDurationMs}},
           QStringLiteral("retry_skipped"));
}

void DictationEventTracker::trackRetrySucceeded(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                                                const QString& resolvedSource, bool usedFallback,
                                                std::optional<QUuid> observabilitySessionId)
{
    send(QStringLiteral("Retry Transcription Succeeded"),
         {{QStringLiteral("capture_mode"), captureModeText(mode)},
          {QStringLiteral("engine"), engine},
          {QStringLiteral("duration_ms"), QString::number(durationMs)},
          {QStringLiteral("resolved_source"), resolvedSource},
          {QStringLiteral("used_fallback"), boolText(usedFallback)}},
         false);
    record(QStringLiteral("dictation.retry.succeeded"), TelemetrySeverity::info, TelemetryCardinality::medium,
           observabilitySessionId,
           {{TelemetryAttributeKey("dictation.mode"), captureModeText(mode)},
            {TelemetryAttributeKey("dictation.engine"), engine},
            {TelemetryAttributeKey("dictation.duration_ms"), durationMs},
            {TelemetryAttributeKey("flow.entrypoint"), "retry"},
            {TelemetryAttributeKey("flow.outcome"), "succeeded"},
            {TelemetryAttributeKey("dictation.resolved_source"), resolvedSource},
            {TelemetryAttributeKey("dictation.fallback_used"), usedFallback}},
           QStringLiteral("retry_succeeded"));
}

void DictationEventTracker::trackRetryFailed(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                                             qint64 attemptCount, qint64 chunkCount, qint64 audioDurationMs,
                                             bool usedFallback, const QString& errorType,
                                             const std::exception_ptr& error,
                                             std::optional<QUuid> observabilitySessionId)
{
    const QString type = error ? dynamicTypeName(error) : errorType;
    std::map<QString, QString> properties{{QStringLiteral("capture_mode"), captureModeText(mode)},
                                          {QStringLiteral("engine"), engine},
                                          {QStringLiteral("duration_ms"), QString::number(durationMs)},
                                          {QStringLiteral("attempt_count"), QString::number(attemptCount)},
                                          {QStringLiteral("chunk_count"), QString::number(chunkCount)},
                                          {QStringLiteral("audio_duration_ms"), QString::number(audioDurationMs)},
                                          {QStringLiteral("used_fallback"), boolText(usedFallback)},
                                          {QStringLiteral("error_type"), type}};
    if (error)
        properties[QStringLiteral("error_message_truncated")] = truncatedErrorMessage(SessionErrorValue(error).text());
    send(QStringLiteral("Retry Transcription Failed"), properties, false);

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), captureModeText(mode)},
                                   {TelemetryAttributeKey("dictation.engine"), engine},
                                   {TelemetryAttributeKey("dictation.duration_ms"), durationMs},
                                   {TelemetryAttributeKey("flow.entrypoint"), "retry"},
                                   {TelemetryAttributeKey("flow.outcome"), "failed"},
                                   {TelemetryAttributeKey("dictation.retry_attempt_count"), attemptCount},
                                   {TelemetryAttributeKey("chunks.available"), chunkCount},
                                   {TelemetryAttributeKey("audio.duration_ms"), audioDurationMs},
                                   {TelemetryAttributeKey("dictation.fallback_used"), usedFallback},
                                   {TelemetryAttributeKey("error.type"), type}};
    if (error)
        attributes[TelemetryAttributeKey("error.domain")] = TelemetryValue(dynamicTypeName(error));
    record(QStringLiteral("dictation.retry.failed"), TelemetrySeverity::error, TelemetryCardinality::medium,
           observabilitySessionId, attributes, QStringLiteral("retry_failed"));
}

} // namespace vorela
