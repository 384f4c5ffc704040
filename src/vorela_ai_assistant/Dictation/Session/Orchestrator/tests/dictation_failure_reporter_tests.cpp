// Failure reports of a dictation: the category of its error, and what the reporter gathers from
// disk (the session log once the logger has written it, the chunk audio in name order) for the
// failure-report service, under a private data folder.

#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/record_session.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Dictation/Making/testing/session_factory_doubles.h"
#include "Platform/ProcessInfo/fake_process_info_source.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

std::exception_ptr errorWithText(const char* text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

struct CategoryCase
{
    const char* label;
    std::exception_ptr error;
    const char* category;
};

TEST(DictationFailureCategory, TheFirstMatchingTestDecides)
{
    const auto noDevices = RecordSessionError::noDevicesAvailable();
    const std::vector<CategoryCase> cases{
        {"no microphone", std::make_exception_ptr(noDevices), "no_input_devices"},
        {"no microphone at start",
         std::make_exception_ptr(DictationSessionError::recordingStartFailed(std::make_exception_ptr(noDevices))),
         "no_input_devices"},
        // A stop failure is judged by its text alone, which names a device.
        {"no microphone at stop",
         std::make_exception_ptr(DictationSessionError::recordingStopFailed(std::make_exception_ptr(noDevices))),
         "device_unavailable"},
        {"not determined before permission", errorWithText("Microphone permission not determined"), "no_permission"},
        {"not authorized", errorWithText("Capture is Not Authorized"), "no_permission"},
        {"denied", errorWithText("Access DENIED by the sound server"), "permission_denied"},
        {"device before network", errorWithText("device lost on network reconnect"), "device_unavailable"},
        {"audio unit", errorWithText("Audio Unit failed to start"), "device_unavailable"},
        {"url", errorWithText("bad URL for the voice service"), "network"},
        {"timeout before speech", errorWithText("speech service timeout"), "stt_timeout"},
        {"transcription", errorWithText("Transcription failed"), "stt_unavailable"},
        {"vad", errorWithText("VAD model missing"), "vad_failure"},
        {"nothing known", errorWithText("something else"), "unknown"},
        {"not an exception", std::make_exception_ptr(42), "unknown"},
    };
    for (const CategoryCase& c : cases)
        EXPECT_EQ(DictationFailureReporter::categoryOf(c.error), QLatin1String(c.category)) << c.label;
}

// Writes the session's log only when finalized, as the real logger drains its queue then.
class LogWrittenOnFinalize final : public DictationSessionLogging
{
public:
    LogWrittenOnFinalize(QString logsFolder, QUuid sessionId) : m_storage(std::move(logsFolder)), m_sessionId(sessionId)
    {
    }
    void log(SessionLogCategory, const QString&, const SessionLogMetadata&) override {}
    QCoro::Task<void> finalize() override
    {
        ++finalized;
        co_await m_storage.appendLog(QByteArrayLiteral("line one\nline two\n"), m_sessionId);
    }
    int finalized = 0;

private:
    DictationSessionLogStorage m_storage;
    QUuid m_sessionId;
};

struct ReporterFixture : ::testing::Test
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot{root.path()};
    std::shared_ptr<RecordingFailureReportService> service = std::make_shared<RecordingFailureReportService>();
    std::shared_ptr<factory_testing::SignedInUserObserver> user =
        std::make_shared<factory_testing::SignedInUserObserver>();
    Platform::FakeProcessInfoSource processInfo;
    AppBundleInfo bundle{QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.1")},
                                     {QStringLiteral("CFBundleVersion"), 871}},
                         QStringLiteral("com.vorela.ai-assistant")};
    DictationFailureReporter reporter{service, user, &processInfo, bundle};

    const RecordingFailureReportService::Report& awaitReport()
    {
        fdn::testing::detail::pumpUntil([this] { return !service->reports.empty(); }, {});
        return service->reports.front();
    }
    QString audioFolder(const QString& userId, const QUuid& id) const
    {
        return QDir(DictationFolders::forUser(userId).audio)
            .filePath(QStringLiteral("sessions/") + sessionFolderName(id));
    }
};

TEST_F(ReporterFixture, WithNeitherSessionNorManagerTheReportHasAFreshIdAndNothingFromDisk)
{
    processInfo.osVersion = {6, 1, 12};
    reporter.report(std::nullopt, errorWithText("boom"), nullptr, std::nullopt, std::nullopt,
                    QStringLiteral("Vorela Cloud"));
    EXPECT_TRUE(service->reports.empty()) << "the report runs after the caller's turn";

    const auto& report = awaitReport();
    EXPECT_FALSE(report.sessionId.isNull());
    EXPECT_EQ(report.userId, QStringLiteral("anonymous"));
    EXPECT_FALSE(report.sessionLogData);
    EXPECT_TRUE(report.audioChunkPaths.isEmpty());
    DictationFailureReport::ReportMetadata expected;
    expected.macOSVersion = QStringLiteral("6.1.12");
    expected.appVersion = QStringLiteral("2.3.1");
    // Not a text.
    expected.buildNumber = QStringLiteral("?");
    expected.engine = QStringLiteral("Vorela Cloud");
    expected.sessionMode = QStringLiteral("processed");
    EXPECT_EQ(report.metadata, expected);
}

TEST_F(ReporterFixture, ALaunchFailureSendsTheChunkFilesOfItsSessionInNameOrder)
{
    user->userId = QStringLiteral("user-7");
    const QUuid id = QUuid::createUuid();
    const QString folder = audioFolder(*user->userId, id);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"chunk_002.wav", "chunk_001.wav", "chunk_000.wav", "notes.txt"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    reporter.report(id, errorWithText("boom"), nullptr, QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit"),
                    QStringLiteral("Vorela On Device"));

    const auto& report = awaitReport();
    EXPECT_EQ(report.sessionId, id);
    EXPECT_EQ(report.userId, QStringLiteral("user-7"));
    const QStringList expected{QDir(folder).filePath(QStringLiteral("chunk_000.wav")),
                               QDir(folder).filePath(QStringLiteral("chunk_001.wav")),
                               QDir(folder).filePath(QStringLiteral("chunk_002.wav"))};
    EXPECT_EQ(report.audioChunkPaths, expected);
    EXPECT_EQ(report.metadata.chunkCount, 3);
    EXPECT_EQ(report.metadata.targetApp, QStringLiteral("gedit"));
    EXPECT_EQ(report.metadata.targetBundleId, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(report.metadata.engine, QStringLiteral("Vorela On Device"));
    EXPECT_FALSE(report.metadata.sessionDuration);
}

TEST_F(ReporterFixture, ACommitFailureCarriesTheSessionLogWrittenByTheLoggersFinish)
{
    user->userId = QStringLiteral("user-8");
    auto recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
    auto recordSession = RecordSession::create(recorder, std::make_shared<record_testing::ScriptedDetector>(), {});
    const auto manager = FakeSessionManager::create(recordSession);
    auto logger = std::make_shared<LogWrittenOnFinalize>(DictationFolders::forUser(*user->userId).logs,
                                                         manager->sessionId());
    manager->setSessionLogger(logger);

    reporter.report(std::nullopt, errorWithText("commit failed"), manager, std::nullopt, std::nullopt,
                    QStringLiteral("Vorela Cloud"));

    const auto& report = awaitReport();
    EXPECT_EQ(logger->finalized, 1);
    EXPECT_EQ(report.sessionId, manager->sessionId());
    EXPECT_EQ(report.sessionLogData, QByteArrayLiteral("line one\nline two\n"));
    EXPECT_EQ(report.metadata.sessionDuration, std::optional<double>(0.0));
    EXPECT_EQ(report.metadata.chunkCount, 0);
}

TEST_F(ReporterFixture, EachCallFilesItsOwnReport)
{
    const QUuid id = QUuid::createUuid();
    reporter.report(id, errorWithText("one"), nullptr, std::nullopt, std::nullopt, QString());
    reporter.report(id, errorWithText("two"), nullptr, std::nullopt, std::nullopt, QString());
    fdn::testing::detail::pumpUntil([this] { return service->reports.size() == 2; }, {});
    EXPECT_EQ(service->reports[0].sessionId, id);
    EXPECT_EQ(service->reports[1].sessionId, id);
}

} // namespace
} // namespace vorela
