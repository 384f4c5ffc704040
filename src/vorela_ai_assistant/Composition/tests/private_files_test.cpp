// Every store the application keeps for the user, made in a fresh XDG tree under a permissive
// umask: each folder it makes is 0700 and each file 0600, and a folder of ours found wider is
// narrowed. Other accounts on the machine read nothing of the user's.

#include "Composition/private_data_folders.h"
#include "Database/Cleanup/dictation_file_storages.h"
#include "Database/app_database_schema.h"
#include "Database/tts_session.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "ProblemReports/local_diagnostics_store.h"
#include "Shortcuts/shortcut_log_file_writer.h"

#include "DatabaseKit/sqlite_database_manager.h"
#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_file_writer.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "OnlineServices/ProductAnalytics/segment_analytics.h"
#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/SystemLog/fake_system_log.h"
#include "VMS/store_files.h"

#include "Foundation/bundle.h"
#include "Foundation/fake_clock.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace vorela {
namespace {

QString appFolder(const QString& base)
{
    return base + QLatin1Char('/') + fdn::Bundle::identifier();
}

QString appData()
{
    return appFolder(fdn::paths::applicationSupportDirectory());
}

struct StoreCase
{
    const char* name;
    // The store's folders, as an earlier version left them.
    std::function<QStringList()> folders;
    // Makes the store's folders and files; what it returns stays alive while they are checked.
    std::function<std::shared_ptr<void>()> make;
};

const std::vector<StoreCase>& stores()
{
    static const std::vector<StoreCase> cases{
        {"user defaults", [] { return QStringList{appFolder(fdn::paths::configDirectory())}; },
         [] {
        fdn::UserDefaults::suite(QStringLiteral("private-files-test"))
            ->set(QStringLiteral("key"), QUuid::createUuid().toString());
        return nullptr;
         }},
        {"the user's database, open with its journal",
         [] { return QStringList{appData() + QStringLiteral("/storage/user-1")}; },
         [] {
        auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        fdn::testing::runTask(manager->openDatabase(appDatabaseConfiguration(QStringLiteral("user-1"))));
        auto store = fdn::testing::runTask(manager->store<TTSSession>());
        fdn::testing::runTask(store->insert(TTSSession{QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                       QStringLiteral("read aloud"), std::nullopt, std::nullopt}));
        // Open, so that its -wal and -shm files are checked too.
        return std::shared_ptr<void>(manager);
         }},
        {"diagnostics database", [] { return QStringList{appData()}; },
         [] {
        LocalDiagnosticsStore store(fdn::mainExecutor(), LocalDiagnosticsStore::defaultDirectoryURL());
        TelemetryRecord record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("private_files_test");
        record.timestamp = QDateTime::currentDateTimeUtc();
        fdn::testing::runTask(store.appendBatch(TelemetryRoute::localDiagnostic, {record}));
        return nullptr;
         }},
        {"log files and an export", [] { return QStringList{appData() + QStringLiteral("/Logs")}; },
         [] {
        const QString logs = LoggingSupport::makeLogsDirectoryURL();
        LoggingSupport::LogFileWriter writer(LoggingSupport::LogFileWriter::Configuration(
                                                 logs, 1 << 20, 5, 250, 1 << 16, fdn::Bundle::identifier(), 1 << 20),
                                             std::make_shared<SystemLog::FakeSystemLog>());
        writer.write(LoggingSupport::JSONLogRecord(1700000000.5, fdn::LogLevel::error, QStringLiteral("test"),
                                                   QStringLiteral("a line"), {}, 1, 2, 1),
                     true);
        writer.flush();
        LoggingSupport::JSONLogReader(logs, 5).exportRecordsNow(
            0, 2e9, fdn::paths::cachesDirectory() + QStringLiteral("/export/logs.jsonl"), {});
        return nullptr;
         }},
        {"voice catalogue cache",
         [] { return QStringList{fdn::paths::applicationSupportDirectory() + QStringLiteral("/Vorela/VMSStore")}; },
         [] {
        vms::VMSStoreFiles(QString(), QString(), QStringLiteral("test-"), nullptr)
            .saveToDisk({}, vms::VMSScope::recommended());
        return nullptr;
         }},
        {"product analytics queue", [] { return QStringList{appData() + QStringLiteral("/ProductAnalytics")}; },
         [] {
        fdn::FakeClock clock;
        Platform::SegmentConfiguration configuration;
        configuration.writeKey = QStringLiteral("key");
        configuration.apiHost = QStringLiteral("http://127.0.0.1:9");
        configuration.cdnHost = configuration.apiHost;
        configuration.flushAt = 1000;
        configuration.storageDirectory = fdn::paths::appDataDirectory() + QStringLiteral("/ProductAnalytics");
        auto analytics = Platform::SegmentAnalytics::create(configuration, fdn::mainExecutor(), clock);
        analytics->track(QStringLiteral("Private Files Test"), QJsonObject{});
        fdn::testing::runUntilIdle();
        analytics.reset();
        fdn::testing::runUntilIdle();
        return nullptr;
         }},
        {"a dictation's audio, its chunks and its whole recording",
         [] { return QStringList{appData() + QStringLiteral("/storage/user-1/DictationAudio")}; },
         [] {
        DictationAudioFileStorage audio(DictationFolders::forUser(QStringLiteral("user-1")).audio);
        const QByteArray pcm(3200, '\1');
        EXPECT_FALSE(fdn::testing::runTask(audio.saveChunk(QUuid::createUuid(), 0, pcm, 16000, 1)).isEmpty());
        EXPECT_FALSE(fdn::testing::runTask(audio.saveRecordingAudio(QUuid::createUuid(), pcm)).isEmpty());
        return nullptr;
         }},
        {"the ducked streams' journal", [] { return QStringList{appData() + QStringLiteral("/AudioDucking")}; },
         [] {
        Platform::DuckedStream stream;
        stream.sinkInput = 7;
        stream.application = QStringLiteral("Music");
        stream.originalVolume = {65536, 65536};
        stream.duckedVolume = {19660, 19660};
        EXPECT_TRUE(
            Platform::writeDuckJournal(Platform::duckJournalPath(Platform::duckJournalFolder(), 4242), {stream}));
        return nullptr;
         }},
        {"the edit capture outbox, open with its journal",
         [] { return QStringList{appData() + QStringLiteral("/CaptureV2")}; },
         [] {
        auto poster = std::make_shared<testing::ScriptedPoster>();
        poster->answerByDefault(CapturePostOutcome::keepQueued());
        auto outbox = std::make_shared<CaptureRowOutbox>(CaptureRowOutbox::defaultDatabasePath(), poster, 500,
                                                         std::make_shared<testing::NoObservability>());
        EXPECT_TRUE(fdn::testing::runTask(
            outbox->appendDurablyOffCriticalPath(testing::captureRow(QStringLiteral("cap-1")), QStringLiteral("uid"))));
        return std::shared_ptr<void>(outbox);
         }},
        {"shortcut logs", [] { return QStringList{appData() + QStringLiteral("/ShortcutLogs")}; },
         [] {
        auto writer = ShortcutLogFileWriter::makeDefault();
        writer->log(ShortcutsKit::ShortcutLogCategory::lifecycle, QStringLiteral("a line"), {});
        writer->flush();
        return std::shared_ptr<void>(writer);
         }},
        };
    return cases;
}

class PrivateFilesTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override
    {
        m_root.reset();
        ::umask(m_umask);
        fdn::UserDefaults::resetForTesting();
    }

    // The base folders exist as the desktop made them; the store's own were made by an earlier
    // version with the umask's 0755.
    static void makeWideFolders(const QStringList& folders)
    {
        for (const QString& base : {fdn::paths::applicationSupportDirectory(), fdn::paths::cachesDirectory(),
                                    fdn::paths::configDirectory()}) {
            ASSERT_TRUE(QDir().mkpath(base));
            ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0700), 0);
        }
        for (const QString& folder : folders)
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Every folder and file below the tree's root, with any mode other than the private one.
    QStringList widerThanPrivate() const
    {
        QStringList found;
        int files = 0;
        QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info
            {
            };
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                continue;
            const mode_t mode = info.st_mode & 07777;
            const bool isFolder = S_ISDIR(info.st_mode);
            files += isFolder ? 0 : 1;
            if (mode != (isFolder ? 0700u : 0600u))
                found << QStringLiteral("%1 %2").arg(QString::number(mode, 8), path.mid(m_dir->path().size()));
        }
        if (files == 0)
            found << QStringLiteral("no file at all");
        return found;
    }

    std::optional<QTemporaryDir> m_dir;
    std::optional<fdn::paths::ScopedRootOverride> m_root;
    mode_t m_umask = 0;
};

TEST_P(PrivateFilesTest, EveryFolderIs0700AndEveryFile0600FromTheStart)
{
    const bool foundWide = GetParam();
    for (const StoreCase& store : stores()) {
        SCOPED_TRACE(store.name);
        m_root.reset();
        m_dir.emplace();
        m_root.emplace(m_dir->path());
        if (foundWide)
            makeWideFolders(store.folders());
        std::shared_ptr<void> alive = store.make();
        EXPECT_EQ(widerThanPrivate().join(QLatin1Char('\n')).toStdString(), "");
        alive.reset();
        fdn::testing::runUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, PrivateFilesTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "FoundWide" : "MadeNew"; });

// The process's umask and the session's one its first restriction keeps: each test starts as a
// fresh process would and leaves them as it found them.
class PrivateDataFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_umask = ::umask(022);
        ::umask(m_umask);
        fdn::files::resetSessionUmaskForTesting();
    }
    void TearDown() override
    {
        ::umask(m_umask);
        fdn::files::resetSessionUmaskForTesting();
    }

private:
    mode_t m_umask = 0;
};

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What an earlier version, or a library under a wide umask, left in our folders: a folder 0755
// with a 0644 file, one level down too, and a link to a file of someone else's choosing.
TEST_F(PrivateDataFoldersTest, StartUpNarrowsEveryFolderOfOursAndAllItHoldsButNoLinkTarget)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const fdn::paths::ScopedRootOverride root(dir.path());
    const QString outside = elsewhere.filePath(QStringLiteral("shared.txt"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    // Qt's shared shader cache, as another run left it.
    const QString sharedShaders = fdn::paths::cachesDirectory()
        + QStringLiteral("/qtshadercache-x86_64-little_endian-lp64");
    ASSERT_TRUE(QDir().mkpath(sharedShaders));
    const QStringList folders = privateDataFolders();
    ASSERT_TRUE(folders.contains(sharedShaders));
    QStringList made;
    for (const QString& folder : folders) {
        const QString inner = folder + QStringLiteral("/qtshadercache-x86_64-little_endian-lp64");
        ASSERT_TRUE(QDir().mkpath(inner));
        for (const QString& path : {folder, inner}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
            QFile file(path + QStringLiteral("/entry.db"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
            made << path << file.fileName();
        }
        ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link")));
    }

    narrowPrivateDataFolders();

    for (const QString& path : made) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(modeOf(path), QFileInfo(path).isDir() ? 0700u : 0600u);
    }
    EXPECT_EQ(modeOf(outside), 0644u);
}

// Under a session umask of 000, what Qt and ONNX Runtime make in their caches on our behalf is
// the user's alone from its first byte; a file the user exports still gets the session's mode.
TEST_F(PrivateDataFoldersTest, ARestrictedUmaskMakesEveryNewFolderAndFilePrivate)
{
    QTemporaryDir dir;
    ::umask(0);
    fdn::files::restrictProcessUmask();
    const QString folder = dir.filePath(QStringLiteral("cache/Microsoft/DeveloperTools/.onnxruntime"));
    const bool madeFolder = QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/onnxruntime.db"));
    const bool madeFile = file.open(QIODevice::WriteOnly);
    file.close();
    const mode_t session = fdn::files::sessionUmask();

    ASSERT_TRUE(madeFolder && madeFile);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("cache"))), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("cache/Microsoft"))), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file.fileName()), 0600u);
    EXPECT_EQ(session, 0u);
}

// The user's own programs that we start (a browser, a settings panel) keep the session's umask;
// what we create meanwhile, and after, stays private.
TEST_F(PrivateDataFoldersTest, AProgramOfTheUsersStartsWithTheSessionsUmask)
{
    ::umask(022);
    fdn::files::restrictProcessUmask();
    const auto childUmask = [] {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask")});
        shell.waitForFinished(5000);
        return QString::fromLatin1(shell.readAllStandardOutput()).trimmed();
    };
    QString inside;
    {
        const fdn::files::SessionUmaskScope scope;
        inside = childUmask();
    }
    const QString after = childUmask();

    EXPECT_EQ(inside, QStringLiteral("0022"));
    EXPECT_EQ(after, QStringLiteral("0077"));
}

} // namespace
} // namespace vorela
