// The factory road of the launch: the prepared recorder, then the session the factory builds.

#include "Dictation/Session/Executors/session_launcher.h"

#include "Dictation/Session/Executors/bounded_waits.h"
#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Session/Executors/launch_steps_p.h"

#include "Dictation/Contracts/Manager/dictation_session_managing.h"

#include "Foundation/executor.h"

namespace vorela {

QCoro::Task<std::shared_ptr<DictationSessionManaging>> SessionLauncher::makeSessionWithFactory(
    LaunchCommand command, LaunchExecutionContext context, std::stop_token token, DictationFlow::DictationEngine engine,
    bool isOnline, bool saveHistory, bool privacyMode, QStringList languageCodes)
{
    using Manager = std::shared_ptr<DictationSessionManaging>;
    const std::shared_ptr<ActiveDictationSession> session = context.session;
    const std::shared_ptr<DictationStartupTrace> trace = context.startupTrace;
    Manager manager;
    AudioRecordingKit::ManagedAudioRecorder::Prepared prepared;
    {
        TraceSpan span(trace, QStringLiteral("coordinator.recorderPrepare"));
        auto recorder = m_managedRecorder;
        auto preparing = fdn::spawn(
            fdn::mainExecutor(), [recorder]() -> QCoro::Task<AudioRecordingKit::ManagedAudioRecorder::Prepared> {
                AudioRecordingKit::ManagedAudioRecorder::Prepared ready = co_await recorder->prepare();
                co_return ready;
            });
        prepared = co_await awaitStep(preparing, recorderBudget, token, QStringLiteral("the recorder"), m_clock);
    }
    DictationSessionRequest request;
    request.sessionID = command.sessionID;
    request.engine = engine;
    request.isOnline = isOnline;
    request.skipPersistence = command.skipPersistence;
    request.saveHistory = saveHistory;
    request.privacyMode = privacyMode;
    request.userId = session->initiatingUserId;
    request.targetAppBundleId = context.dictationStateSnapshot.activeAppBundleId;
    request.targetAppName = context.dictationStateSnapshot.activeAppName;
    request.formattingContextOverride = context.dictationStateSnapshot.formattingContextOverride;
    request.languageCodes = languageCodes;
    request.recorder = prepared.recorder;
    request.autoSwitchOnDeviceConnect = prepared.autoSwitchOnDeviceConnect;
    TraceSpan span(DictationStartupTrace::current(), QStringLiteral("coordinator.factoryCreateSession"));
    auto factory = m_sessionFactory;
    auto made = fdn::spawn(fdn::mainExecutor(), [factory, request](std::stop_token stop) -> QCoro::Task<Manager> {
        Manager built = co_await factory->makeSession(request, stop);
        co_return built;
    });
    manager = co_await awaitManager(made, factoryBudget, token, QStringLiteral("the session factory"), m_clock);
    co_return manager;
}

} // namespace vorela
