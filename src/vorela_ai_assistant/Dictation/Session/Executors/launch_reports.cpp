// What a launch tells the rest of the system: the start report once recording is live, the
// microphone warm-up report, and the failure report with its stand-alone session log.

#include "Dictation/Session/Executors/session_launcher.h"

#include "Dictation/Session/Executors/bounded_waits.h"
#include "Dictation/Contracts/Session/dictation_analytic_event.h"
#include "Dictation/Contracts/Session/dictation_stop_tracking.h"
#include "Dictation/Session/Executors/startup_failure_log.h"

#include "Analytics/analytics_service.h"
#include "Dictation/Observability/dictation_observability.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Settings/current_user_observing_service.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/executor.h"

#include <chrono>

namespace vorela {

namespace {

using DictationFlow::DictationEngine;

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString captureModeWord(DictationActivationMode mode)
{
    return mode == DictationActivationMode::handsFree ? QStringLiteral("hands_free")
                                                      : QStringLiteral("hold_to_dictate");
}

QString engineLabel(DictationEngine engine)
{
    return engine == DictationEngine::parakeetMultilingual ? QStringLiteral("Vorela On Device")
                                                           : QStringLiteral("Vorela Cloud");
}

std::optional<double> prerollMilliseconds(const std::shared_ptr<DictationStartupTrace>& trace)
{
    if (!trace)
        return std::nullopt;
    const std::vector<DictationStartupTrace::Entry> entries = trace->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->label == QLatin1String("preroll.beginPreroll"))
            return it->duration ? std::optional<double>(*it->duration * 1000.0) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> seconds(const std::optional<fdn::Duration>& duration)
{
    if (!duration)
        return std::nullopt;
    return std::chrono::duration<double>(*duration).count();
}

void mergeInto(TelemetryAttributes& attributes, const TelemetryAttributes& more)
{
    for (const auto& [key, value] : more)
        attributes[key] = value;
}

} // namespace

void SessionLauncher::reportLaunchStarted(const std::shared_ptr<DictationSessionManaging>& manager,
                                          const LaunchCommand& command, const LaunchExecutionContext& context,
                                          DictationEngine engine, const std::optional<fdn::Duration>& outputIdleGap)
{
    const std::shared_ptr<ActiveDictationSession>& session = context.session;
    const std::shared_ptr<DictationStartupTrace>& trace = context.startupTrace;
    if (session->span)
        session->span->setAttribute(QStringLiteral("session.id"), uuidText(manager->sessionId()));
    if (context.yieldRecordingStateEvent)
        context.yieldRecordingStateEvent();

    const std::shared_ptr<RecordSession> recordSession = manager->recordSession();
    m_eventTracker->recordInputDevice(recordSession ? recordSession->currentDevice() : std::nullopt);
    if (trace)
        trace->beginSpan(QStringLiteral("coordinator.trackStarted"));
    const DictationActivationMode mode = context.currentActivationMode ? context.currentActivationMode() : command.mode;

    const LaunchStateSnapshot& snapshot = context.dictationStateSnapshot;
    std::map<QString, QString> properties{
        {QStringLiteral("press_type"),
         command.trigger == DictationTrigger::hotkey ? QStringLiteral("hotkey") : QStringLiteral("click")},
        {QStringLiteral("capture_mode"), captureModeWord(mode)},
        {QStringLiteral("source"), QStringLiteral("voice_dictation")},
        {QStringLiteral("dictation_session_id"), uuidText(command.sessionID.rawValue)},
        {QStringLiteral("active_app"), snapshot.activeAppName.value_or(QStringLiteral("Unknown"))},
        {QStringLiteral("active_app_bundle_id"), snapshot.activeAppBundleId.value_or(QString())},
        {QStringLiteral("website_hostname"),
         m_eventTracker->sessionWebsiteHostname().value_or(QStringLiteral("undefined"))}};
    if (session->onboardingContext) {
        for (const auto& [key, value] : session->onboardingContext->analyticsProperties())
            properties[key] = value;
    }
    if (const auto analytics = m_eventTracker->analyticsService())
        analytics->logRawEvent(
            eventName(DictationAnalyticEvent::dictation_started),
            m_eventTracker->analyticsPropertiesWithDevice(properties, m_eventTracker->sessionDevice()));
    if (const auto observability = m_eventTracker->dictationObservability())
        observability->recordSessionStarted(manager->sessionId(), captureModeWord(mode), engineLabel(engine),
                                            m_eventTracker->sessionDevice());

    if (trace) {
        trace->endSpan(QStringLiteral("coordinator.trackStarted"));
        trace->mark(QStringLiteral("startup.recordingLive"));
        const QString report = trace->complete(QStringLiteral("recording_live"));
        if (const auto sessionLogger = manager->sessionLogger())
            sessionLogger->log(SessionLogCategory::session, QStringLiteral("startup_trace"),
                               {{QStringLiteral("report"), report}});
        if (context.clearTraceCurrent)
            context.clearTraceCurrent();
        if (context.clearStartupTrace)
            context.clearStartupTrace();
    }

    reportDeviceWarmup(QStringLiteral("live"), manager->sessionId(),
                       recordSession ? recordSession->currentDevice() : std::nullopt, prerollMilliseconds(trace),
                       seconds(session->idleGapBeforeStart), seconds(outputIdleGap), m_managedRecorder, m_eventTracker,
                       m_clock);
}

void SessionLauncher::reportDeviceWarmup(QString outcome, std::optional<QUuid> sessionId,
                                         std::optional<AudioRecordingKit::AudioInputDevice> device,
                                         std::optional<double> prerollMs, std::optional<double> idleGapSeconds,
                                         std::optional<double> cueOutputIdleGapSeconds,
                                         std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder,
                                         std::shared_ptr<DictationEventTracking> tracker, fdn::Clock& clock)
{
    DictationDeviceWarmup warmup;
    warmup.device = std::move(device);
    warmup.prerollMs = prerollMs;
    warmup.idleGapSeconds = idleGapSeconds;
    warmup.cueOutputIdleGapSeconds = cueOutputIdleGapSeconds;
    warmup.outcome = std::move(outcome);
    fdn::spawn(
        fdn::mainExecutor(), [sessionId, warmup, managedRecorder, tracker, &clock]() mutable -> QCoro::Task<void> {
            if (managedRecorder) {
                // Bounded: nobody awaits this task, and a recorder that never gets ready must
                // not keep it alive.
                auto preparing = fdn::spawn(
                    fdn::mainExecutor(),
                    [managedRecorder]() -> QCoro::Task<AudioRecordingKit::ManagedAudioRecorder::Prepared> {
                        AudioRecordingKit::ManagedAudioRecorder::Prepared ready = co_await managedRecorder->prepare();
                        co_return ready;
                    });
                const BoundedWaitOutcome waited = co_await awaitWithin(preparing, recorderBudget, {}, clock);
                std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
                if (waited == BoundedWaitOutcome::finished) {
                    try {
                        const AudioRecordingKit::ManagedAudioRecorder::Prepared prepared = co_await preparing.value();
                        recorder = prepared.recorder;
                    } catch (...) {
                    }
                }
                if (recorder) {
                    if (const auto streamStart = recorder->lastStreamStartDuration())
                        warmup.streamStartMs = std::chrono::duration<double, std::milli>(*streamStart).count();
                }
            }
            if (const auto observability = tracker ? tracker->dictationObservability() : nullptr)
                observability->recordDeviceWarmup(sessionId, warmup);
        });
}

QUuid SessionLauncher::reportLaunchFailure(const std::exception_ptr& error, const LaunchExecutionContext& context)
{
    const std::shared_ptr<ActiveDictationSession>& session = context.session;
    const QString description = launchErrorDescription(error);
    const QString typeName = launchErrorTypeName(error);
    if (m_logger.isEnabled(fdn::LogLevel::error))
        m_logger.error(QStringLiteral("Failed to start dictation: ") + description);

    std::optional<QString> signedInUserId;
    if (m_authIntegration) {
        if (const auto user = m_authIntegration->currentUser())
            signedInUserId = user->uid();
    }
    const QUuid failSessionId = writeStartupFailureLog(error, signedInUserId);
    session->observabilityId = failSessionId;
    if (session->span) {
        session->span->setAttribute(QStringLiteral("session.id"), uuidText(failSessionId));
        session->span->setAttribute(QStringLiteral("dictation.error_stage"), QStringLiteral("start"));
        session->span->setAttribute(QStringLiteral("error.type"), typeName);
    }

    const LaunchStateSnapshot& snapshot = context.dictationStateSnapshot;
    const QString cachedEngine = engineLabel(m_prefCache ? m_prefCache->engine : DictationEngine::vorelaCloud);
    if (m_failureReporter)
        m_failureReporter->report(failSessionId, error, nullptr, snapshot.activeAppName, snapshot.activeAppBundleId,
                                  cachedEngine);

    const qint64 durationMs = session->startedAt.isValid() ? session->startedAt.msecsTo(m_clock.wallNow()) : 0;
    const DictationActivationMode mode = context.currentActivationMode ? context.currentActivationMode() : m_mode;
    const QString modeWord = captureModeWord(mode);
    const QString category = m_failureReporter ? m_failureReporter->failureCategory(error) : QStringLiteral("unknown");

    const std::map<QString, QString> properties{
        {QStringLiteral("stage"), QStringLiteral("start")},
        {QStringLiteral("error_code"), category},
        {QStringLiteral("error_message_truncated"), truncatedErrorMessage(description)},
        {QStringLiteral("dictation_session_id"), uuidText(failSessionId)},
        {QStringLiteral("dictation_server_session_id"), QStringLiteral("undefined")},
        {QStringLiteral("capture_mode"), modeWord},
        {QStringLiteral("error_duration"), QString::asprintf("%.1f", double(durationMs) / 1000.0)}};
    if (const auto analytics = m_eventTracker->analyticsService())
        analytics->logRawEvent(
            eventName(DictationAnalyticEvent::recording_error),
            m_eventTracker->analyticsPropertiesWithDevice(properties, m_eventTracker->sessionDevice()));

    const std::shared_ptr<AppTelemetry> telemetry = m_eventTracker->telemetry();
    if (telemetry) {
        TelemetryAttributes logAttributes{{QStringLiteral("dictation.mode"), modeWord},
                                          {QStringLiteral("error.code"), category},
                                          {QStringLiteral("dictation.error_stage"), QStringLiteral("start")},
                                          {QStringLiteral("dictation.duration_ms"), durationMs}};
        if (const auto& device = m_eventTracker->sessionDevice())
            mergeInto(logAttributes, m_eventTracker->deviceTelemetryAttributes(*device));
        DefaultObservabilityScope(TelemetryFeatureArea::dictation, failSessionId, {}, telemetry)
            .log(QStringLiteral("Dictation pipeline error"), TelemetrySeverity::warning, logAttributes);
    }
    const TelemetryAttributes failedAttributes{{QStringLiteral("dictation.mode"), modeWord},
                                               {QStringLiteral("dictation.engine"), cachedEngine},
                                               {QStringLiteral("dictation.outcome"), QStringLiteral("failure")},
                                               {QStringLiteral("dictation.duration_ms"), durationMs},
                                               {QStringLiteral("error.type"), QStringLiteral("start_failed")},
                                               {QStringLiteral("error.domain"), typeName}};
    if (telemetry)
        telemetry->track(TelemetryEvent(QStringLiteral("dictation.failed"), TelemetrySeverity::error,
                                        TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                        TelemetryCardinality::low, TelemetryFeatureArea::dictation, failSessionId,
                                        failedAttributes));
    if (const auto observability = m_eventTracker->dictationObservability())
        observability->recordSessionLifecycle(failSessionId, QStringLiteral("failed"), failedAttributes);

    if (context.startupTrace && context.clearStartupTrace)
        context.clearStartupTrace();
    return failSessionId;
}

} // namespace vorela
