#include "Dictation/Session/Executors/session_launcher.h"

#include "Dictation/Session/Executors/bounded_waits.h"
#include "Dictation/Session/Executors/launch_steps_p.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Input/Recording/record_session.h"
#include "DictationLanguageCatalog/dictation_language_catalog.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"
#include "Network/network_monitoring.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace vorela {

namespace {

using Manager = std::shared_ptr<DictationSessionManaging>;
using DictationFlow::DictationEngine;

QString idleGapText(const std::optional<fdn::Duration>& gap)
{
    if (!gap)
        return QStringLiteral("first");
    return QString::asprintf("%.2fs", std::chrono::duration<double>(*gap).count());
}

QString settingsLine(DictationEngine engine, bool isOnline)
{
    const QString engineLabel = engine == DictationEngine::parakeetMultilingual ? QStringLiteral("Vorela On Device")
                                                                                : QStringLiteral("Vorela Cloud");
    return QStringLiteral("Dictation settings: engine=") + engineLabel + QStringLiteral(", isOnline=")
        + (isOnline ? QStringLiteral("true") : QStringLiteral("false"));
}

// How far the cut reaches around the cue's sounding span: the capture's own buffering before it,
// the room's echo after it.
constexpr fdn::Duration cueLeadMargin = std::chrono::milliseconds(20);
constexpr fdn::Duration cueEchoMargin = std::chrono::milliseconds(50);
// How long past its length a cue may take to be heard before its span is taken from when it fired:
// a sound server whose output slept starts it late (1.4 s measured on an idle null sink).
constexpr fdn::Duration cueEndAllowance = std::chrono::milliseconds(2500);

qint64 wholeMs(fdn::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// The stretch in which the cue sounded: it ends when the sound server had played it out, and is
// as long as the cue. A cue that never reported its end is taken to have played from its firing.
// With the cue's sound the recorder takes it out of the audio instead, looking for it from its
// firing on (the end is stamped as the main thread hears of it), and cuts only when it cannot.
AudioRecordingKit::CaptureSpan cueSpan(const DictationCueHandle& cue)
{
    const qint64 length = wholeMs(cue.duration());
    const QDateTime end = cue.finishedAt().value_or(cue.firedAt().addMSecs(length));
    return {end.addMSecs(-length - wholeMs(cueLeadMargin)), end.addMSecs(wholeMs(cueEchoMargin)), cue.waveform(),
            cue.firedAt()};
}

// Ends the hold once the cue has been heard, or once it is overdue, without the cue's span. It
// keeps the cue's handle (plain values) and no session: the recorder holds it only while it holds.
AudioRecordingKit::CaptureHoldRelease releaseAfterCue(std::shared_ptr<DictationCueHandle> cue,
                                                      std::weak_ptr<DictationStartupTrace> trace)
{
    const QDateTime overdue = cue->firedAt().addMSecs(wholeMs(cue->duration() + cueEndAllowance));
    return [cue = std::move(cue), trace = std::move(trace),
            overdue](const QDateTime& arrived) -> std::optional<AudioRecordingKit::CaptureSpan> {
        if (!cue->hasFinished() && arrived < overdue)
            return std::nullopt;
        const AudioRecordingKit::CaptureSpan span = cueSpan(*cue);
        if (const auto tracing = trace.lock())
            tracing->record(QStringLiteral("capture.effectiveSpeechStart(cut=")
                                + QString::number(span.from.msecsTo(span.to)) + QStringLiteral("ms, prerollReplay=on)"),
                            span.to);
        return span;
    };
}

} // namespace

void cancelWhenItArrives(const fdn::TaskHandle<Manager>& made)
{
    made.onFinished([made] {
        fdn::spawn(fdn::mainExecutor(), [made]() -> QCoro::Task<void> {
            Manager late;
            auto lateCall = [&] { return made.value(); };
            auto lateAttempt = co_await fdn::attempt(lateCall);
            std::move(lateAttempt).into(late);
            if (late)
                co_await late->cancelSession();
        });
    });
}

QCoro::Task<Manager> awaitManager(fdn::TaskHandle<Manager> made, fdn::Duration budget, std::stop_token token,
                                  QString step, fdn::Clock& clock)
{
    std::exception_ptr failure;
    Manager manager;
    auto awaitStepCall = [&] { return awaitStep(made, budget, std::move(token), step, clock); };
    auto awaitStepAttempt = co_await fdn::attempt(awaitStepCall);
    failure = std::move(awaitStepAttempt).into(manager);
    if (failure) {
        cancelWhenItArrives(made);
        std::rethrow_exception(failure);
    }
    co_return manager;
}

SessionLauncher::SessionLauncher(
    SessionID sessionID, DictationActivationMode mode, DictationTrigger trigger,
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor, std::shared_ptr<DictationSessionFactory> sessionFactory,
    std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> managedRecorder,
    std::shared_ptr<DictationPreferenceCache> prefCache, std::shared_ptr<DictationSoundPlaying> soundPlayer,
    std::shared_ptr<DictationEventTracking> eventTracker, std::shared_ptr<DictationFailureReporting> failureReporter,
    std::shared_ptr<CurrentUserObservingService> authIntegration, SessionEventEmit emit, fdn::Clock& clock)
    : m_sessionID(std::move(sessionID))
    , m_mode(mode)
    , m_trigger(trigger)
    , m_networkMonitor(std::move(networkMonitor))
    , m_sessionFactory(std::move(sessionFactory))
    , m_managedRecorder(std::move(managedRecorder))
    , m_prefCache(std::move(prefCache))
    , m_soundPlayer(std::move(soundPlayer))
    , m_eventTracker(std::move(eventTracker))
    , m_failureReporter(std::move(failureReporter))
    , m_authIntegration(std::move(authIntegration))
    , m_emit(std::move(emit))
    , m_clock(clock)
{
}

SessionLauncher::~SessionLauncher() = default;

QCoro::Task<LaunchResult> SessionLauncher::launch(LaunchCommand command, LaunchExecutionContext context,
                                                  std::stop_token token)
{
    DictationStartupTrace::setCurrent(context.startupTrace);
    if (context.startupTrace)
        context.startupTrace->mark(QStringLiteral("coordinator.performStartupEntry"));

    Manager manager;
    auto createAndStartSessionCall = [&] { return createAndStartSession(command, context, token); };
    auto createAndStartSessionAttempt = co_await fdn::attempt(createAndStartSessionCall);
    std::exception_ptr failure = std::move(createAndStartSessionAttempt).into(manager);

    if (!failure) {
        if (context.shortcutTriggerDescription) {
            if (const auto sessionLogger = manager->sessionLogger())
                sessionLogger->logShortcutAction(QStringLiteral("session_triggered"),
                                                 *context.shortcutTriggerDescription);
            if (context.onShortcutTriggerConsumed)
                context.onShortcutTriggerConsumed();
        }
        m_logger.info(QStringLiteral("Dictation session started: ")
                      + manager->sessionId().toString(QUuid::WithoutBraces).toUpper());
        co_return LaunchResult::succeeded(manager);
    }

    co_await cancelPrerollWithin(recorderBudget);
    if (token.stop_requested() || fdn::isCancellation(failure)) {
        if (context.clearTraceCurrent)
            context.clearTraceCurrent();
        if (context.clearStartupTrace)
            context.clearStartupTrace();
        co_return LaunchResult::cancelled();
    }
    const QUuid failSessionId = reportLaunchFailure(failure, context);
    co_return LaunchResult::failed(startupFailureFrom(failure), failSessionId);
}

bool SessionLauncher::isStillWanted(const ActiveDictationSession& session, const std::stop_token& token) const
{
    if (token.stop_requested())
        return false;
    std::optional<QString> signedIn;
    if (m_authIntegration) {
        if (const auto user = m_authIntegration->currentUser())
            signedIn = user->uid();
    }
    return signedIn == session.initiatingUserId;
}

QCoro::Task<void> SessionLauncher::cancelPrerollWithin(fdn::Duration budget)
{
    if (!m_managedRecorder)
        co_return;
    auto recorder = m_managedRecorder;
    auto cancel = fdn::spawn(fdn::mainExecutor(),
                             [recorder]() -> QCoro::Task<void> { co_await recorder->cancelPreroll(); });
    const BoundedWaitOutcome outcome = co_await awaitWithin(cancel, budget, {}, m_clock);
    if (outcome != BoundedWaitOutcome::finished)
        m_logger.warning(QStringLiteral("Preroll cancellation did not end in time; going on"));
}

QCoro::Task<void> SessionLauncher::undoManager(Manager manager, const LaunchExecutionContext& context, bool attached)
{
    auto cancel = fdn::spawn(fdn::mainExecutor(),
                             [manager]() -> QCoro::Task<void> { co_await manager->cancelSession(); });
    const BoundedWaitOutcome outcome = co_await awaitWithin(cancel, cancelSessionBudget, {}, m_clock);
    if (outcome != BoundedWaitOutcome::finished)
        m_logger.warning(QStringLiteral("Session cancellation did not end in time; going on"));
    if (attached && context.detachSessionManagerIfMatches)
        context.detachSessionManagerIfMatches(manager);
}

QCoro::Task<Manager> SessionLauncher::createAndStartSession(LaunchCommand command, LaunchExecutionContext context,
                                                            std::stop_token token)
{
    const std::shared_ptr<ActiveDictationSession> session = context.session;
    const std::shared_ptr<DictationStartupTrace> trace = context.startupTrace;

    // 1. The signed-in user's settings.
    bool settingsReady = false;
    {
        TraceSpan span(trace, QStringLiteral("coordinator.preferencesReady"));
        auto auth = m_authIntegration;
        const std::optional<QString> userId = session->initiatingUserId;
        auto wait = fdn::spawn(fdn::mainExecutor(), [auth, userId](std::stop_token stop) -> QCoro::Task<bool> {
            const bool ready = co_await auth->waitForUserSettings(userId, stop);
            co_return ready;
        });
        settingsReady = co_await awaitStep(wait, userSettingsBudget, token, QStringLiteral("the user's settings"),
                                           m_clock);
    }
    if (!isStillWanted(*session, token))
        throw fdn::CancellationError();
    // Still this user's and wanted: the stored settings could not be read (a database that would
    // not open, as on a full disk). The words come first, with the values the settings hold now.
    if (!settingsReady)
        m_logger.warning(QStringLiteral("The user's stored settings could not be read; dictating with the "
                                        "settings' current values"));

    // 2. The network. True until the monitor has its first status.
    bool networkUp = true;
    {
        TraceSpan span(trace, QStringLiteral("coordinator.networkCheck"));
        if (m_networkMonitor)
            networkUp = co_await m_networkMonitor->isConnectedNow();
    }
    if (token.stop_requested())
        throw fdn::CancellationError();

    // 3. The dictation settings, read together and taken in a fixed order.
    DictationEngine engine = DictationEngine::vorelaCloud;
    bool saveHistory = true;
    bool privacyMode = false;
    QStringList languageCodes;
    {
        TraceSpan span(trace, QStringLiteral("coordinator.prefsRead"));
        const auto interactor = m_authIntegration->preferencesInteractor();
        const std::shared_ptr<DictationUserSettings> settings = interactor->dictation();
        auto engineRead = settings->engine->currentValue();
        auto soundEffectsRead = settings->soundEffects->currentValue();
        auto autoCopyRead = settings->autoCopy->currentValue();
        auto codesRead = settings->selectedLanguageCodes->currentValue();
        auto saveHistoryRead = settings->saveHistory->currentValue();
        auto privacyModeRead = settings->privacyMode->currentValue();
        engine = co_await engineRead;
        const bool soundEffects = co_await soundEffectsRead;
        session->soundEffectsEnabled = soundEffects;
        const bool autoCopy = co_await autoCopyRead;
        session->autoCopyEnabled = autoCopy;
        const std::vector<QString> selected = co_await codesRead;
        languageCodes = DictationLanguageCatalog::normalizeCodes(QStringList(selected.begin(), selected.end()));
        saveHistory = co_await saveHistoryRead;
        privacyMode = co_await privacyModeRead;
    }
    if (!isStillWanted(*session, token))
        throw fdn::CancellationError();

    // 4. The start cue plays while the session is built; its end is never awaited.
    std::optional<fdn::Duration> outputIdleGap;
    std::shared_ptr<DictationCueHandle> cue;
    if (m_soundPlayer) {
        outputIdleGap = m_soundPlayer->outputIdleGap();
        cue = m_soundPlayer->playAwaitingCompletion(DictationSound::startDictation, session->soundEffectsEnabled);
    }
    if (trace)
        trace->mark(QStringLiteral("coordinator.cueFired(outputIdle=") + idleGapText(outputIdleGap)
                    + QStringLiteral(")"));

    // 5.
    const bool isOnline = networkUp && engine == DictationEngine::vorelaCloud;
    if (m_logger.isEnabled(fdn::LogLevel::info))
        m_logger.info(settingsLine(engine, isOnline));
    if (!isStillWanted(*session, token))
        throw fdn::CancellationError();

    // 6.
    session->contentLanguage = ActiveDictationSession::contentLanguageCode(languageCodes);
    if (context.testPreferredLanguageCodesObserver)
        context.testPreferredLanguageCodesObserver(languageCodes);

    // 7. The session manager.
    Manager manager;
    if (context.testSessionManagerProvider) {
        auto provider = context.testSessionManagerProvider;
        auto made = fdn::spawn(fdn::mainExecutor(), [provider]() -> QCoro::Task<Manager> {
            Manager provided = co_await provider();
            co_return provided;
        });
        manager = co_await awaitManager(made, factoryBudget, token, QStringLiteral("the session manager"), m_clock);
    } else {
        manager = co_await makeSessionWithFactory(command, context, token, engine, isOnline, saveHistory, privacyMode,
                                                  languageCodes);
    }
    if (!manager)
        throw std::runtime_error("The session manager was not made");
    if (!isStillWanted(*session, token)) {
        co_await undoManager(manager, context, false);
        throw fdn::CancellationError();
    }

    // 8-13 with the manager attached: a failure from here on cancels and detaches it, except
    // the start of recording's own error, which leaves it attached for the teardown.
    if (context.attachSessionManager)
        context.attachSessionManager(manager);
    if (trace)
        trace->mark(QStringLiteral("coordinator.managerAttached"));
    std::exception_ptr attachedFailure;
    bool keepAttached = false;
    std::shared_ptr<RecordSession> heldSession;
    try {
        {
            TraceSpan span(trace, QStringLiteral("coordinator.prerollJoin"));
            if (context.prerollJoin) {
                auto join = context.prerollJoin;
                auto joining = fdn::spawn(fdn::mainExecutor(), [join]() -> QCoro::Task<void> { co_await join(); });
                co_await awaitStep(joining, recorderBudget, token, QStringLiteral("the preroll"), m_clock);
            }
        }
        if (!isStillWanted(*session, token))
            throw fdn::CancellationError();

        // With a cue fired, the recording's audio (the preroll from the key press included) is held
        // back until the cue has sounded, then goes on without the cue's span. The recorder ends
        // the hold at a buffer, a stop or a cancel; nothing waits for it here.
        heldSession = cue ? manager->recordSession() : nullptr;
        if (heldSession) {
            AudioRecordingKit::CaptureHoldRelease release = releaseAfterCue(cue, trace);
            co_await heldSession->holdCapture(std::move(release));
        }
        if (!isStillWanted(*session, token))
            throw fdn::CancellationError();

        // 10. Runs to its end (or its budget) even when the launch is cancelled meanwhile; the
        // check after it undoes a start that is no longer wanted.
        std::exception_ptr startError;
        {
            TraceSpan span(DictationStartupTrace::current(), QStringLiteral("coordinator.managerStartRecording"));
            auto starting = fdn::spawn(fdn::mainExecutor(),
                                       [manager]() -> QCoro::Task<void> { co_await manager->startRecording(true); });
            const BoundedWaitOutcome outcome = co_await awaitWithin(starting, startRecordingBudget, {}, m_clock);
            if (outcome != BoundedWaitOutcome::finished)
                throw LaunchStepTimeout(QStringLiteral("the start of recording"), startRecordingBudget);
            startError = co_await fdn::attempt(starting.value());
        }
        if (startError) {
            keepAttached = true;
            std::rethrow_exception(startError);
        }
        if (!isStillWanted(*session, token))
            throw fdn::CancellationError();

        // 12. Keep the start cue out of the transcript, and only the cue.
        if (heldSession) {
            if (cue->hasFinished() && trace)
                trace->mark(QStringLiteral("coordinator.cueFinishedBeforePromote"));
        } else if (trace) {
            trace->record(QStringLiteral("capture.effectiveSpeechStart(prerollReplay=on)"), m_clock.wallNow());
        }

        if (!isStillWanted(*session, token))
            throw fdn::CancellationError();
        reportLaunchStarted(manager, command, context, engine, outputIdleGap);
    } catch (...) {
        attachedFailure = std::current_exception();
    }
    if (attachedFailure) {
        if (heldSession)
            co_await heldSession->releaseCapture(std::nullopt);
        if (!keepAttached)
            co_await undoManager(manager, context, true);
        std::rethrow_exception(attachedFailure);
    }
    co_return manager;
}

} // namespace vorela
