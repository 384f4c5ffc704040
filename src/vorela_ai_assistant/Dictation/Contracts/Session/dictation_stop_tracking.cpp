#include "Dictation/Contracts/Session/dictation_stop_tracking.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Session/dictation_analytic_event.h"
#include "Foundation/executor.h"
#include "Foundation/type_name.h"
#include "Telemetry/Service/observability.h"

#include "LoggingSupport/log_message_scrubber.h"

#include <QUuid>

#include <map>
#include <typeinfo>
#include <utility>

namespace vorela {

namespace {

const QString undefinedText = QStringLiteral("undefined");

QString sessionIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Whole milliseconds since the session started, on the wall clock.
qint64 durationMilliseconds(const ActiveDictationSession& session, const fdn::Clock& clock)
{
    return session.startedAt.msecsTo(clock.wallNow());
}

// What a stop report carries, copied when the stop is tracked.
struct StoppedReport
{
    std::shared_ptr<DictationEventTracking> tracker;
    qint64 duration = 0;
    QString captureMode;
    QString stopMethod;
    QUuid observabilityId;
    std::optional<AudioRecordingKit::AudioInputDevice> device;
    std::optional<QString> hostname;
    std::optional<OnboardingDemoContext> onboarding;
};

void sendStopped(const StoppedReport& report, const std::optional<QString>& serverSessionId)
{
    std::map<QString, QString> properties{
        {QStringLiteral("stop_method"), report.stopMethod},
        {QStringLiteral("duration_ms"), QString::number(report.duration)},
        {QStringLiteral("source"), QStringLiteral("voice_dictation")},
        {QStringLiteral("capture_mode"), report.captureMode},
        {QStringLiteral("dictation_session_id"), sessionIdText(report.observabilityId)},
        {QStringLiteral("dictation_server_session_id"), serverSessionId.value_or(undefinedText)},
        {QStringLiteral("website_hostname"), report.hostname.value_or(undefinedText)}};
    if (report.onboarding) {
        for (const auto& [key, value] : report.onboarding->analyticsProperties())
            properties[key] = value;
    }
    const DictationEventTracking& tracker = *report.tracker;
    if (const std::shared_ptr<AnalyticsService> analytics = tracker.analyticsService())
        analytics->logRawEvent(eventName(DictationAnalyticEvent::dictation_finished),
                               tracker.analyticsPropertiesWithDevice(properties, report.device));

    TelemetryAttributes attributes{{TelemetryAttributeKey("dictation.mode"), TelemetryValue(report.captureMode)},
                                   {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(report.duration)},
                                   {TelemetryAttributeKey("dictation.source"), TelemetryValue("voice_dictation")},
                                   {TelemetryAttributeKey("dictation.stop_method"), TelemetryValue(report.stopMethod)}};
    if (report.device)
        attributes.merge(tracker.deviceTelemetryAttributes(*report.device));
    if (const std::shared_ptr<AppTelemetry> telemetry = tracker.telemetry())
        ObservabilityScope(TelemetryFeatureArea::dictation, report.observabilityId, {}, telemetry)
            .log(QStringLiteral("Dictation recording stopped"), TelemetrySeverity::info, attributes);
}

} // namespace

QString cutText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

QString truncatedErrorMessage(const QString& message)
{
    return cutText(LoggingSupport::LogMessageScrubber::scrub(message), 200);
}

QString stopMethodText(DictationStopMethod method)
{
    switch (method) {
    case DictationStopMethod::stopButton:
        return QStringLiteral("stop_button");
    case DictationStopMethod::shortcut:
        return QStringLiteral("shortcut");
    case DictationStopMethod::undo:
        return QStringLiteral("undo");
    case DictationStopMethod::cancel:
        break;
    }
    return QStringLiteral("cancelled");
}

QString dynamicTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fdn::typeName(typeid(e));
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

QString captureModeText(DictationActivationMode mode)
{
    return mode == DictationActivationMode::handsFree ? QStringLiteral("hands_free")
                                                      : QStringLiteral("hold_to_dictate");
}

fdn::TaskHandle<void> reportDictationStopped(std::shared_ptr<DictationEventTracking> tracker,
                                             const ActiveDictationSession& session,
                                             std::shared_ptr<DictationSessionManaging> manager,
                                             DictationStopMethod method, DictationActivationMode activationMode,
                                             const fdn::Clock& clock)
{
    // Copies: the next session's device or website must not reach this report.
    auto report = std::make_shared<StoppedReport>();
    report->duration = durationMilliseconds(session, clock);
    report->captureMode = captureModeText(activationMode);
    report->stopMethod = stopMethodText(method);
    report->observabilityId = session.observabilityId;
    report->device = tracker->sessionDevice();
    report->hostname = tracker->sessionWebsiteHostname();
    report->onboarding = session.onboardingContext;
    report->tracker = std::move(tracker);
    return fdn::spawn(fdn::mainExecutor(), [report, manager = std::move(manager)]() -> QCoro::Task<void> {
        std::optional<QString> serverSessionId;
        const std::shared_ptr<STTSessionServicing> stt = manager ? manager->sttSessionService() : nullptr;
        if (stt)
            serverSessionId = co_await stt->serverSessionId();
        sendStopped(*report, serverSessionId);
    });
}

void reportDictationCommitFailure(const DictationEventTracking& tracker, const ActiveDictationSession& session,
                                  const std::exception_ptr& error, const QString& errorCode,
                                  DictationActivationMode activationMode, DictationFlow::DictationEngine engine,
                                  const fdn::Clock& clock)
{
    const qint64 duration = durationMilliseconds(session, clock);
    const QString captureMode = captureModeText(activationMode);
    const std::optional<AudioRecordingKit::AudioInputDevice>& device = tracker.sessionDevice();
    const std::map<QString, QString> properties{
        {QStringLiteral("stage"), QStringLiteral("commit")},
        {QStringLiteral("error_code"), errorCode},
        {QStringLiteral("error_message_truncated"), truncatedErrorMessage(SessionErrorValue(error).text())},
        {QStringLiteral("dictation_session_id"), sessionIdText(session.observabilityId)},
        {QStringLiteral("dictation_server_session_id"), undefinedText},
        {QStringLiteral("capture_mode"), captureMode},
        {QStringLiteral("error_duration"), QString::asprintf("%.1f", double(duration) / 1000.0)}};
    if (const std::shared_ptr<AnalyticsService> analytics = tracker.analyticsService())
        analytics->logRawEvent(eventName(DictationAnalyticEvent::recording_error),
                               tracker.analyticsPropertiesWithDevice(properties, device));

    TelemetryAttributes warning{{TelemetryAttributeKey("dictation.mode"), TelemetryValue(captureMode)},
                                {TelemetryAttributeKey("error.code"), TelemetryValue(errorCode)},
                                {TelemetryAttributeKey("dictation.error_stage"), TelemetryValue("commit")},
                                {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(duration)}};
    if (device)
        warning.merge(tracker.deviceTelemetryAttributes(*device));
    const TelemetryAttributes failed{
        {TelemetryAttributeKey("dictation.mode"), TelemetryValue(captureMode)},
        {TelemetryAttributeKey("dictation.engine"), TelemetryValue(DictationFlow::displayName(engine))},
        {TelemetryAttributeKey("dictation.outcome"), TelemetryValue("failure")},
        {TelemetryAttributeKey("dictation.duration_ms"), TelemetryValue(duration)},
        {TelemetryAttributeKey("error.type"), TelemetryValue("transcription_failed")},
        {TelemetryAttributeKey("error.domain"), TelemetryValue(dynamicTypeName(error))}};
    if (const std::shared_ptr<AppTelemetry> telemetry = tracker.telemetry()) {
        const ObservabilityScope scope(TelemetryFeatureArea::dictation, session.observabilityId, {}, telemetry);
        scope.log(QStringLiteral("Dictation pipeline error"), TelemetrySeverity::warning, warning);
        telemetry->track(TelemetryEvent(TelemetryEventName("dictation.failed"), TelemetrySeverity::error,
                                        TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                        TelemetryCardinality::low, TelemetryFeatureArea::dictation,
                                        session.observabilityId, scope.mergedAttributes(failed)));
    }
    if (const std::shared_ptr<DictationObservability> observability = tracker.dictationObservability())
        observability->recordSessionOutcome(session.observabilityId, QStringLiteral("failed"), failed);
}

} // namespace vorela
