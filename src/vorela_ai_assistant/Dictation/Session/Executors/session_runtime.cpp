#include "Dictation/Session/Executors/session_runtime.h"

#include "Dictation/Session/Executors/session_launcher.h"
#include "Dictation/Session/Executors/session_stream_observer.h"
#include "Dictation/Session/Executors/stop_controller.h"
#include "Foundation/bundle.h"
#include "Foundation/executor.h"
#include "Telemetry/remote_features.h"

namespace vorela {

namespace {

constexpr double silenceThresholdSeconds = 10;

// Read once per session; a service that cannot answer leaves the flag on.
bool backendVadEventsEnabled(const std::shared_ptr<RemoteFeatures>& features)
{
    if (!features || !features->valuesSource())
        return RemoteFeatures::backendVADUIEventsEnabled.defaultValue;
    return features->value(RemoteFeatures::backendVADUIEventsEnabled);
}

std::optional<QString> ownBundleIdentifier()
{
    const QString identifier = fdn::Bundle::identifier();
    if (identifier.isEmpty())
        return std::nullopt;
    return identifier;
}

} // namespace

std::shared_ptr<SessionRuntime> SessionRuntime::create(Parts parts)
{
    auto* runtime = new SessionRuntime(std::move(parts));
    return std::shared_ptr<SessionRuntime>(runtime, [](SessionRuntime* released) {
        fdn::Executor& main = fdn::mainExecutor();
        if (main.isCurrent()) {
            delete released;
            return;
        }
        main.post([released] { delete released; });
    });
}

SessionRuntime::SessionRuntime(Parts parts)
    : m_id(parts.id)
    , m_mode(parts.mode)
    , m_trigger(parts.trigger)
    , m_startedAt(parts.session ? parts.session->startedAt : QDateTime())
    , m_session(std::move(parts.session))
    , m_launcher(std::move(parts.launcher))
    , m_stopController(std::move(parts.stopController))
    , m_observer(std::move(parts.observer))
    , m_timers(std::move(parts.timers))
    , m_emit(std::move(parts.emit))
{
}

SessionRuntime::~SessionRuntime() = default;

QCoro::Task<void> SessionRuntime::launch(LaunchExecutionContext context, std::stop_token token)
{
    const std::shared_ptr<SessionRuntime> self = shared_from_this();
    const LaunchCommand command{m_id, m_mode, m_trigger, m_session && m_session->skipPersistence};
    const LaunchResult result = co_await m_launcher->launch(command, std::move(context), std::move(token));
    switch (result.kind()) {
    case LaunchResult::Kind::succeeded:
        m_manager = result.manager();
        // Every manager made here processes its transcript.
        m_emit(SessionEvent::LaunchSucceeded{m_id, true});
        break;
    case LaunchResult::Kind::failed:
        m_emit(SessionEvent::LaunchFailed{m_id, *result.error()});
        break;
    case LaunchResult::Kind::cancelled:
        m_emit(SessionEvent::CancelRequested{m_id});
        break;
    }
}

std::shared_ptr<DictationSessionManaging> SessionRuntime::tearDown()
{
    m_timers->cancelAll();
    m_observer->stop();
    m_stopController->cancelWatchdog();
    if (m_launchTask)
        m_launchTask->cancel();
    m_launchTask.reset();
    return std::exchange(m_manager, nullptr);
}

std::shared_ptr<SessionRuntime> SessionRuntimeFactory::makeRuntime(SessionRuntimeInputs inputs) const
{
    auto launcher = std::make_shared<SessionLauncher>(inputs.id, inputs.mode, inputs.trigger, inputs.networkMonitor,
                                                      inputs.sessionFactory, inputs.managedRecorder, inputs.prefCache,
                                                      inputs.soundPlayer, inputs.eventTracker, inputs.failureReporter,
                                                      inputs.authIntegration, inputs.emit, m_clock);
    auto stopController = std::make_shared<StopController>(inputs.id, inputs.resultProcessor, inputs.clipboard,
                                                           ownBundleIdentifier(), inputs.emit, m_clock);
    auto observer = std::make_shared<SessionStreamObserver>(
        inputs.id, inputs.dictationSessionState, inputs.emit, std::move(inputs.silenceLog),
        std::move(inputs.isRecordingGate), silenceThresholdSeconds, backendVadEventsEnabled(m_remoteFeatures), m_clock);
    auto timers = std::make_shared<SessionTimers>(inputs.id, m_clock, inputs.emit);
    return SessionRuntime::create({inputs.id, inputs.mode, inputs.trigger, std::move(inputs.session),
                                   std::move(launcher), std::move(stopController), std::move(observer),
                                   std::move(timers), std::move(inputs.emit)});
}

} // namespace vorela
