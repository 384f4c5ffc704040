// The session factory with the real manager maker: a dictation recorded from a fed recorder over
// the speech-to-text service double ends with its text inserted, and a kept session leaves its
// row in the user's SQLite file with every chunk, the recording and the session log on disk.
#include "Dictation/Making/dictation_session_factory.h"
#include "Dictation/Making/dictation_session_manager_maker.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Dictation/Making/testing/session_factory_doubles.h"

#include "Database/DictationSessions/dictation_session_storage.h"
#include "Dictation/Recognition/DictionarySnapshot/testing/fake_dictionary_snapshot_provider.h"
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"
#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Network/offline_only_network_monitor.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Platform/Clipboard/session_clipboard.h"

#include "Foundation/paths.h"
#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using factory_testing::RecordingOfflineProvider;
using factory_testing::SignedInUserObserver;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task), {.realTime = std::chrono::seconds(20)});
}

// The cloud sessions are the contract's fakes; the service is the one prepared by the test.
class PreparedSTTServiceMaker final : public STTSessionServiceMaking
{
public:
    std::shared_ptr<FakeSTTSessionService> service = std::make_shared<FakeSTTSessionService>();

    CloudSTTSession makeCloudSession(CloudSTTSessionConfiguration) override
    {
        return CloudSTTSession{std::make_shared<FakeSTTSession>(), {}};
    }
    std::shared_ptr<STTSessionServicing> makeService(STTServiceMakingConfiguration) override { return service; }
};

struct Inserted
{
    QString text;
    bool useStandardWriter = false;
};

struct KeepCase
{
    const char* name;
    bool saveHistory;

    friend void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }
};

// The system's composition, made on first use for the rest of the program as the application's is.
AccessibilityKit::AccessibilityKitComposition& systemComposition()
{
    static AccessibilityKit::AccessibilityKitComposition* const composition = [] {
        AccessibilityKit::AXProcessAccess* const access = AccessibilityKit::AXProcessAccess::makeSystem().release();
        return AccessibilityKit::AccessibilityKitComposition::makeSystem(
                   *access, Platform::Clipboard::makeSessionClipboard(&fdn::ShutdownSequence::process()))
            .release();
    }();
    return *composition;
}

class ManagerMakerTest : public ::testing::TestWithParam<KeepCase>
{
protected:
    // The session runs on the system clock: runs on this one only drain posted work.
    fdn::FakeClock clock;
    // Without an adapter, the fixture's insertion; with one, the manager's standard insertion
    // reported by it.
    DictationSessionFactory factory(std::shared_ptr<DictationTextInsertionAdapting> adapter = {})
    {
        DictationSessionFactoryServices services;
        services.authIntegration = users;
        services.databaseAccessor = accessor;
        services.networkMonitor = std::make_shared<speech::OfflineOnlyNetworkMonitor>();
        services.dictationSTTObservability = std::make_shared<DictationSTTObservability>();
        services.appObservability = std::make_shared<DefaultAppObservability>(
            std::make_shared<testing::RecordingTelemetry>());
        services.dictationEditCaptureService = std::make_shared<FakeEditCaptureService>();
        services.detectorProvider =
            [detector = detector](
                VADKit::VADConfiguration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
            std::shared_ptr<VADKit::VoiceActivityDetector> answer = detector;
            co_return answer;
        };
        services.offlineSessionProvider = std::make_shared<RecordingOfflineProvider>();
        services.dictionarySnapshotProvider = std::make_shared<FakeDictionarySnapshotProvider>();
        services.sttServiceMaker = sttMaker;
        if (adapter)
            services.managerMaker = std::make_shared<DictationSessionManagerMaker>(accessibilityInsertion(
                []() -> AccessibilityKit::DictationAXServices& { return systemComposition().dictationServices(); },
                adapter));
        else
            services.managerMaker = std::make_shared<DictationSessionManagerMaker>(
                [this](QString text, bool useStandardWriter, InsertionPlace,
                       std::optional<CaptureBoundaryPreparer>) -> QCoro::Task<InsertionReport> {
                    insertions.push_back({text, useStandardWriter});
                    InsertionReport report;
                    report.success = true;
                    co_return report;
                });
        return DictationSessionFactory(std::move(services));
    }

    DictationSessionRequest request(bool saveHistory) const
    {
        DictationSessionRequest r;
        r.sessionID = sessionID;
        r.engine = DictationFlow::DictationEngine::vorelaCloud;
        r.isOnline = false;
        r.saveHistory = saveHistory;
        r.userId = userId;
        r.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
        r.targetAppName = QStringLiteral("Text Editor");
        r.languageCodes = {QStringLiteral("en")};
        r.recorder = recorder;
        return r;
    }

    // Speech for a second, then a confirmed silence: a segment is cut each 1.5 s of audio.
    void speakInSentences()
    {
        detector->answer = [call = std::make_shared<int>(0)](const std::vector<float>&) {
            VADKit::VADProcessResult result;
            const int position = (*call)++ % 15;
            result.state = position < 10 ? VADKit::VADState::speech : VADKit::VADState::silence;
            result.shouldFlush = position == 10;
            return result;
        };
    }

    void feed(int count)
    {
        for (int i = 0; i < count; ++i) {
            recorder->deliver(record_testing::chunkAt(i));
            fdn::testing::runUntilIdle(clock);
        }
    }

    std::optional<DictationSession> storedRow()
    {
        const DatabaseAccessor::DatabasePtr database = run(accessor->database(userId));
        DatabaseDictationSessionStorage rows(database, std::make_shared<NoOpDictationAudioFileStorage>());
        return run(rows.loadSession(sessionID.rawValue));
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    const QString userId = QStringLiteral("user-1");
    SessionID sessionID = SessionID::make();
    std::shared_ptr<SignedInUserObserver> users = [this] {
        auto observer = std::make_shared<SignedInUserObserver>();
        observer->userId = userId;
        return observer;
    }();
    // The process's own opener: the user's SQLite file under the temporary root.
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>());
    std::shared_ptr<record_testing::ScriptedDetector> detector = std::make_shared<record_testing::ScriptedDetector>();
    std::shared_ptr<PreparedSTTServiceMaker> sttMaker = std::make_shared<PreparedSTTServiceMaker>();
    std::shared_ptr<record_testing::FeedingAudioRecorder> recorder =
        std::make_shared<record_testing::FeedingAudioRecorder>();
    std::vector<Inserted> insertions;
};

class ManagerMakerAdapterTest : public ManagerMakerTest
{
};

TEST_P(ManagerMakerTest, TheMadeManagerRecordsStopsInsertsAndStoresWhatTheSessionKeeps)
{
    const KeepCase& c = GetParam();
    sttMaker->service->finalText = QStringLiteral("the whole dictation");
    sttMaker->service->chunkText = QStringLiteral("some words");
    sttMaker->service->sourceName = QStringLiteral("Fake STT");
    speakInSentences();

    DictationSessionFactory made = factory();
    const std::shared_ptr<DictationSessionManaging> manager = run(made.makeSession(request(c.saveHistory)));
    ASSERT_NE(std::dynamic_pointer_cast<ProcessedSTTSessionManager>(manager), nullptr);
    EXPECT_EQ(manager->persistsSession(), c.saveHistory);

    run(manager->startRecording(false));
    feed(40);
    const StopRecordingResult result = run(manager->stopRecording());
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(result.transcriptionText, QStringLiteral("the whole dictation"));
    EXPECT_TRUE(result.didInsertText);
    ASSERT_EQ(insertions.size(), 1u);
    EXPECT_EQ(insertions[0].text, QStringLiteral("the whole dictation"));
    EXPECT_GE(sttMaker->service->calls(FakeSTTSessionService::Operation::processChunk), 1);

    const DictationFolders folders = DictationFolders::forUser(userId);
    const QString chunkFolder = folders.audio + QStringLiteral("/sessions/") + sessionFolderName(sessionID.rawValue);
    const std::optional<DictationSession> row = storedRow();
    if (!c.saveHistory) {
        EXPECT_FALSE(row.has_value());
        EXPECT_FALSE(QFileInfo::exists(chunkFolder));
        EXPECT_FALSE(QFileInfo::exists(DictationSessionLogStorage::logFileURL(sessionID.rawValue, userId)));
        return;
    }
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, DictationSession::Status::succeeded);
    EXPECT_EQ(row->transcriptionText, QStringLiteral("the whole dictation"));
    EXPECT_EQ(row->usedSTTEngine, QStringLiteral("Fake STT"));
    EXPECT_EQ(row->targetAppName, QStringLiteral("Text Editor"));
    // 4 s of audio cut every 1.5 s: two segments while recording, the rest at the stop. The
    // session's folder goes once the row holds the text and the whole recording: the audio is kept
    // once, and the chunks name no file.
    ASSERT_GE(row->chunks.size(), 2);
    for (const DictationSession::Chunk& chunk : row->chunks)
        EXPECT_TRUE(chunk.audioFilePath.isEmpty()) << chunk.audioFilePath.toStdString();
    EXPECT_FALSE(QFileInfo::exists(chunkFolder));
    ASSERT_TRUE(row->audioFilePath.has_value());
    EXPECT_GT(QFileInfo(*row->audioFilePath).size(), 44);
    if (const auto logger = manager->sessionLogger())
        run(logger->finalize());
    EXPECT_TRUE(QFileInfo::exists(DictationSessionLogStorage::logFileURL(sessionID.rawValue, userId)));
}

TEST_F(ManagerMakerAdapterTest, TheStandardInsertionAnswersTheAdaptersReportOfTheWritersReceipt)
{
    // No desktop for this process: the standard writer must not paste into, or take the clipboard
    // of, a desktop other tests are using. Its refused write still reaches the adapter.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        qunsetenv(name);
    sttMaker->service->finalText = QStringLiteral("the whole dictation");
    sttMaker->service->chunkText = QStringLiteral("some words");
    speakInSentences();
    const auto adapter = std::make_shared<FakeTextInsertionAdapter>();
    adapter->report.targetBundleId = QStringLiteral("org.gnome.TextEditor");

    DictationSessionFactory made = factory(adapter);
    const std::shared_ptr<DictationSessionManaging> manager = run(made.makeSession(request(false)));
    run(manager->startRecording(false));
    feed(40);
    const StopRecordingResult result = run(manager->stopRecording());
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(insertions.empty()) << "the fixture's insertion is not used";
    ASSERT_EQ(adapter->insertedTexts.size(), 1u);
    EXPECT_EQ(adapter->insertedTexts[0], QStringLiteral("the whole dictation"));
    ASSERT_TRUE(result.insertionReport.has_value());
    EXPECT_EQ(result.insertionReport->outcome, InsertionOutcome::verified);
    EXPECT_EQ(result.insertionReport->targetBundleId, QStringLiteral("org.gnome.TextEditor"));
}

INSTANTIATE_TEST_SUITE_P(KeptOrNot, ManagerMakerTest,
                         ::testing::Values(KeepCase{"kept", true}, KeepCase{"notKept", false}),
                         [](const ::testing::TestParamInfo<KeepCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela
