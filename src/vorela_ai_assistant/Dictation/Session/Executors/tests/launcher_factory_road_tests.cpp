// The launch on its production road: the prepared recorder and the real session factory, with
// the factory's makers as doubles.

#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Dictation/Session/Executors/tests/launch_test_support.h"

#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/paths.h"

#include <QTemporaryDir>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;

struct RoadCase
{
    const char* name;
    DictationEngine engine;
    bool networkUp;
    bool expectedOnline;
};

class FactoryRoadTest : public launch_testing::LaunchTest, public ::testing::WithParamInterface<RoadCase>
{
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        withoutTestProvider = true;
        DictationSessionFactoryServices services;
        services.authIntegration = user;
        services.databaseAccessor = std::make_shared<DatabaseAccessor>(
            std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(),
            [](QString) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                co_return std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
            });
        services.networkMonitor = network;
        services.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
        services.appObservability = std::make_shared<DefaultAppObservability>(
            std::make_shared<vorela::testing::RecordingTelemetry>());
        services.dictationEditCaptureService = std::make_shared<FakeEditCaptureService>();
        services.detectorProvider =
            [](VADKit::VADConfiguration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
            std::shared_ptr<VADKit::VoiceActivityDetector> detector =
                std::make_shared<factory_testing::SilentDetector>();
            co_return detector;
        };
        services.offlineSessionProvider = std::make_shared<factory_testing::RecordingOfflineProvider>();
        services.dictionarySnapshotProvider = std::make_shared<FakeDictionarySnapshotProvider>();
        services.sttServiceMaker = std::make_shared<factory_testing::RecordingSTTServiceMaker>();
        services.managerMaker = managerMaker;
        factory = std::make_shared<DictationSessionFactory>(std::move(services));
    }

    std::shared_ptr<SessionLauncher> makeLauncher() override
    {
        return std::make_shared<SessionLauncher>(
            id, DictationActivationMode::hold, DictationTrigger::hotkey, network, factory,
            orchestrator->managedRecorder(), orchestrator->prefCache(), orchestrator->sounds, orchestrator->events,
            orchestrator->failures, user, [](SessionEvent) {}, clock);
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<factory_testing::RecordingSessionManagerMaker> managerMaker =
        std::make_shared<factory_testing::RecordingSessionManagerMaker>();
    std::shared_ptr<DictationSessionFactory> factory;
};

TEST_P(FactoryRoadTest, TheFactoryBuildsTheSessionFromTheSettingsTheNetworkAndThePreparedRecorder)
{
    const RoadCase& c = GetParam();
    fdn::testing::runTask(user->dictation()->engine->set(c.engine), clock);
    setCodes({QStringLiteral(" FR "), QStringLiteral("de")});
    network->connected = c.networkUp;
    orchestrator->dictationSessionState()->setActiveAppName(QStringLiteral("Text Editor"));

    const LaunchResult result = runLaunch();

    ASSERT_EQ(result.kind(), LaunchResult::Kind::succeeded);
    ASSERT_EQ(managerMaker->managers.size(), 1u);
    EXPECT_EQ(result.manager(), managerMaker->managers[0]);
    const DictationSessionManagerConfiguration& made = managerMaker->configurations.at(0);
    EXPECT_EQ(made.sessionId, id.rawValue);
    EXPECT_EQ(made.engine, c.engine);
    EXPECT_EQ(made.isOnline, c.expectedOnline);
    ASSERT_EQ(orchestrator->recorders.size(), 1u);
    EXPECT_EQ(made.recordSession->currentDevice(), orchestrator->recorders[0]->currentDevice());
    EXPECT_EQ(orchestrator->recorders[0]->starts.size(), 1u) << "recording started on the prepared recorder";
    QStringList steps;
    for (const DictationStartupTrace::Entry& entry : trace->entries())
        steps << entry.label;
    EXPECT_TRUE(steps.contains(QStringLiteral("coordinator.recorderPrepare")));
    EXPECT_TRUE(steps.contains(QStringLiteral("coordinator.factoryCreateSession")))
        << "the factory span goes to the current trace";
}

INSTANTIATE_TEST_SUITE_P(Roads, FactoryRoadTest,
                         ::testing::Values(RoadCase{"CloudOnline", DictationEngine::vorelaCloud, true, true},
                                           RoadCase{"CloudWithoutNetwork", DictationEngine::vorelaCloud, false, false},
                                           RoadCase{"OnDevice", DictationEngine::parakeetMultilingual, true, false}),
                         [](const ::testing::TestParamInfo<RoadCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
