#pragma once
// Where the milestones of a dictation become product-analytics events and telemetry: one
// analytics event per milestone (every property a text), the matching telemetry event or log
// record in the session's dictation scope, a resource sample for the main ones, and the crash
// context "audio_input_device". It keeps the session's input device and website host name and
// decides nothing about a session. Transcripts never leave it, only their counts. Main thread;
// nothing here fails.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Foundation/clock.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorela {

class SentryServicing;

// The identity every session-scoped report carries.
struct DictationReportSession
{
    QUuid sessionId;
    std::optional<QString> serverSessionId;
    std::optional<QUuid> observabilitySessionId;
    DictationActivationMode mode = DictationActivationMode::hold;
};

struct DictationRecordingErrorReport
{
    DictationReportSession session;
    // "start", "commit" or "retry".
    QString stage;
    // With an error, its category and text; otherwise `code` and `message`.
    std::exception_ptr error;
    QString code;
    QString message;
    std::optional<double> durationSeconds;
    std::optional<QString> engine;
};

class DictationEventTracker final : public DictationEventTracking,
                                    public DictationStartBlockTracking,
                                    public std::enable_shared_from_this<DictationEventTracker>
{
public:
    struct Services
    {
        std::shared_ptr<AnalyticsService> analyticsService;
        std::shared_ptr<DictationObservability> dictationObservability;
        std::shared_ptr<SentryServicing> sentryService;
        // What the dictation scopes record through.
        std::shared_ptr<AppTelemetry> telemetry;
        // The running dictation's activation mode and engine, read when a stop or a commit
        // failure is reported.
        std::function<DictationActivationMode()> activationMode;
        std::function<DictationFlow::DictationEngine()> engine;
        // Categorises the error of a recording error; the failure reporter's categories unless
        // replaced.
        std::function<QString(std::exception_ptr)> failureCategory;
        const fdn::Clock* clock = &fdn::defaultClock();
    };

    explicit DictationEventTracker(Services services);

    const std::optional<AudioRecordingKit::AudioInputDevice>& sessionDevice() const override { return m_sessionDevice; }
    const std::optional<QString>& sessionWebsiteHostname() const override { return m_sessionWebsiteHostname; }
    // Written by the website lookup of the session's target application.
    void setSessionWebsiteHostname(std::optional<QString> hostname) { m_sessionWebsiteHostname = std::move(hostname); }

    void recordInputDevice(std::optional<AudioRecordingKit::AudioInputDevice> device) override;
    void clearSessionContext() override;
    void trackStopped(const std::shared_ptr<ActiveDictationSession>& session,
                      std::shared_ptr<DictationSessionManaging> manager, DictationStopMethod method) override;
    void trackCommitFailure(const std::shared_ptr<ActiveDictationSession>& session, std::exception_ptr error) override;
    std::shared_ptr<AnalyticsService> analyticsService() const override { return m_services.analyticsService; }
    std::shared_ptr<DictationObservability> dictationObservability() const override
    {
        return m_services.dictationObservability;
    }
    std::shared_ptr<AppTelemetry> telemetry() const override { return m_services.telemetry; }
    AnalyticsProperties analyticsPropertiesWithDevice(
        const std::map<QString, QString>& properties,
        const std::optional<AudioRecordingKit::AudioInputDevice>& device) const override;
    TelemetryAttributes deviceTelemetryAttributes(const AudioRecordingKit::AudioInputDevice& device) const override;

    void trackStartBlocked(const QString& reason, DictationActivationMode mode, DictationTrigger trigger) override;
    void trackRecordingError(const DictationRecordingErrorReport& report);
    void trackDictationFailed(const QString& errorType, const std::exception_ptr& error,
                              std::optional<QUuid> observabilitySessionId, DictationActivationMode mode,
                              const QString& engine, std::optional<qint64> durationMs) override;
    void trackPipelineError(const DictationPipelineErrorReport& report) override;
    // The result reports, in dictation_result_reports.cpp.
    void trackFirstTranscript(const DictationResultReportSession& session, std::int64_t latencyMs,
                              const std::optional<QString>& source) override;
    void trackInsertion(const DictationResultReportSession& session,
                        const DictationInsertionReportValues& values) override;
    void trackFallback(const DictationResultReportSession& session, const std::optional<QString>& reason,
                       const std::optional<QString>& fallbackFrom) override;
    void trackTextInserted(const DictationResultReportSession& session,
                           const DictationTextInsertedValues& values) override;
    void trackSessionEnded(const DictationResultReportSession& session,
                           const DictationSessionEndValues& values) override;

    void trackRetryTranscription(DictationActivationMode mode, bool onDevice, qint64 attemptCount, qint64 chunkCount,
                                 qint64 audioDurationMs, std::optional<QUuid> observabilitySessionId) override;
    void trackRetrySkipped(DictationActivationMode mode, bool onDevice, qint64 chunkCount, qint64 savedDurationMs,
                           std::optional<QUuid> observabilitySessionId) override;
    void trackRetrySucceeded(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                             const QString& resolvedSource, bool usedFallback,
                             std::optional<QUuid> observabilitySessionId) override;
    void trackRetryFailed(DictationActivationMode mode, const QString& engine, qint64 durationMs, qint64 attemptCount,
                          qint64 chunkCount, qint64 audioDurationMs, bool usedFallback, const QString& errorType,
                          const std::exception_ptr& error, std::optional<QUuid> observabilitySessionId) override;

private:
    void send(const QString& name, const std::map<QString, QString>& properties, bool withDevice) const;
    void record(const QString& name, TelemetrySeverity severity, TelemetryCardinality cardinality,
                std::optional<QUuid> sessionId, const TelemetryAttributes& attributes,
                const std::optional<QString>& resourceSample) const;
    void log(const QString& message, TelemetrySeverity severity, std::optional<QUuid> sessionId,
             TelemetryAttributes attributes) const;
    TelemetryAttributes withDeviceAttributes(TelemetryAttributes attributes) const;
    bool crashReportingStarted() const;

    Services m_services;
    std::optional<AudioRecordingKit::AudioInputDevice> m_sessionDevice;
    std::optional<QString> m_sessionWebsiteHostname;
};

} // namespace vorela
