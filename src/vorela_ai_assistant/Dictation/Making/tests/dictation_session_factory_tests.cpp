#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Making/testing/session_factory_doubles.h"

#include "Database/DictationSessions/dictation_storage_error.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Network/offline_only_network_monitor.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorela {
namespace {

using DictationFlow::DictationEngine;
using factory_testing::RecordingOfflineProvider;
using factory_testing::RecordingSessionManagerMaker;
using factory_testing::RecordingSTTServiceMaker;
using factory_testing::SignedInUserObserver;
using factory_testing::SilentDetector;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> task)
{
    co_return co_await task.value();
}

// Opens an empty database for each user id it is asked for; fails, or waits, when told to.
struct DatabaseOpening
{
    std::shared_ptr<std::vector<QString>> users = std::make_shared<std::vector<QString>>();
    std::shared_ptr<bool> fails = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<fdn::OneShot<int>>> gate = std::make_shared<std::optional<fdn::OneShot<int>>>();

    DatabaseAccessor::Opener opener() const
    {
        return
            [users = users, fails = fails, gate = gate](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
                users->push_back(userId);
                if (auto held = *gate) {
                    [[maybe_unused]] auto opened = co_await held->wait();
                }
                if (*fails)
                    throw DatabaseKit::DatabaseKitError::openFailed(userId, nullptr);
                co_return std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
            };
    }
};

class SessionFactoryTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void TearDown() override { DictationStartupTrace::clearCurrent(); }

    DictationSessionFactory factory()
    {
        DictationSessionFactoryServices services;
        services.authIntegration = users;
        services.databaseAccessor = accessor;
        services.networkMonitor = networkMonitor;
        services.dictationSTTObservability = sttObservability;
        services.appObservability = observability;
        services.dictationEditCaptureService = editCapture;
        services.detectorProvider =
            [this](
                VADKit::VADConfiguration configuration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
            detectorConfigurations.push_back(configuration);
            std::shared_ptr<VADKit::VoiceActivityDetector> answer = detector;
            co_return answer;
        };
        services.offlineSessionProvider = offline;
        services.dictionarySnapshotProvider = snapshots;
        services.sttServiceMaker = sttMaker;
        services.managerMaker = managerMaker;
        return DictationSessionFactory(std::move(services));
    }

    DictationSessionRequest request() const
    {
        DictationSessionRequest r;
        r.sessionID = sessionID;
        r.engine = DictationEngine::vorelaCloud;
        r.isOnline = true;
        r.skipPersistence = false;
        r.saveHistory = true;
        r.privacyMode = true;
        r.userId = QStringLiteral("user-1");
        r.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
        r.targetAppName = QStringLiteral("Text Editor");
        r.languageCodes = {QStringLiteral("en"), QStringLiteral("fr")};
        r.recorder = recorder;
        r.autoSwitchOnDeviceConnect = true;
        return r;
    }

    std::shared_ptr<DictationSessionManaging> make(DictationSessionRequest r)
    {
        DictationSessionFactory made = factory();
        return run(made.makeSession(std::move(r)));
    }

    const DictationSessionManagerConfiguration& managerConfiguration() const
    {
        return managerMaker->configurations.at(0);
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    SessionID sessionID = SessionID::make();
    DatabaseOpening opening;
    std::shared_ptr<SignedInUserObserver> users = [] {
        auto observer = std::make_shared<SignedInUserObserver>();
        observer->userId = QStringLiteral("user-1");
        return observer;
    }();
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(), opening.opener());
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
    std::shared_ptr<DictationSTTObservability> sttObservability = std::make_shared<DictationSTTObservability>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<DefaultAppObservability> observability = std::make_shared<DefaultAppObservability>(telemetry);
    std::shared_ptr<FakeEditCaptureService> editCapture = std::make_shared<FakeEditCaptureService>();
    std::shared_ptr<VADKit::VoiceActivityDetector> detector = std::make_shared<SilentDetector>();
    std::vector<VADKit::VADConfiguration> detectorConfigurations;
    std::shared_ptr<RecordingOfflineProvider> offline = std::make_shared<RecordingOfflineProvider>();
    const DictionaryContextSnapshot userDictionary{{QStringLiteral("Vorela")},
                                                   {{QStringLiteral("vo rela"), QStringLiteral("Vorela")}}};
    std::shared_ptr<FakeDictionarySnapshotProvider> snapshots = [this] {
        auto provider = std::make_shared<FakeDictionarySnapshotProvider>();
        provider->snapshot = userDictionary;
        return provider;
    }();
    std::shared_ptr<RecordingSTTServiceMaker> sttMaker = std::make_shared<RecordingSTTServiceMaker>();
    std::shared_ptr<RecordingSessionManagerMaker> managerMaker = std::make_shared<RecordingSessionManagerMaker>();
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
};

// The launch's choices of engine, network, persistence and user, and what each decides.
struct BranchCase
{
    const char* name;
    DictationEngine engine;
    bool isOnline;
    bool skipPersistence;
    bool saveHistory;
    bool privacyMode;
    std::optional<QString> userId;
    // Expected.
    bool streaming;
    bool persisting;
    const char* owner;
    const char* offlineCall;
    const char* engineName;

    friend void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }
};

class SessionFactoryBranches : public SessionFactoryTest, public ::testing::WithParamInterface<BranchCase>
{
};

TEST_P(SessionFactoryBranches, DecideStreamingPersistenceAndOwner)
{
    const BranchCase& c = GetParam();
    DictationSessionRequest r = request();
    r.engine = c.engine;
    r.isOnline = c.isOnline;
    r.skipPersistence = c.skipPersistence;
    r.saveHistory = c.saveHistory;
    r.privacyMode = c.privacyMode;
    r.userId = c.userId;

    const auto manager = make(r);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(managerMaker->configurations.size(), 1u);
    const DictationSessionManagerConfiguration& made = managerConfiguration();
    EXPECT_EQ(manager, managerMaker->managers.at(0));

    // Streaming: transport chunks, the backend's voice activity.
    const RecordSessionConfiguration& recording = made.recordSession->configuration();
    EXPECT_EQ(recording.transportChunkInterval.has_value(), c.streaming);
    if (c.streaming) {
        EXPECT_EQ(*recording.transportChunkInterval, 1.0);
    }
    const STTServiceMakingConfiguration& service = sttMaker->serviceConfigurations.at(0);
    EXPECT_EQ(service.useBackendVAD, c.streaming);
    EXPECT_EQ(sttMaker->cloudConfigurations.at(0).useBackendVAD, c.streaming);
    EXPECT_EQ(sttMaker->cloudConfigurations.at(0).privacyMode, c.privacyMode);
    EXPECT_EQ(service.preferOnline, c.engine == DictationEngine::vorelaCloud);
    EXPECT_EQ(service.engineName, QString::fromUtf8(c.engineName));
    // The cloud session is made for every engine and serves as the online session.
    ASSERT_EQ(sttMaker->cloudSessions.size(), 1u);
    EXPECT_EQ(service.bundle.onlineSession, sttMaker->cloudSessions.at(0));
    EXPECT_EQ(service.bundle.offlineSession, offline->answer);
    EXPECT_EQ(offline->calls, std::vector<QString>{QString::fromUtf8(c.offlineCall)});
    EXPECT_EQ(made.isOnline, c.isOnline);
    EXPECT_EQ(made.engine, c.engine);

    // The owner's database is opened whether or not the session is kept.
    EXPECT_EQ(*opening.users, std::vector<QString>{QString::fromUtf8(c.owner)});
    EXPECT_EQ(snapshots->requestedUserIds, std::vector<std::optional<QString>>{c.userId});
    EXPECT_EQ(made.persistsSession, c.persisting);
    EXPECT_EQ(manager->persistsSession(), c.persisting);
    const DictationFolders folders = DictationFolders::forUser(QString::fromUtf8(c.owner));
    if (c.persisting) {
        EXPECT_NE(made.database, nullptr);
        const auto* audio = dynamic_cast<const DictationAudioFileStorage*>(made.audioFileStorage.get());
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->baseDirectoryURL(), folders.audio);
        const auto* logs = dynamic_cast<const DictationSessionLogStorage*>(made.logStorage.get());
        ASSERT_NE(logs, nullptr);
        EXPECT_EQ(logs->baseDirectoryURL(), folders.logs);
    } else {
        EXPECT_EQ(made.database, nullptr);
        EXPECT_NE(dynamic_cast<const NoOpDictationAudioFileStorage*>(made.audioFileStorage.get()), nullptr);
        EXPECT_EQ(made.logStorage, nullptr);
    }
}

// name, engine, online, skip persistence, save history, privacy, user; streaming, persisting,
// owner, on-device session asked for, engine name.
INSTANTIATE_TEST_SUITE_P(
    Launches, SessionFactoryBranches,
    ::testing::Values(BranchCase{"cloudOnline", DictationEngine::vorelaCloud, true, false, true, true,
                                 QStringLiteral("user-1"), true, true, "user-1", "preferred", "Vorela Cloud"},
                      BranchCase{"cloudOffline", DictationEngine::vorelaCloud, false, false, true, false,
                                 QStringLiteral("user-1"), false, true, "user-1", "preferred", "Vorela Cloud"},
                      BranchCase{"onDeviceOnline", DictationEngine::parakeetMultilingual, true, false, true, true,
                                 QStringLiteral("user-1"), false, true, "user-1", "parakeet", "Vorela On Device"},
                      BranchCase{"skipPersistence", DictationEngine::vorelaCloud, true, true, true, false,
                                 QStringLiteral("user-1"), true, false, "user-1", "preferred", "Vorela Cloud"},
                      BranchCase{"historyOff", DictationEngine::parakeetMultilingual, false, false, false, true,
                                 QStringLiteral("user-1"), false, false, "user-1", "parakeet", "Vorela On Device"},
                      BranchCase{"anonymous", DictationEngine::vorelaCloud, true, false, true, false, std::nullopt,
                                 true, true, "anonymous", "preferred", "Vorela Cloud"}),
    [](const ::testing::TestParamInfo<BranchCase>& param) { return std::string(param.param.name); });

TEST_F(SessionFactoryTest, HandsTheSessionsPartsToTheManager)
{
    const auto manager = make(request());
    const DictationSessionManagerConfiguration& made = managerConfiguration();
    const QUuid id = sessionID.rawValue;

    EXPECT_EQ(made.sessionId, id);
    EXPECT_EQ(made.strategyType, DictationStrategyType::processedSTT);
    EXPECT_TRUE(made.requiresProcessingPhase);
    EXPECT_EQ(made.minChunkDuration, 0.5);
    EXPECT_EQ(made.sttTimeoutDuration, 20.0);
    EXPECT_EQ(made.targetAppName, QStringLiteral("Text Editor"));
    EXPECT_EQ(made.targetAppBundleId, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(made.autoCopySetting, users->interactor->dictation()->autoCopy);

    // The recording session: the given recorder, the detector made with the default configuration.
    ASSERT_EQ(detectorConfigurations.size(), 1u);
    EXPECT_EQ(detectorConfigurations.at(0), VADKit::VADConfiguration::defaultConfiguration());
    const RecordSessionConfiguration& recording = made.recordSession->configuration();
    EXPECT_EQ(recording.vadConfiguration, VADKit::VADConfiguration::defaultConfiguration());
    EXPECT_EQ(recording.exportFormat, AudioRecordingKit::AudioExportFormat::wav);
    AudioRecordingKit::AudioRecordingConfiguration audio;
    audio.sampleRate = 16000.0;
    audio.channels = 1;
    audio.bitDepth = 16;
    audio.levelUpdateInterval = 0.1;
    audio.autoSwitchToDefaultOnDisconnect = false;
    audio.autoSwitchOnDeviceConnect = true;
    audio.autoSwitchOnDefaultChange = false;
    audio.pauseOnInterruption = true;
    audio.replaysPrerollLeadIn = true;
    audio.duckingConfiguration = AudioRecordingKit::AudioDuckingConfiguration(0.5f, false, 0.3);
    EXPECT_EQ(recording.audioConfiguration, audio);

    // The cloud session: the snapshot, the user's languages and privacy, its own logger.
    const CloudSTTSessionConfiguration& cloud = sttMaker->cloudConfigurations.at(0);
    EXPECT_EQ(cloud.userDictionaryContext, userDictionary);
    EXPECT_EQ(cloud.languageCodes, (QStringList{QStringLiteral("en"), QStringLiteral("fr")}));
    EXPECT_TRUE(cloud.privacyMode);
    EXPECT_EQ(cloud.loggerLabel, QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession"));
    EXPECT_EQ(cloud.finalTranscriptionTimeout, std::chrono::seconds(8));
    EXPECT_EQ(cloud.tokenFetchTimeout, std::chrono::seconds(5));
    EXPECT_EQ(offline->codes, std::vector<QStringList>{cloud.languageCodes});

    // The service and its fallback engine share the bundle, id, observability and tracker.
    const STTServiceMakingConfiguration& service = sttMaker->serviceConfigurations.at(0);
    EXPECT_EQ(made.sttSessionService, manager->sttSessionService());
    EXPECT_EQ(service.networkMonitor, networkMonitor);
    EXPECT_EQ(service.transportSendTimeout, std::chrono::seconds(5));
    EXPECT_EQ(service.userDictionaryContext, userDictionary);
    EXPECT_EQ(service.sessionId, id);
    EXPECT_EQ(service.strategyName, QStringLiteral("processedSTT"));
    EXPECT_EQ(service.observability, sttObservability);
    ASSERT_NE(service.terminalErrorTracker, nullptr);
    EXPECT_EQ(service.fallbackEngine.bundle.onlineSession, service.bundle.onlineSession);
    EXPECT_EQ(service.fallbackEngine.bundle.offlineSession, service.bundle.offlineSession);
    EXPECT_EQ(service.fallbackEngine.sessionId, id);
    EXPECT_EQ(service.fallbackEngine.observability, sttObservability);
    EXPECT_EQ(service.fallbackEngine.terminalErrorTracker, service.terminalErrorTracker);
    TranscriptFormatting::FormattingContext automatic;
    automatic.bundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    EXPECT_EQ(service.formattingContext, automatic);

    // The manager's attach hands the log to the cloud session made for it.
    const auto logger = std::make_shared<DictationSessionLogger>(
        id, std::make_shared<DictationSessionLogStorage>(root.path()), 20, std::chrono::seconds(2), 10000);
    run(made.attachOnlineSTTLogger(logger));
    EXPECT_EQ(*sttMaker->attachedLoggers, std::vector<std::shared_ptr<DictationSessionLogging>>{logger});
}

TEST_F(SessionFactoryTest, FormattingContextOverrideWinsAndNoTargetLeavesItBare)
{
    DictationSessionRequest chosen = request();
    TranscriptFormatting::FormattingContext email;
    email.kind = TranscriptFormatting::FormattingContext::Kind::email;
    email.referenceText = QStringLiteral("Dear team");
    chosen.formattingContextOverride = email;
    make(chosen);

    DictationSessionRequest bare = request();
    bare.targetAppBundleId.reset();
    make(bare);

    ASSERT_EQ(sttMaker->serviceConfigurations.size(), 2u);
    EXPECT_EQ(sttMaker->serviceConfigurations.at(0).formattingContext, email);
    EXPECT_EQ(sttMaker->serviceConfigurations.at(1).formattingContext, TranscriptFormatting::FormattingContext{});
}

// The token provider asks for the dictation's own user; another user or nobody is refused.
TEST_F(SessionFactoryTest, CloudTokensAreOnlyTheDictatingUsers)
{
    DictationSessionRequest anonymous = request();
    anonymous.userId.reset();
    make(request());
    make(anonymous);
    const auto& own = sttMaker->cloudConfigurations.at(0).tokenProvider;
    const auto& nobody = sttMaker->cloudConfigurations.at(1).tokenProvider;

    EXPECT_EQ(run(own({})), QStringLiteral("token:user-1"));
    users->userId = QStringLiteral("user-2");
    EXPECT_THROW(run(own({})), fdn::CancellationError);
    EXPECT_THROW(run(nobody({})), fdn::CancellationError);
    EXPECT_EQ(users->tokenRequests,
              (std::vector<std::optional<QString>>{QStringLiteral("user-1"), QStringLiteral("user-1"), std::nullopt}));
}

// The edit capture's before-paste hook of this session; none once the service is gone.
TEST_F(SessionFactoryTest, WillPasteHookComesFromEditCaptureForTheSession)
{
    make(request());
    const auto provider = managerConfiguration().onWillPasteFinalTextProvider;
    // Only this session is routed to the pipeline that has a hook.
    editCapture->routesBySession[sessionID.rawValue] = EditCaptureRouteSnapshot{EditCaptureRoute::v2, true, 60};
    EXPECT_TRUE(provider().has_value());
    editCapture->routesBySession[sessionID.rawValue] = EditCaptureRouteSnapshot{};
    EXPECT_FALSE(provider().has_value());
    editCapture->routesBySession[sessionID.rawValue] = EditCaptureRouteSnapshot{EditCaptureRoute::v2, true, 60};
    editCapture.reset();
    EXPECT_FALSE(provider().has_value());
}

TEST_F(SessionFactoryTest, TraceHoldsEveryStepInOrder)
{
    const auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("test"));
    DictationStartupTrace::setCurrent(trace);
    make(request());
    QStringList labels;
    for (const DictationStartupTrace::Entry& entry : trace->entries()) {
        if (entry.label.startsWith(QStringLiteral("factory.")))
            labels << entry.label + (entry.duration ? QStringLiteral(" span") : QString());
    }
    EXPECT_EQ(
        labels,
        (QStringList{QStringLiteral("factory.entry"), QStringLiteral("factory.vadReady"),
                     QStringLiteral("factory.storageReady"), QStringLiteral("factory.dictionarySnapshot span"),
                     QStringLiteral("factory.offlineSessionReady"), QStringLiteral("factory.sttServiceBuild span"),
                     QStringLiteral("factory.managerConstructed")}));
}

// No detector: the start fails as a detector failure, after the work still running has ended;
// nothing is built and the trace stops at the entry.
TEST_F(SessionFactoryTest, NoDetectorFailsAfterTheOtherWorkEnded)
{
    detector.reset();
    offline->gate.emplace();
    const auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("test"));
    DictationStartupTrace::setCurrent(trace);

    DictationSessionFactory made = factory();
    auto call = fdn::spawn(fdn::mainExecutor(),
                           [&made, r = request()]() mutable { return made.makeSession(std::move(r)); });
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(call.isFinished()) << "left before the on-device session's work ended";
    offline->gate->resolve(1);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(call.isFinished());

    try {
        run(valueOf(call));
        FAIL() << "no error";
    } catch (const DictationSessionError& error) {
        EXPECT_EQ(error.errorCase(), DictationSessionError::Case::recordingStartFailed);
        const std::optional<RecordSessionError> wrapped = DictationSessionError::wrapping(std::current_exception());
        ASSERT_TRUE(wrapped.has_value());
        EXPECT_EQ(wrapped->errorCase(), RecordSessionError::Case::vadInitializationFailed);
    }
    EXPECT_TRUE(managerMaker->configurations.empty());
    EXPECT_TRUE(sttMaker->cloudConfigurations.empty());
    QStringList labels;
    for (const DictationStartupTrace::Entry& entry : trace->entries())
        labels << entry.label;
    EXPECT_EQ(labels.filter(QStringLiteral("factory.")), QStringList{QStringLiteral("factory.entry")});
}

// A launch cancelled while the user's database opens gets a cancellation and no session.
TEST_F(SessionFactoryTest, StopWhileOpeningBuildsNothing)
{
    opening.gate->emplace();
    std::stop_source stop;
    DictationSessionFactory made = factory();
    auto call = fdn::spawn(fdn::mainExecutor(), [&made, r = request(), token = stop.get_token()]() mutable {
        return made.makeSession(std::move(r), token);
    });
    fdn::testing::runUntilIdle(clock);
    ASSERT_FALSE(call.isFinished());
    stop.request_stop();
    (*opening.gate)->resolve(1);
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(call.isFinished());
    EXPECT_THROW(run(valueOf(call)), fdn::CancellationError);
    EXPECT_TRUE(sttMaker->cloudConfigurations.empty());
    EXPECT_TRUE(managerMaker->configurations.empty());
}

// The owner's database cannot be opened (a full disk at the start): the session is made all the
// same, and a kept one's manager gets the opening's error and the owner, for whom its store holds
// the rows until the database opens.
TEST_F(SessionFactoryTest, ADatabaseThatWillNotOpenStillMakesTheSessionAndSaysWhyForAKeptOne)
{
    *opening.fails = true;
    for (const bool saveHistory : {true, false}) {
        DictationSessionRequest r = request();
        r.saveHistory = saveHistory;
        DictationSessionFactory made = factory();
        EXPECT_NE(run(made.makeSession(r)), nullptr) << "saveHistory " << saveHistory;
        ASSERT_FALSE(managerMaker->configurations.empty());
        const DictationSessionManagerConfiguration& configuration = managerMaker->configurations.back();
        EXPECT_EQ(configuration.database, nullptr);
        ASSERT_EQ(bool(configuration.databaseUnavailable), saveHistory) << "saveHistory " << saveHistory;
        if (saveHistory) {
            EXPECT_THROW(std::rethrow_exception(configuration.databaseUnavailable), DatabaseKit::DatabaseKitError);
            EXPECT_EQ(configuration.databaseOwner, r.userId.value_or(QString()));
        }
    }
    EXPECT_EQ(managerMaker->configurations.size(), 2u);
    // Each call asked the database anew.
    EXPECT_EQ(opening.users->size(), 2u);
}

// A user id that names no folder of its own never reaches the disk.
TEST_F(SessionFactoryTest, OwnerWithoutAFolderOfItsOwnIsRefused)
{
    DictationSessionRequest r = request();
    r.userId = QStringLiteral("..");
    DictationSessionFactory made = factory();
    EXPECT_THROW(run(made.makeSession(r)), DatabaseKit::DatabaseKitError);
    EXPECT_TRUE(managerMaker->configurations.empty());
}

QString modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

// The session log of a kept session: a private file in private folders of the user's own
// "DictationLogs", never written through a link planted in its place. A session that is not
// kept has none.
TEST_F(SessionFactoryTest, SessionLogIsPrivateAndFollowsNoLink)
{
    const auto manager = make(request());
    ASSERT_NE(manager->sessionLogger(), nullptr);
    run(manager->sessionLogger()->finalize());

    const QString base = DictationFolders::forUser(QStringLiteral("user-1")).logs;
    const QString file = QDir(base).filePath(DictationSessionLogStorage::logFileName(sessionID.rawValue));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Session logger initialized"));
    EXPECT_EQ(modeOf(file), QStringLiteral("600"));
    EXPECT_EQ(modeOf(QFileInfo(file).path()), QStringLiteral("700"));
    EXPECT_EQ(modeOf(QDir(base).filePath(QStringLiteral("sessions"))), QStringLiteral("700"));

    // Another session whose folder is a link to somewhere else.
    const SessionID other = SessionID::make();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(),
                            QDir(base).filePath(QStringLiteral("sessions/") + sessionFolderName(other.rawValue))));
    EXPECT_THROW(run(managerConfiguration().logStorage->appendLog(QByteArrayLiteral("line\n"), other.rawValue)),
                 DictationSessionLogError);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    DictationSessionRequest unkept = request();
    unkept.sessionID = other;
    unkept.skipPersistence = true;
    EXPECT_EQ(make(unkept)->sessionLogger(), nullptr);
}

// The manager the test maker returns drives the factory's real recording session, which starts
// the given recorder with the factory's audio configuration.
TEST_F(SessionFactoryTest, ManagersRecordingSessionStartsTheGivenRecorder)
{
    const auto manager = make(request());
    run(manager->startRecording(true));
    ASSERT_EQ(recorder->starts.size(), 1u);
    EXPECT_EQ(recorder->starts.at(0), managerConfiguration().recordSession->configuration().audioConfiguration);
    run(manager->cancelSession());
}

struct CleanupCase
{
    const char* name;
    std::function<std::exception_ptr()> error;
    const char* reason;
    const char* type;
    const char* domain;
    qint64 code;

    friend void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }
};

class CleanupFailures : public SessionFactoryTest, public ::testing::WithParamInterface<CleanupCase>
{
};

TEST_P(CleanupFailures, RecordOneClassifiedEvent)
{
    const CleanupCase& c = GetParam();
    make(request());
    managerConfiguration().reportCleanupFailure(QStringLiteral("session_audio"), c.error());

    ASSERT_EQ(telemetry->events.size(), 1u);
    const TelemetryEvent& event = telemetry->events.at(0);
    EXPECT_EQ(event.name().rawValue, QStringLiteral("dictation.session_purge.failed"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::error);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::dictation);
    EXPECT_EQ(event.sessionId(), sessionID.rawValue);
    const TelemetryAttributes expected{
        {TelemetryAttributeKey("error.type"), TelemetryValue(QString::fromUtf8(c.type))},
        {TelemetryAttributeKey("error.domain"), TelemetryValue(QString::fromUtf8(c.domain))},
        {TelemetryAttributeKey("error.code"), TelemetryValue(c.code)},
        {TelemetryAttributeKey("cleanup.artifact"), TelemetryValue(QStringLiteral("session_audio"))},
        {TelemetryAttributeKey("cleanup.reason"), TelemetryValue(QString::fromUtf8(c.reason))},
    };
    EXPECT_EQ(event.attributes(), expected);
}

using Kind = DictationFileError::Kind;

std::exception_ptr audioError(Kind kind)
{
    return std::make_exception_ptr(DictationAudioFileError(kind, QStringLiteral("/a")));
}

std::exception_ptr logError(Kind kind)
{
    return std::make_exception_ptr(DictationSessionLogError(kind, QStringLiteral("/l")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CleanupFailures,
    ::testing::Values(
        CleanupCase{"audioDirectory", [] { return audioError(Kind::directoryCreationFailed); },
                    "directory_creation_failed", "vorela::DictationAudioFileError", "vorela.DictationAudioFileError",
                    0},
        CleanupCase{"logDiskFull", [] { return logError(Kind::diskFull); }, "disk_full",
                    "vorela::DictationSessionLogError", "vorela.DictationSessionLogError", 1},
        CleanupCase{"audioPermission", [] { return audioError(Kind::permissionDenied); }, "permission_denied",
                    "vorela::DictationAudioFileError", "vorela.DictationAudioFileError", 2},
        CleanupCase{"logWrite", [] { return logError(Kind::writeFailed); }, "write_failed",
                    "vorela::DictationSessionLogError", "vorela.DictationSessionLogError", 3},
        CleanupCase{"audioRead", [] { return audioError(Kind::readFailed); }, "read_failed",
                    "vorela::DictationAudioFileError", "vorela.DictationAudioFileError", 4},
        CleanupCase{"logMissing", [] { return logError(Kind::fileNotFound); }, "file_not_found",
                    "vorela::DictationSessionLogError", "vorela.DictationSessionLogError", 5},
        CleanupCase{"storeSessionNotFound",
                    [] { return std::make_exception_ptr(DictationStorageError::sessionNotFound(QUuid::createUuid())); },
                    "session_not_found", "vorela::DictationStorageError", "vorela.DictationStorageError", 0},
        CleanupCase{"storeDatabase",
                    [] {
    return std::make_exception_ptr(
        DictationStorageError::databaseError(std::make_exception_ptr(std::runtime_error("locked"))));
                    },
                    "database_error", "vorela::DictationStorageError", "vorela.DictationStorageError", 1},
        CleanupCase{"recordingError", [] { return std::make_exception_ptr(RecordSessionError::noDevicesAvailable()); },
                    "unclassified", "vorela::RecordSessionError", "vorela.RecordSessionError", 7},
        CleanupCase{"other", [] { return std::make_exception_ptr(std::runtime_error("x")); }, "unclassified",
                    "std::runtime_error", "std.runtime_error", 1}),
    [](const ::testing::TestParamInfo<CleanupCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
