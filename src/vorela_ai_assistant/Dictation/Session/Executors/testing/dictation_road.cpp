#include "Dictation/Session/Executors/testing/dictation_road.h"

#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Session/Executors/session_effect_router.h"
#include "Dictation/Session/Executors/session_runtime.h"
#include "Dictation/Session/Executors/testing/fake_orchestrator.h"
#include "Dictation/Making/testing/session_factory_doubles.h"

#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/Results/testing/fake_result_processor.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "DictationSession/dictation_session_logger.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Dictation/Input/Recording/record_session.h"

#include "AudioRecordingKit/audio_recorder_implementation.h"
#include "AudioRecordingKit/testing/desktop_recording.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Platform/Workspace/fake_workspace_notifications.h"
#include "Network/offline_only_network_monitor.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/fake_clock.h"

namespace vorela::dictation_testing {

AudioRecordingKit::ManagedAudioRecorder::RecorderFactory desktopRecorders()
{
    auto workspace = std::make_shared<Platform::FakeWorkspaceNotifications>();
    return [workspace] {
        return std::static_pointer_cast<AudioRecordingKit::AudioRecorder>(
            AudioRecordingKit::AudioRecorderImplementation::create(
                nullptr, std::make_shared<AudioRecordingKit::testing::NoDucking>(), {{}, workspace}));
    };
}

struct DictationRoad::State
{
    DictationRoadSetup setup;
    std::shared_ptr<testing::FakeOrchestrator> orchestrator;
    std::shared_ptr<factory_testing::SignedInUserObserver> user;
    std::shared_ptr<DatabaseAccessor> database;
    std::shared_ptr<DictationSessionFactory> factory;
    std::shared_ptr<SessionEffectRouter> router;

    std::vector<RoadJournalEntry> journal;
    bool requesting = false;
    std::size_t absorbedPhaseChanges = 0;

    std::vector<std::weak_ptr<FakeSessionManager>> managers;
    // Held until their session is torn down and cleaned up, to see that each was stopped or cancelled.
    std::vector<std::shared_ptr<FakeSessionManager>> unsettled;
    QStringList problems;
    std::vector<std::weak_ptr<RecordSession>> recordSessions;
    std::vector<std::weak_ptr<SessionRuntime>> runtimes;
    std::vector<std::function<void(const std::shared_ptr<FakeSessionManager>&)>> managerHooks;
    std::exception_ptr nextStartFailure;
    bool holdNextStart = false;

    void observe(const SessionEvent& event)
    {
        absorbPhaseChanges();
        journal.push_back(
            {requesting ? RoadJournalEntry::Kind::requested : RoadJournalEntry::Kind::reported, event, std::nullopt});
        noteRuntimes();
    }

    // The effects the loop handed out since the last look, after the events that caused them.
    void absorbPhaseChanges()
    {
        const auto& changes = orchestrator->phaseChanges;
        for (; absorbedPhaseChanges < changes.size(); ++absorbedPhaseChanges) {
            for (const auto& effect : changes[absorbedPhaseChanges].second)
                journal.push_back({RoadJournalEntry::Kind::dispatched, std::nullopt, effect});
        }
    }

    void noteRuntimes()
    {
        for (const auto& [id, runtime] : orchestrator->runtimes()) {
            const bool known = std::any_of(runtimes.begin(), runtimes.end(),
                                           [&](const auto& weak) { return weak.lock() == runtime; });
            if (!known)
                runtimes.push_back(runtime);
        }
    }
};

// Hands the factory's parts to a FakeSessionManager: a real session log over the factory's log
// store (header first, as the real manager writes it) and the relay of the recording's states.
class RoadManagerMaker final : public DictationSessionManagerMaking
{
public:
    explicit RoadManagerMaker(std::weak_ptr<DictationRoad::State> road) : m_road(std::move(road)) {}

    std::shared_ptr<DictationSessionManaging> makeManager(DictationSessionManagerConfiguration configuration) override
    {
        auto road = m_road.lock();
        auto manager = FakeSessionManager::create(configuration.recordSession, configuration.sessionId);
        if (!road)
            return manager;
        manager->transcript = road->setup.transcript;
        manager->persists = configuration.persistsSession;
        manager->relaysRecordSessionStates = true;
        if (configuration.logStorage) {
            auto logger = std::make_shared<DictationSessionLogger>(
                configuration.sessionId, configuration.logStorage, DictationSessionLogger::standardFlushThreshold,
                DictationSessionLogger::standardFlushInterval, DictationSessionLogger::standardBufferLimit);
            logger->writeSessionLogHeader();
            manager->setSessionLogger(logger);
        }
        if (road->nextStartFailure)
            manager->failNext(FakeSessionManager::Operation::startRecording, std::exchange(road->nextStartFailure, {}));
        if (std::exchange(road->holdNextStart, false))
            manager->block(FakeSessionManager::Operation::startRecording);
        road->managers.push_back(manager);
        road->unsettled.push_back(manager);
        road->recordSessions.push_back(configuration.recordSession);
        for (const auto& hook : road->managerHooks)
            hook(manager);
        return manager;
    }

private:
    std::weak_ptr<DictationRoad::State> m_road;
};

DictationRoad::DictationRoad(DictationRoadSetup setup) : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.setup = std::move(setup);
    s.orchestrator = testing::FakeOrchestrator::create(s.setup.clock ? *s.setup.clock : fdn::defaultClock());

    // The program's device choice, so the recorder knows which microphone it records from.
    auto strategy = std::make_shared<DictationDeviceSelectionStrategy>();
    strategy->microphoneDeviceUID = []() -> QCoro::Task<QString> { co_return QString(); };
    strategy->overrideActive = [] { return false; };
    strategy->isClamshellMode = []() -> QCoro::Task<bool> { co_return false; };
    s.orchestrator->managedRecorderValue = AudioRecordingKit::ManagedAudioRecorder::create(
        strategy, nullptr, std::chrono::seconds(1), [] { return true; }, s.setup.makeRecorder,
        std::make_shared<Platform::FakeWorkspaceNotifications>(), s.orchestrator->clock());

    s.user = std::make_shared<factory_testing::SignedInUserObserver>();
    s.user->userId = s.setup.userId;
    const auto& dictation = s.user->interactor->dictation();
    dictation->soundEffects->set(s.setup.soundEffects);
    dictation->saveHistory->set(s.setup.saveHistory);
    DatabaseAccessor::Opener opener;
    if (!s.setup.realDatabase) {
        opener = [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
            co_return std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        };
    }
    s.database = std::make_shared<DatabaseAccessor>(std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(),
                                                    std::move(opener));

    DictationSessionFactoryServices services;
    services.authIntegration = s.user;
    services.databaseAccessor = s.database;
    services.networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
    services.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
    services.appObservability = std::make_shared<DefaultAppObservability>(s.orchestrator->telemetry);
    services.dictationEditCaptureService = s.orchestrator->editCapture;
    if (s.setup.detectorProvider)
        services.detectorProvider = s.setup.detectorProvider;
    services.offlineSessionProvider = std::make_shared<factory_testing::RecordingOfflineProvider>();
    services.dictionarySnapshotProvider = std::make_shared<FakeDictionarySnapshotProvider>();
    services.sttServiceMaker = std::make_shared<factory_testing::RecordingSTTServiceMaker>();
    services.managerMaker = std::make_shared<RoadManagerMaker>(m_state);
    s.factory = std::make_shared<DictationSessionFactory>(std::move(services));

    s.orchestrator->sessionFactoryValue = s.factory;
    s.orchestrator->networkMonitorValue = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
    s.orchestrator->authIntegrationValue = s.user;
    s.orchestrator->pendingUserIdAtStartValue = s.setup.userId;
    s.orchestrator->resultProcessorMaker = [] { return std::make_shared<FakeResultProcessor>(); };
    s.router = std::make_shared<SessionEffectRouter>(*s.orchestrator);
    s.orchestrator->setEffectRunner(s.router);

    std::weak_ptr<State> weak = m_state;
    s.orchestrator->coreLoop().setEventObserver([weak](const SessionEvent& event) {
        if (auto state = weak.lock())
            state->observe(event);
    });
}

DictationRoad::~DictationRoad()
{
    m_state->orchestrator->coreLoop().setEventObserver({});
}

testing::FakeOrchestrator& DictationRoad::orchestrator()
{
    return *m_state->orchestrator;
}

SessionCoreLoop& DictationRoad::loop()
{
    return m_state->orchestrator->coreLoop();
}

const SessionPhase& DictationRoad::phase()
{
    return loop().phase();
}

std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> DictationRoad::managedRecorder()
{
    return m_state->orchestrator->managedRecorder();
}

void DictationRoad::request(SessionEvent event)
{
    m_state->requesting = true;
    loop().send(std::move(event));
    m_state->requesting = false;
}

std::shared_ptr<DictationStartupTrace> DictationRoad::startWithTrace(DictationActivationMode mode,
                                                                     DictationTrigger trigger)
{
    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("shortcut"));
    m_state->orchestrator->startupTrace() = trace;
    request(SessionEvent::StartRequested{mode, trigger, std::nullopt});
    return trace;
}

const std::vector<RoadJournalEntry>& DictationRoad::journal() const
{
    m_state->absorbPhaseChanges();
    return m_state->journal;
}

std::vector<SessionEffect> DictationRoad::dispatchedEffects() const
{
    std::vector<SessionEffect> effects;
    for (const auto& entry : journal()) {
        if (entry.kind == RoadJournalEntry::Kind::dispatched)
            effects.push_back(*entry.effect);
    }
    return effects;
}

std::vector<std::pair<QString, std::optional<SessionID>>> DictationRoad::executedEffects() const
{
    std::vector<std::pair<QString, std::optional<SessionID>>> effects;
    for (const auto& effect : m_state->orchestrator->spans->effects)
        effects.emplace_back(effect.name, effect.id);
    return effects;
}

std::vector<std::shared_ptr<FakeSessionManager>> DictationRoad::liveManagers() const
{
    std::vector<std::shared_ptr<FakeSessionManager>> live;
    for (const auto& weak : m_state->managers) {
        if (auto manager = weak.lock())
            live.push_back(manager);
    }
    return live;
}

std::shared_ptr<FakeSessionManager> DictationRoad::managerOf(const SessionID& id) const
{
    for (const auto& manager : liveManagers()) {
        if (manager->sessionId() == id.rawValue)
            return manager;
    }
    return nullptr;
}

void DictationRoad::onManagerMade(std::function<void(const std::shared_ptr<FakeSessionManager>&)> hook)
{
    m_state->managerHooks.push_back(std::move(hook));
}

void DictationRoad::failNextStart(std::exception_ptr error)
{
    m_state->nextStartFailure = std::move(error);
}

void DictationRoad::holdNextStart()
{
    m_state->holdNextStart = true;
}

void DictationRoad::changeUser(std::optional<QString> userId)
{
    m_state->user->userId = userId;
    m_state->orchestrator->pendingUserIdAtStartValue = userId;
    request(SessionEvent::AuthUserChanged{});
}

QStringList DictationRoad::reportsOf(const SessionID& id) const
{
    QStringList reports;
    for (const auto& entry : journal()) {
        if (entry.kind == RoadJournalEntry::Kind::reported && entry.event->sessionID() == id)
            reports << entry.event->name();
    }
    return reports;
}

QString DictationRoad::leftovers()
{
    State& s = *m_state;
    QStringList left;
    if (!phase().as<SessionPhase::Idle>())
        left << QStringLiteral("phase ") + phase().description();
    if (!s.orchestrator->runtimes().empty())
        left << QString::number(s.orchestrator->runtimes().size()) + QStringLiteral(" runtimes registered");
    if (!s.orchestrator->prerollTasks().empty())
        left << QString::number(s.orchestrator->prerollTasks().size()) + QStringLiteral(" preroll tasks");
    if (!s.orchestrator->audioLevelTasks().empty())
        left << QString::number(s.orchestrator->audioLevelTasks().size()) + QStringLiteral(" level tasks");
    for (const auto& lane : loop().dispatcher()->openLanes()) {
        if (lane.kind == EffectLane::Kind::session || lane.kind == EffectLane::Kind::watchdog)
            left << QStringLiteral("lane open: ")
                    + (lane.kind == EffectLane::Kind::session ? QStringLiteral("session") : QStringLiteral("watchdog"));
    }
    if (const auto& drain = s.orchestrator->previousSessionDrain(); drain && !drain->isFinished())
        left << QStringLiteral("a clean-up still runs");
    // A manager whose session is gone and cleaned up must have been stopped or cancelled.
    const bool cleanedUp = !s.orchestrator->previousSessionDrain()
        || s.orchestrator->previousSessionDrain()->isFinished();
    for (auto it = s.unsettled.begin(); it != s.unsettled.end();) {
        const auto& manager = *it;
        const SessionID id{manager->sessionId()};
        if (!cleanedUp || !reportsOf(id).contains(QStringLiteral("teardownComplete"))) {
            ++it;
            continue;
        }
        if (manager->calls(FakeSessionManager::Operation::stopRecording) == 0
            && manager->calls(FakeSessionManager::Operation::cancelSession) == 0)
            s.problems << QStringLiteral("the manager of ") + id.shortForm()
                    + QStringLiteral(" was neither stopped nor cancelled");
        it = s.unsettled.erase(it);
    }
    if (!s.unsettled.empty())
        left << QString::number(s.unsettled.size()) + QStringLiteral(" managers not settled");
    left << s.problems;
    // What the recording doubles keep of each session is bookkeeping of the test, not of the road.
    s.orchestrator->events->stopped.clear();
    s.orchestrator->failures->reports.clear();
    const auto alive = [](const auto& weaks) {
        return std::count_if(weaks.begin(), weaks.end(), [](const auto& weak) { return !weak.expired(); });
    };
    if (const auto n = alive(s.managers))
        left << QString::number(n) + QStringLiteral(" session managers alive");
    if (const auto n = alive(s.recordSessions))
        left << QString::number(n) + QStringLiteral(" recording sessions alive");
    if (const auto n = alive(s.runtimes))
        left << QString::number(n) + QStringLiteral(" runtimes alive");
    for (const auto& weak : s.runtimes) {
        if (auto runtime = weak.lock()) {
            const auto& task = runtime->launchTask();
            left << QStringLiteral("runtime ") + runtime->id().shortForm() + QStringLiteral(" launch task ")
                    + (task ? (task->isFinished() ? QStringLiteral("finished") : QStringLiteral("running"))
                            : QStringLiteral("none"))
                    + QStringLiteral(" manager ")
                    + (runtime->manager() ? QStringLiteral("set") : QStringLiteral("none")) + QStringLiteral(" uses ")
                    + QString::number(runtime.use_count());
        }
    }
    for (const auto& weak : s.managers) {
        if (auto manager = weak.lock())
            left << QStringLiteral("manager ") + manager->managerState().textForm() + QStringLiteral(" starts ")
                    + QString::number(manager->calls(FakeSessionManager::Operation::startRecording))
                    + QStringLiteral(" stops ")
                    + QString::number(manager->calls(FakeSessionManager::Operation::stopRecording))
                    + QStringLiteral(" cancels ")
                    + QString::number(manager->calls(FakeSessionManager::Operation::cancelSession))
                    + QStringLiteral(" uses ") + QString::number(manager.use_count());
    }
    if (auto* fake = dynamic_cast<fdn::FakeClock*>(&s.orchestrator->clock()); fake && fake->sleeperCount() > 0)
        left << QString::number(fake->sleeperCount()) + QStringLiteral(" sleepers on the clock");
    return left.join(QStringLiteral("; "));
}

} // namespace vorela::dictation_testing
