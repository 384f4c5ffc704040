#pragma once
// Turns the stop of one dictation session into exactly one stopCommitted event, or into nothing
// when the stop was abandoned, and runs the stop watchdog. Main thread.

#include "AccessibilityKit/ax_text_writer.h"
#include "DictationSession/dictation_startup_trace.h"
#include "DictationSession/dictation_state.h"
#include "DictationSession/session_values.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Dictation/Session/Executors/edit_capture_ownership.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Settings/one_time_actions.h"
#include "Telemetry/telemetry_record.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class DictationResultProcessing;
class DictationSessionLogging;
class DictationSessionManaging;
struct StopRecordingResult;

// The values and callbacks of one commit, made by the commit-stop executor.
struct StopExecutionContext
{
    std::shared_ptr<DictationSessionManaging> manager;
    std::optional<QDateTime> sessionStartTime;
    QString observabilitySessionIdString;
    std::optional<QUuid> observabilitySessionId;
    bool autoCopyEnabled = false;
    DictationActivationMode activationMode = DictationActivationMode::hold;
    DictationFlow::DictationEngine cachedEngine = DictationFlow::DictationEngine::vorelaCloud;
    QString contentLanguage;
    std::optional<OnboardingDemoContext> onboardingContext;
    std::optional<QString> appName;
    std::optional<QString> appBundleId;
    std::function<bool()> hasNoMicSignalNow;
    // True once the stop has been superseded and must be dropped.
    std::function<bool()> shouldAbort;
    // Stopping recording failed for real (not the race with a cancel).
    std::function<void(std::exception_ptr)> onFailure;
    std::function<void(TelemetrySpanOutcome)> onSpanOutcomeOverride;
    // Whole milliseconds.
    std::function<void(std::int64_t)> onEditCaptureOwnershipLatency;
    std::function<void(std::int64_t)> onPostInsertionStopCommitLatency;
    ArmEditCapture armEditCapture;
    InvalidateEditCaptureOwnership invalidateEditCaptureOwnership;
    CancelPreparedEditCaptureBoundary cancelPreparedEditCaptureBoundary;
    std::function<bool()> shouldResolveEditCaptureOwnershipSynchronously;
    std::function<void()> discardEditCaptureRoute;
};

// Made with std::make_shared: a commit keeps its controller alive while it waits.
class StopController : public std::enable_shared_from_this<StopController>
{
public:
    // The localized name of a running application, for the session log; none when unknown.
    using LocalizedAppName = std::function<std::optional<QString>(const QString& bundleId, const QString& context)>;

    // The watchdog sleeps on `clock`, and the commit's latencies are timed on it; it must
    // outlive the controller.
    StopController(SessionID sessionID, std::shared_ptr<DictationResultProcessing> resultProcessor,
                   std::shared_ptr<DictationClipboardHandling> clipboard, std::optional<QString> ownBundleId,
                   SessionEventEmit emit, fdn::Clock& clock = fdn::defaultClock());
    // Cancels the watchdog.
    ~StopController();
    StopController(const StopController&) = delete;
    StopController& operator=(const StopController&) = delete;

    // `method` does not change what happens; the output is the event.
    QCoro::Task<void> commitStop(DictationStopMethod method, DictationIdleContext stopContext, bool transcribeOnly,
                                 StopExecutionContext callContext);
    // Replaces a watchdog already armed. When the budget runs out: `recoverTranscript`, then
    // `onWedged` with its answer, then stopWedged.
    void armWatchdog(fdn::Duration budget, std::function<bool()> recoverTranscript,
                     std::function<void(bool)> onWedged = {});

    // The armed watchdog; disarming cancels and clears it.
    std::optional<fdn::TaskHandle<void>>& watchdog() { return m_watchdog; }
    void cancelWatchdog()
    {
        if (m_watchdog)
            m_watchdog->cancel();
        m_watchdog.reset();
    }
    // Set by an abort; cleared when a commit starts.
    bool aborted() const { return m_aborted; }
    void setAborted(bool aborted) { m_aborted = aborted; }

    const SessionID& sessionID() const { return m_sessionID; }
    const std::optional<QString>& ownBundleId() const { return m_ownBundleId; }
    const std::shared_ptr<DictationResultProcessing>& resultProcessor() const { return m_resultProcessor; }
    void setResultProcessor(std::shared_ptr<DictationResultProcessing> processor)
    {
        m_resultProcessor = std::move(processor);
    }
    // Names the application that received the text in the session log; none by default.
    void setLocalizedAppName(LocalizedAppName resolver) { m_localizedAppName = std::move(resolver); }
    // Replaces the process log, for tests.
    void setLogger(fdn::Logger logger) { m_logger = std::move(logger); }

private:
    void commitTranscribeOnly(const StopRecordingResult& result, const StopExecutionContext& context,
                              const ParkBenchTimer& commitTimer);
    void commitFailure(const std::exception_ptr& error, const StopExecutionContext& context);
    void writeInsertionEntries(DictationSessionLogging& sessionLog, const StopRecordingResult& result,
                               const StopOutcomeValue& outcome, const QString& text,
                               const StopExecutionContext& context) const;
    void emitCommitted(StopOutcomeValue outcome) const;

    const SessionID m_sessionID;
    std::shared_ptr<DictationResultProcessing> m_resultProcessor;
    const std::shared_ptr<DictationClipboardHandling> m_clipboard;
    const std::optional<QString> m_ownBundleId;
    const SessionEventEmit m_emit;
    fdn::Clock& m_clock;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.StopController")};
    LocalizedAppName m_localizedAppName;
    std::optional<fdn::TaskHandle<void>> m_watchdog;
    bool m_aborted = false;
};

} // namespace vorela
