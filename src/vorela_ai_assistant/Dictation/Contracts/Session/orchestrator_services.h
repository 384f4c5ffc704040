#pragma once
// What the session executors call of the orchestrator's own services: the cue player, the
// clipboard, the event tracker, the failure reporter, the span tracker and the read-aloud
// playback. Contracts only; the orchestrator provides them. Main thread.

#include "Analytics/analytics_service.h"
#include "AudioRecordingKit/audio_input_device.h"
#include "AudioRecordingKit/audio_recording_values.h"
#include "DictationSession/dictation_state.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "Dictation/Observability/dictation_observability.h"
#include "Foundation/clock.h"
#include "Foundation/raw_value.h"
#include "Telemetry/Service/app_telemetry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace vorela {

class DictationSessionManaging;
struct InsertionReport;

enum class DictationSound { startDictation, endDictation, error };
// Also the names of the cues' sound files ("<raw value>.wav").
constexpr std::array<std::string_view, 3> fdnRawValues(const DictationSound*)
{
    return {"start_dictation", "end_dictation", "notification"};
}

// One cue played without waiting for its end.
class DictationCueHandle
{
public:
    virtual ~DictationCueHandle() = default;
    virtual bool hasFinished() const = 0;
    virtual fdn::Duration duration() const = 0;
    virtual QDateTime firedAt() const = 0;
    virtual std::optional<QDateTime> finishedAt() const = 0;
    // What it plays, so that it can be taken out of what the microphone heard; absent when unknown.
    virtual std::shared_ptr<const AudioRecordingKit::CueWaveform> waveform() const { return nullptr; }
};

class DictationSoundPlaying
{
public:
    virtual ~DictationSoundPlaying() = default;
    // Nothing when `enabled` is false or the sound cannot be played; never waits.
    virtual void play(DictationSound sound, bool enabled) = 0;
    // As play, handing back the cue to follow; absent when nothing plays.
    virtual std::shared_ptr<DictationCueHandle> playAwaitingCompletion(DictationSound sound, bool enabled) = 0;
    // Cuts off the sound if it still plays; nothing otherwise.
    virtual void stop(DictationSound) {}
    // Time since the last cue; absent before the first one.
    virtual std::optional<fdn::Duration> outputIdleGap() const = 0;
    // Absent when the sound has no player.
    virtual std::optional<fdn::Duration> duration(DictationSound sound) const = 0;
};

class DictationClipboardHandling
{
public:
    virtual ~DictationClipboardHandling() = default;
    // False, and nothing copied, when disabled or the text is blank.
    virtual bool copyIfEnabled(const QString& text, bool enabled) = 0;
    // The same copy, finished, and then whether reading the clipboard back finds the text: a
    // write that looked done may not have taken (a desktop that refuses a client without the
    // keyboard).
    virtual QCoro::Task<bool> copyIfEnabledAndHeld(QString text, bool enabled) = 0;
};

// Who and what the result reports of a finished dictation are about.
struct DictationResultReportSession
{
    // Reported as "dictation_session_id".
    QString sessionId;
    // "undefined" when absent.
    std::optional<QString> serverSessionId{};
    std::optional<QUuid> observabilitySessionId{};
    DictationActivationMode mode = DictationActivationMode::hold;
    // The engine that produced the text: "Vorela Cloud", "Vorela On Device" or the result's own.
    QString engine;
};

// How the text went into the target application, or did not.
struct DictationInsertionReportValues
{
    // Absent when the writer made no report; the call's own, read during the call only.
    const InsertionReport* report = nullptr;
    bool didInsertText = false;
    // Seconds; read only without a report.
    std::optional<double> textInsertionDuration{};
    bool copiedToClipboard = false;
    bool fallbackCopied = false;
    bool autoCopyEnabled = false;
    // The case name of the cause, only when secure input blocked the insertion.
    std::optional<QString> secureInputCause{};
};

struct DictationTextInsertedValues
{
    // Counted, never sent.
    QString text;
    std::int64_t wordCount = 0;
    QString contentLanguage;
    bool copiedToClipboard = false;
    bool fallbackCopied = false;
    bool autoCopyEnabled = false;
    std::optional<OnboardingDemoContext> onboarding{};
};

struct DictationSessionEndValues
{
    double durationSeconds = 0;
    std::int64_t wordCount = 0;
    bool fallbackCopied = false;
    // "inserted", "clipboard_fallback", "copy_offer", "secure_blocked" or "none".
    QString delivery;
    bool autoCopyEnabled = false;
    // Present when the perceived-latency measurement completed or timed out.
    std::optional<std::int64_t> perceivedLatencyMs{};
    bool perceivedLatencyTimedOut = false;
};

// A failure of the dictation pipeline at one stage ("commit", "retry"): its code, its message
// (scrubbed and cut before it is sent) and who it belongs to.
struct DictationPipelineErrorReport
{
    QString stage;
    QString code;
    QString message;
    // Sent as "dictation_session_id".
    QString sessionIdText;
    DictationActivationMode mode = DictationActivationMode::hold;
    std::optional<double> durationSeconds;
    // "undefined" when absent.
    std::optional<QString> serverSessionId;
    std::optional<QString> engine;
    // The session the log record belongs to.
    std::optional<QUuid> scopeSessionId;
};

// Analytics and crash-report context of the running dictation.
class DictationEventTracking
{
public:
    virtual ~DictationEventTracking() = default;
    virtual const std::optional<AudioRecordingKit::AudioInputDevice>& sessionDevice() const = 0;
    virtual const std::optional<QString>& sessionWebsiteHostname() const = 0;
    // Stores the device and names it (or "no_input_devices") in the analytics and crash context.
    virtual void recordInputDevice(std::optional<AudioRecordingKit::AudioInputDevice> device) = 0;
    // Forgets the device and website of the session.
    virtual void clearSessionContext() = 0;
    // Returns at once; the report itself follows in a task.
    virtual void trackStopped(const std::shared_ptr<ActiveDictationSession>& session,
                              std::shared_ptr<DictationSessionManaging> manager, DictationStopMethod method) = 0;
    virtual void trackCommitFailure(const std::shared_ptr<ActiveDictationSession>& session,
                                    std::exception_ptr error) = 0;
    // The services it reports through.
    virtual std::shared_ptr<AnalyticsService> analyticsService() const = 0;
    virtual std::shared_ptr<DictationObservability> dictationObservability() const = 0;
    // What its dictation observability scopes log through.
    virtual std::shared_ptr<AppTelemetry> telemetry() const = 0;
    // `properties` as analytics values with the device's input-device properties added (under
    // "audio_input_device"), none without a device.
    virtual AnalyticsProperties analyticsPropertiesWithDevice(
        const std::map<QString, QString>& properties,
        const std::optional<AudioRecordingKit::AudioInputDevice>& device) const = 0;
    // The device's "dictation.audio_input_device_" attributes, its name only in redacted form.
    virtual TelemetryAttributes deviceTelemetryAttributes(const AudioRecordingKit::AudioInputDevice& device) const = 0;

    // The result reports of a finished dictation: analytics, telemetry, then the session event.
    // None waits for delivery and none fails. `source`: the start mode of speech to text.
    virtual void trackFirstTranscript(const DictationResultReportSession& session, std::int64_t latencyMs,
                                      const std::optional<QString>& source) = 0;
    virtual void trackInsertion(const DictationResultReportSession& session,
                                const DictationInsertionReportValues& values) = 0;
    // Fell back to `session.engine`; the reason "stt_fallback" when none is known.
    virtual void trackFallback(const DictationResultReportSession& session, const std::optional<QString>& reason,
                               const std::optional<QString>& fallbackFrom) = 0;
    virtual void trackTextInserted(const DictationResultReportSession& session,
                                   const DictationTextInsertedValues& values) = 0;
    virtual void trackSessionEnded(const DictationResultReportSession& session,
                                   const DictationSessionEndValues& values) = 0;

    // The reports of a retried transcription and of a failed dictation. Each sends its analytics
    // event, then its telemetry event, then its session event; none of them fails.
    virtual void trackRetryTranscription(DictationActivationMode mode, bool onDevice, qint64 attemptCount,
                                         qint64 chunkCount, qint64 audioDurationMs,
                                         std::optional<QUuid> observabilitySessionId) = 0;
    virtual void trackRetrySkipped(DictationActivationMode mode, bool onDevice, qint64 chunkCount,
                                   qint64 savedDurationMs, std::optional<QUuid> observabilitySessionId) = 0;
    virtual void trackRetrySucceeded(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                                     const QString& resolvedSource, bool usedFallback,
                                     std::optional<QUuid> observabilitySessionId) = 0;
    // With an error, its type and text; otherwise `errorType` ("retry_exhausted").
    virtual void trackRetryFailed(DictationActivationMode mode, const QString& engine, qint64 durationMs,
                                  qint64 attemptCount, qint64 chunkCount, qint64 audioDurationMs, bool usedFallback,
                                  const QString& errorType, const std::exception_ptr& error,
                                  std::optional<QUuid> observabilitySessionId) = 0;
    // `errorType`: "start_failed", "transcription_failed", "retry_exhausted" or an
    // empty-transcription code.
    virtual void trackDictationFailed(const QString& errorType, const std::exception_ptr& error,
                                      std::optional<QUuid> observabilitySessionId, DictationActivationMode mode,
                                      const QString& engine, std::optional<qint64> durationMs) = 0;
    // "Recording Error" with the recorded input device, and the warning "Dictation pipeline error".
    virtual void trackPipelineError(const DictationPipelineErrorReport& report) = 0;
};

class DictationFailureReporting
{
public:
    virtual ~DictationFailureReporting() = default;
    // Files a failure report; the session id comes from the manager when none is given, fresh
    // when there is neither.
    virtual void report(std::optional<QUuid> sessionId, std::exception_ptr error,
                        std::shared_ptr<DictationSessionManaging> manager, std::optional<QString> appName,
                        std::optional<QString> bundleId, QString engineName) = 0;
    // "permission_denied", or a device, network or time-out category.
    virtual QString failureCategory(std::exception_ptr error) const = 0;
};

// Effect timings per session and the session span's end.
class DictationSpanTracking
{
public:
    virtual ~DictationSpanTracking() = default;
    virtual void recordEffect(const SessionEffect& effect, fdn::Duration elapsed) = 0;
    virtual void finishSpan(const std::shared_ptr<ActiveDictationSession>& session, DictationIdleContext terminal,
                            DictationActivationMode mode, QString engineName,
                            std::optional<AudioRecordingKit::AudioInputDevice> device) = 0;
};

// The read-aloud playback a dictation paused.
class AudioPlaybackResuming
{
public:
    virtual ~AudioPlaybackResuming() = default;
    virtual void resumePlayback() = 0;
};

} // namespace vorela
