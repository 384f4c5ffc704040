#pragma once
// Recording doubles of the orchestrator's services, for tests of the session executors: each
// keeps what it was asked and answers what the test set.

#include "Dictation/Observability/testing/recording_dictation_observability.h"
#include "AudioRecordingKit/audio_ducking.h"
#include "Dictation/Contracts/Results/insertion_report.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Telemetry/Service/app_telemetry.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela::testing {

// Keeps every event it is handed, as the product-analytics client would send it.
class RecordingAnalyticsBackend final : public AnalyticsBackend
{
public:
    std::vector<std::pair<QString, AnalyticsProperties>> tracked;

    QString anonymousId() const override { return QStringLiteral("anonymous-test"); }
    void track(const QString& name, const AnalyticsProperties& properties) override
    {
        tracked.emplace_back(name, properties);
    }
    void identify(const QString&, const AnalyticsTraits&) override {}
    void setTraits(const AnalyticsTraits&) override {}
    void reset() override {}
    QCoro::Task<void> flush() override { co_return; }
};

// Counts the restorations of ducked output.
class RecordingAudioDucking final : public AudioRecordingKit::AudioDucking
{
public:
    int startCount = 0;
    int stopCount = 0;
    // Called on each restoration, after it is counted.
    std::function<void()> onStop;
    void startDucking(const AudioRecordingKit::AudioDuckingConfiguration&) override { ++startCount; }
    void stopDucking() override
    {
        ++stopCount;
        if (onStop)
            onStop();
    }
};

class RecordingCueHandle final : public DictationCueHandle
{
public:
    bool finished = false;
    fdn::Duration length{};
    QDateTime fired = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> finishedTime;

    bool hasFinished() const override { return finished; }
    fdn::Duration duration() const override { return length; }
    QDateTime firedAt() const override { return fired; }
    std::optional<QDateTime> finishedAt() const override { return finishedTime; }
};

class RecordingSoundPlayer final : public DictationSoundPlaying
{
public:
    struct Play
    {
        DictationSound sound;
        bool enabled;
        bool awaitingCompletion;
        friend bool operator==(const Play&, const Play&) = default;
    };

    std::vector<Play> plays;
    std::vector<DictationSound> stops;
    std::map<DictationSound, fdn::Duration> durations;
    std::optional<fdn::Duration> idleGap;
    // Handed out by playAwaitingCompletion when enabled.
    std::vector<std::shared_ptr<RecordingCueHandle>> cues;

    void play(DictationSound sound, bool enabled) override { plays.push_back({sound, enabled, false}); }
    std::shared_ptr<DictationCueHandle> playAwaitingCompletion(DictationSound sound, bool enabled) override
    {
        plays.push_back({sound, enabled, true});
        if (!enabled)
            return nullptr;
        auto cue = std::make_shared<RecordingCueHandle>();
        cue->length = duration(sound).value_or(fdn::Duration{});
        cues.push_back(cue);
        return cue;
    }
    void stop(DictationSound sound) override { stops.push_back(sound); }
    std::optional<fdn::Duration> outputIdleGap() const override { return idleGap; }
    std::optional<fdn::Duration> duration(DictationSound sound) const override
    {
        if (const auto found = durations.find(sound); found != durations.end())
            return found->second;
        return std::nullopt;
    }
    // The sounds that would have been heard.
    std::vector<DictationSound> audible() const
    {
        std::vector<DictationSound> sounds;
        for (const Play& play : plays) {
            if (play.enabled)
                sounds.push_back(play.sound);
        }
        return sounds;
    }
};

// Copies the way the real clipboard service decides: nothing when disabled or blank.
class RecordingClipboard final : public DictationClipboardHandling
{
public:
    struct Request
    {
        QString text;
        bool enabled;
    };
    std::vector<Request> requests;
    // What the clipboard took.
    std::vector<QString> copied;
    // A desktop that refuses our copies: each write looks done, but reading back finds none.
    bool refusesCopies = false;

    bool copyIfEnabled(const QString& text, bool enabled) override
    {
        requests.push_back({text, enabled});
        if (!enabled || text.trimmed().isEmpty())
            return false;
        if (!refusesCopies)
            copied.push_back(text);
        return true;
    }
    QCoro::Task<bool> copyIfEnabledAndHeld(QString text, bool enabled) override
    {
        const bool written = copyIfEnabled(text, enabled);
        co_return written && !refusesCopies;
    }
};

class RecordingEventTracker final : public DictationEventTracking
{
public:
    struct Stopped
    {
        std::shared_ptr<ActiveDictationSession> session;
        std::shared_ptr<DictationSessionManaging> manager;
        DictationStopMethod method;
    };

    std::optional<AudioRecordingKit::AudioInputDevice> device;
    std::optional<QString> websiteHostname;
    std::vector<std::optional<AudioRecordingKit::AudioInputDevice>> recordedDevices;
    int clearCount = 0;
    std::vector<Stopped> stopped;
    std::vector<std::exception_ptr> commitFailures;
    // The result reports, each in the order made; `resultReports` names them all in one sequence
    // ("first_transcript", "insertion", "fallback", "text_inserted", "session_ended").
    struct FirstTranscript
    {
        DictationResultReportSession session;
        std::int64_t latencyMs;
        std::optional<QString> source;
    };
    struct Insertion
    {
        DictationResultReportSession session;
        DictationInsertionReportValues values;
        // A copy of the values' report, which is the caller's only during the call.
        std::optional<InsertionReport> report;
    };
    struct Fallback
    {
        DictationResultReportSession session;
        std::optional<QString> reason;
        std::optional<QString> fallbackFrom;
    };
    std::vector<QString> resultReports;
    std::vector<FirstTranscript> firstTranscripts;
    std::vector<Insertion> insertions;
    std::vector<Fallback> fallbacks;
    std::vector<std::pair<DictationResultReportSession, DictationTextInsertedValues>> textsInserted;
    std::vector<std::pair<DictationResultReportSession, DictationSessionEndValues>> sessionsEnded;
    // A real analytics service delivering to `analytics`.
    std::shared_ptr<RecordingAnalyticsBackend> analytics = std::make_shared<RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analyticsServiceValue = [this] {
        auto service = std::make_shared<AnalyticsService>();
        service->setBackend(analytics, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                            QStringLiteral("vendor-test"));
        return service;
    }();
    std::shared_ptr<RecordingDictationObservability> observability =
        std::make_shared<RecordingDictationObservability>();
    std::shared_ptr<AppTelemetry> telemetryValue;

    const std::optional<AudioRecordingKit::AudioInputDevice>& sessionDevice() const override { return device; }
    const std::optional<QString>& sessionWebsiteHostname() const override { return websiteHostname; }
    void recordInputDevice(std::optional<AudioRecordingKit::AudioInputDevice> value) override
    {
        recordedDevices.push_back(value);
        device = std::move(value);
    }
    void clearSessionContext() override
    {
        ++clearCount;
        device.reset();
        websiteHostname.reset();
    }
    void trackStopped(const std::shared_ptr<ActiveDictationSession>& session,
                      std::shared_ptr<DictationSessionManaging> manager, DictationStopMethod method) override
    {
        stopped.push_back({session, std::move(manager), method});
    }
    void trackCommitFailure(const std::shared_ptr<ActiveDictationSession>&, std::exception_ptr error) override
    {
        commitFailures.push_back(error);
    }
    std::shared_ptr<AnalyticsService> analyticsService() const override { return analyticsServiceValue; }
    std::shared_ptr<DictationObservability> dictationObservability() const override { return observability; }
    std::shared_ptr<AppTelemetry> telemetry() const override { return telemetryValue; }
    // The text values as they are, and the device's name and id under "audio_input_device".
    AnalyticsProperties analyticsPropertiesWithDevice(
        const std::map<QString, QString>& properties,
        const std::optional<AudioRecordingKit::AudioInputDevice>& device) const override
    {
        AnalyticsProperties converted;
        for (const auto& [key, value] : properties)
            converted[key] = value;
        if (device)
            converted[QStringLiteral("audio_input_device")] = AnalyticsValue::Object{
                {QStringLiteral("name"), device->name}, {QStringLiteral("id"), qint64(device->id)}};
        return converted;
    }
    TelemetryAttributes deviceTelemetryAttributes(const AudioRecordingKit::AudioInputDevice& device) const override
    {
        return {{TelemetryAttributeKey(QStringLiteral("dictation.audio_input_device_id")), qint64(device.id)}};
    }
    void trackFirstTranscript(const DictationResultReportSession& session, std::int64_t latencyMs,
                              const std::optional<QString>& source) override
    {
        resultReports.push_back(QStringLiteral("first_transcript"));
        firstTranscripts.push_back({session, latencyMs, source});
    }
    void trackInsertion(const DictationResultReportSession& session,
                        const DictationInsertionReportValues& values) override
    {
        resultReports.push_back(QStringLiteral("insertion"));
        Insertion made{session, values, values.report ? std::optional(*values.report) : std::nullopt};
        made.values.report = nullptr;
        insertions.push_back(std::move(made));
    }
    void trackFallback(const DictationResultReportSession& session, const std::optional<QString>& reason,
                       const std::optional<QString>& fallbackFrom) override
    {
        resultReports.push_back(QStringLiteral("fallback"));
        fallbacks.push_back({session, reason, fallbackFrom});
    }
    void trackTextInserted(const DictationResultReportSession& session,
                           const DictationTextInsertedValues& values) override
    {
        resultReports.push_back(QStringLiteral("text_inserted"));
        textsInserted.emplace_back(session, values);
    }
    void trackSessionEnded(const DictationResultReportSession& session,
                           const DictationSessionEndValues& values) override
    {
        resultReports.push_back(QStringLiteral("session_ended"));
        sessionsEnded.emplace_back(session, values);
    }

    // One retry or failure report, its values as text ("true"/"false", decimal numbers).
    struct Report
    {
        // "retry_started", "retry_skipped", "retry_succeeded", "retry_failed", "dictation_failed"
        // or "pipeline_error".
        QString kind;
        std::optional<QUuid> sessionId;
        std::map<QString, QString> values;
        std::exception_ptr error;

        QString value(const QString& key) const
        {
            const auto found = values.find(key);
            return found == values.end() ? QStringLiteral("<absent>") : found->second;
        }
    };
    std::vector<Report> reports;
    std::vector<QString> reportKinds() const
    {
        std::vector<QString> kinds;
        for (const Report& report : reports)
            kinds.push_back(report.kind);
        return kinds;
    }

    void trackRetryTranscription(DictationActivationMode mode, bool onDevice, qint64 attemptCount, qint64 chunkCount,
                                 qint64 audioDurationMs, std::optional<QUuid> sessionId) override
    {
        reports.push_back({QStringLiteral("retry_started"),
                           sessionId,
                           {{QStringLiteral("mode"), modeText(mode)},
                            {QStringLiteral("onDevice"), flag(onDevice)},
                            {QStringLiteral("attemptCount"), QString::number(attemptCount)},
                            {QStringLiteral("chunkCount"), QString::number(chunkCount)},
                            {QStringLiteral("audioDurationMs"), QString::number(audioDurationMs)}},
                           nullptr});
    }
    void trackRetrySkipped(DictationActivationMode mode, bool onDevice, qint64 chunkCount, qint64 savedDurationMs,
                           std::optional<QUuid> sessionId) override
    {
        reports.push_back({QStringLiteral("retry_skipped"),
                           sessionId,
                           {{QStringLiteral("mode"), modeText(mode)},
                            {QStringLiteral("onDevice"), flag(onDevice)},
                            {QStringLiteral("chunkCount"), QString::number(chunkCount)},
                            {QStringLiteral("audioDurationMs"), QString::number(savedDurationMs)}},
                           nullptr});
    }
    void trackRetrySucceeded(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                             const QString& resolvedSource, bool usedFallback, std::optional<QUuid> sessionId) override
    {
        reports.push_back({QStringLiteral("retry_succeeded"),
                           sessionId,
                           {{QStringLiteral("mode"), modeText(mode)},
                            {QStringLiteral("engine"), engine},
                            {QStringLiteral("durationMs"), QString::number(durationMs)},
                            {QStringLiteral("resolvedSource"), resolvedSource},
                            {QStringLiteral("usedFallback"), flag(usedFallback)}},
                           nullptr});
    }
    void trackRetryFailed(DictationActivationMode mode, const QString& engine, qint64 durationMs, qint64 attemptCount,
                          qint64 chunkCount, qint64 audioDurationMs, bool usedFallback, const QString& errorType,
                          const std::exception_ptr& error, std::optional<QUuid> sessionId) override
    {
        reports.push_back({QStringLiteral("retry_failed"),
                           sessionId,
                           {{QStringLiteral("mode"), modeText(mode)},
                            {QStringLiteral("engine"), engine},
                            {QStringLiteral("durationMs"), QString::number(durationMs)},
                            {QStringLiteral("attemptCount"), QString::number(attemptCount)},
                            {QStringLiteral("chunkCount"), QString::number(chunkCount)},
                            {QStringLiteral("audioDurationMs"), QString::number(audioDurationMs)},
                            {QStringLiteral("usedFallback"), flag(usedFallback)},
                            {QStringLiteral("errorType"), errorType}},
                           error});
    }
    void trackDictationFailed(const QString& errorType, const std::exception_ptr& error, std::optional<QUuid> sessionId,
                              DictationActivationMode mode, const QString& engine,
                              std::optional<qint64> durationMs) override
    {
        Report report{QStringLiteral("dictation_failed"),
                      sessionId,
                      {{QStringLiteral("mode"), modeText(mode)},
                       {QStringLiteral("engine"), engine},
                       {QStringLiteral("errorType"), errorType}},
                      error};
        if (durationMs)
            report.values[QStringLiteral("durationMs")] = QString::number(*durationMs);
        reports.push_back(std::move(report));
    }
    void trackPipelineError(const DictationPipelineErrorReport& pipeline) override
    {
        Report report{QStringLiteral("pipeline_error"),
                      pipeline.scopeSessionId,
                      {{QStringLiteral("stage"), pipeline.stage},
                       {QStringLiteral("code"), pipeline.code},
                       {QStringLiteral("message"), pipeline.message},
                       {QStringLiteral("sessionIdText"), pipeline.sessionIdText},
                       {QStringLiteral("mode"), modeText(pipeline.mode)}},
                      nullptr};
        if (pipeline.durationSeconds)
            report.values[QStringLiteral("durationSeconds")] = QString::number(*pipeline.durationSeconds);
        if (pipeline.serverSessionId)
            report.values[QStringLiteral("serverSessionId")] = *pipeline.serverSessionId;
        if (pipeline.engine)
            report.values[QStringLiteral("engine")] = *pipeline.engine;
        reports.push_back(std::move(report));
    }

private:
    static QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    static QString modeText(DictationActivationMode mode)
    {
        return mode == DictationActivationMode::handsFree ? QStringLiteral("handsFree") : QStringLiteral("hold");
    }
};

class RecordingFailureReporter final : public DictationFailureReporting
{
public:
    struct Report
    {
        std::optional<QUuid> sessionId;
        std::exception_ptr error;
        std::shared_ptr<DictationSessionManaging> manager;
        std::optional<QString> appName;
        std::optional<QString> bundleId;
        QString engineName;
    };
    std::vector<Report> reports;
    QString category = QStringLiteral("start_failed");

    void report(std::optional<QUuid> sessionId, std::exception_ptr error,
                std::shared_ptr<DictationSessionManaging> manager, std::optional<QString> appName,
                std::optional<QString> bundleId, QString engineName) override
    {
        reports.push_back(
            {sessionId, error, std::move(manager), std::move(appName), std::move(bundleId), std::move(engineName)});
    }
    QString failureCategory(std::exception_ptr) const override { return category; }
};

class RecordingSpanTracker final : public DictationSpanTracking
{
public:
    struct Effect
    {
        QString name;
        std::optional<SessionID> id;
        fdn::Duration elapsed;
    };
    struct Finished
    {
        std::shared_ptr<ActiveDictationSession> session;
        DictationIdleContext terminal;
        DictationActivationMode mode;
        QString engineName;
        std::optional<AudioRecordingKit::AudioInputDevice> device;
    };
    std::vector<Effect> effects;
    std::vector<Finished> finished;

    void recordEffect(const SessionEffect& effect, fdn::Duration elapsed) override
    {
        effects.push_back({effect.name(), effect.sessionID(), elapsed});
    }
    void finishSpan(const std::shared_ptr<ActiveDictationSession>& session, DictationIdleContext terminal,
                    DictationActivationMode mode, QString engineName,
                    std::optional<AudioRecordingKit::AudioInputDevice> device) override
    {
        finished.push_back({session, terminal, mode, std::move(engineName), std::move(device)});
    }
    std::vector<QString> effectNames() const
    {
        std::vector<QString> names;
        for (const Effect& effect : effects)
            names.push_back(effect.name);
        return names;
    }
};

class RecordingPlaybackResumer final : public AudioPlaybackResuming
{
public:
    int resumeCount = 0;
    void resumePlayback() override { ++resumeCount; }
};

// A span whose attributes a test can read; safe from any thread, as real handles are.
class RecordingSpanHandle final : public TelemetrySpanHandle
{
public:
    void setAttribute(const TelemetryAttributeKey& key, const TelemetryValue& value) override
    {
        std::lock_guard lock(m_lock);
        m_attributes[key] = value;
    }
    void recordMeasurement(const QString&, double, TelemetryRemoteSpanMeasurement::Unit) override {}
    void end(TelemetrySpanOutcome outcome, const TelemetryAttributes& attributes) override
    {
        std::lock_guard lock(m_lock);
        m_outcomes.push_back(outcome);
        m_endAttributes = attributes;
    }
    TelemetryAttributes attributes() const
    {
        std::lock_guard lock(m_lock);
        return m_attributes;
    }
    std::vector<TelemetrySpanOutcome> outcomes() const
    {
        std::lock_guard lock(m_lock);
        return m_outcomes;
    }
    // Those handed to the last end.
    TelemetryAttributes endAttributes() const
    {
        std::lock_guard lock(m_lock);
        return m_endAttributes;
    }

private:
    mutable std::mutex m_lock;
    TelemetryAttributes m_attributes;
    TelemetryAttributes m_endAttributes;
    std::vector<TelemetrySpanOutcome> m_outcomes;
};

// Keeps tracked events and opened spans; gives no span while `spansEnabled` is false.
class SpanRecordingTelemetry final : public AppTelemetry
{
public:
    struct OpenedSpan
    {
        TelemetrySpanStart start;
        std::shared_ptr<RecordingSpanHandle> handle;
    };
    bool spansEnabled = true;
    std::vector<TelemetryEvent> events;
    std::vector<OpenedSpan> spans;

    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override
    {
        if (!spansEnabled)
            return nullptr;
        auto handle = std::make_shared<RecordingSpanHandle>();
        spans.push_back({start, handle});
        return handle;
    }
    QCoro::Task<void> trackAsync(TelemetryEvent event, TelemetryFlushReason) override
    {
        events.push_back(std::move(event));
        co_return;
    }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}
};

} // namespace vorela::testing
