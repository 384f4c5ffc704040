#include "Database/Cleanup/dictation_session_file_remover.h"

#include "Database/Cleanup/tests/cleanup_test_support.h"
#include "Settings/user_defaults_store.h"
#include "DatabaseKit/database_configuration.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace vorela {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::writeFile;

struct Calls
{
    std::vector<QString> made;
    QSet<QString> failing;

    void record(const QString& call)
    {
        made.push_back(call);
        if (!failing.contains(call))
            return;
        if (call.startsWith(QStringLiteral("log ")))
            throw DictationSessionLogError(DictationFileError::Kind::permissionDenied, call);
        throw DictationAudioFileError(DictationFileError::Kind::permissionDenied, call);
    }
};

class RecordingAudioStorage final : public DictationAudioFileStorageProtocol
{
public:
    explicit RecordingAudioStorage(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    QCoro::Task<QString> saveChunk(QUuid, qint64, QByteArray, double, qint64) override
    {
        ADD_FAILURE() << "the remover saves no chunk";
        co_return QString();
    }
    QCoro::Task<QString> saveRecordingAudio(QUuid, QByteArray) override
    {
        ADD_FAILURE() << "the remover saves no recording";
        co_return QString();
    }
    QCoro::Task<void> deleteSessionAudio(QUuid id) override
    {
        m_calls->record(QStringLiteral("audio ") + sessionFolderName(id));
        co_return;
    }
    QCoro::Task<void> deleteFile(QString path) override
    {
        m_calls->record(QStringLiteral("file ") + path);
        co_return;
    }

private:
    std::shared_ptr<Calls> m_calls;
};

class RecordingLogStorage final : public DictationSessionLogStorageProtocol
{
public:
    explicit RecordingLogStorage(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    QCoro::Task<void> appendLog(QByteArray, QUuid) override
    {
        ADD_FAILURE() << "the remover writes no log";
        co_return;
    }
    QCoro::Task<QByteArray> readLog(QUuid) override
    {
        ADD_FAILURE() << "the remover reads no log";
        co_return QByteArray();
    }
    QCoro::Task<void> deleteSessionLogs(QUuid id) override
    {
        m_calls->record(QStringLiteral("log ") + sessionFolderName(id));
        co_return;
    }

private:
    std::shared_ptr<Calls> m_calls;
};

const QUuid first = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid second = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid third = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

TEST(DictationSessionFileRemoverPlanTest, KeepsOnlySessionsWhoseRowsAreGoneInRequestedOrder)
{
    const DictationSessionFileRemover::Plan plan(
        {third, first, second}, {second}, {{first, QStringLiteral("/r/1.wav")}, {second, QStringLiteral("/r/2.wav")}});
    EXPECT_THAT(plan.sessionIds, ElementsAre(third, first));
    EXPECT_THAT(plan.resultAudioPaths, ElementsAre(QStringLiteral("/r/1.wav")));
}

TEST(DictationSessionFileRemoverPlanTest, EveryRowFailedGivesAnEmptyPlanThatStartsNothing)
{
    const DictationSessionFileRemover::Plan plan({first, second}, {first, second},
                                                 {{first, QStringLiteral("/r/1.wav")}});
    EXPECT_TRUE(plan.isEmpty());
    EXPECT_FALSE(DictationSessionFileRemover::removeInBackground(plan, QStringLiteral("plan-user")).isValid());
}

class DictationSessionFileRemoverTest : public testing::LoggingFixture
{
protected:
    DictationSessionFileRemover recordingRemover()
    {
        DictationSessionFileRemover remover;
        remover.audioStorage = std::make_shared<RecordingAudioStorage>(calls);
        remover.logStorage = std::make_shared<RecordingLogStorage>(calls);
        return remover;
    }

    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(DictationSessionFileRemoverTest, HandlesEverySessionFolderBeforeTheFirstResultFile)
{
    const DictationSessionFileRemover remover = recordingRemover();
    fdn::testing::runTask(remover.remove({{first, third}, {QStringLiteral("/r/1.wav"), QStringLiteral("/r/3.wav")}}));
    EXPECT_THAT(calls->made,
                ElementsAre(QStringLiteral("audio 11111111-1111-4111-8111-111111111111"),
                            QStringLiteral("log 11111111-1111-4111-8111-111111111111"),
                            QStringLiteral("audio 33333333-3333-4333-8333-333333333333"),
                            QStringLiteral("log 33333333-3333-4333-8333-333333333333"), QStringLiteral("file /r/1.wav"),
                            QStringLiteral("file /r/3.wav")));
    EXPECT_THAT(logs->messages(fdn::LogLevel::warning), IsEmpty());
}

TEST_F(DictationSessionFileRemoverTest, AFailedStepIsLoggedAndTheNextStepStillRuns)
{
    calls->failing = {QStringLiteral("audio 11111111-1111-4111-8111-111111111111"),
                      QStringLiteral("log 33333333-3333-4333-8333-333333333333"), QStringLiteral("file /r/1.wav")};
    const DictationSessionFileRemover remover = recordingRemover();
    fdn::testing::runTask(remover.remove({{first, third}, {QStringLiteral("/r/1.wav"), QStringLiteral("/r/3.wav")}}));

    EXPECT_EQ(calls->made.size(), 6u);
    EXPECT_THAT(
        logs->messages(fdn::LogLevel::warning),
        ElementsAre(
            QStringLiteral("Audio dir delete failed for 11111111-1111-4111-8111-111111111111: "
                           "Permission denied writing audio file at audio 11111111-1111-4111-8111-111111111111"),
            QStringLiteral("Session log delete failed for 33333333-3333-4333-8333-333333333333: "
                           "Permission denied writing log file at log 33333333-3333-4333-8333-333333333333"),
            QStringLiteral("Result audio delete failed at /r/1.wav: "
                           "Permission denied writing audio file at file /r/1.wav")));
}

// The real storages over a user's folders.
class SessionFilesOnDiskTest : public testing::LoggingFixture
{
protected:
    QString sessionAudio(const QUuid& id) const
    {
        return folders.audio + QStringLiteral("/sessions/") + sessionFolderName(id);
    }
    QString sessionLogs(const QUuid& id) const
    {
        return folders.logs + QStringLiteral("/sessions/") + sessionFolderName(id);
    }
    QString result(const QUuid& id) const
    {
        return folders.audio + QStringLiteral("/results/") + sessionFolderName(id) + QStringLiteral(".wav");
    }

    void layOut(const QUuid& id)
    {
        writeFile(sessionAudio(id) + QStringLiteral("/chunk_000.wav"));
        writeFile(sessionLogs(id) + QStringLiteral("/session.log"));
        writeFile(result(id));
    }

    void removeAndWait(DictationSessionFileRemover::Plan plan)
    {
        const fdn::TaskHandle<void> task = DictationSessionFileRemover::removeInBackground(std::move(plan), userId);
        ASSERT_TRUE(task.isValid());
        fdn::testing::runTask([](fdn::TaskHandle<void> t) -> QCoro::Task<void> { co_await t.value(); }(task));
    }

    QString userId = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    DictationFolders folders = DictationFolders::forUser(userId);
};

TEST_F(SessionFilesOnDiskTest, RemovesTheFilesOfTheFirstAndThirdWhenTheSecondRowStayed)
{
    for (const QUuid& id : {first, second, third})
        layOut(id);

    removeAndWait(DictationSessionFileRemover::Plan(
        {first, second, third}, {second}, {{first, result(first)}, {second, result(second)}, {third, result(third)}}));

    for (const QUuid& id : {first, third}) {
        EXPECT_FALSE(QFileInfo::exists(sessionAudio(id)));
        EXPECT_FALSE(QFileInfo::exists(sessionLogs(id)));
        EXPECT_FALSE(QFileInfo::exists(result(id)));
    }
    EXPECT_TRUE(QFileInfo::exists(sessionAudio(second)));
    EXPECT_TRUE(QFileInfo::exists(sessionLogs(second)));
    EXPECT_TRUE(QFileInfo::exists(result(second)));
    EXPECT_THAT(logs->messages(fdn::LogLevel::warning), IsEmpty());
}

TEST_F(SessionFilesOnDiskTest, AFolderAlreadyGoneIsNoFailure)
{
    writeFile(sessionLogs(first) + QStringLiteral("/session.log"));
    writeFile(result(first));

    removeAndWait({{first}, {result(first)}});

    EXPECT_FALSE(QFileInfo::exists(sessionLogs(first)));
    EXPECT_FALSE(QFileInfo::exists(result(first)));
    EXPECT_THAT(logs->messages(fdn::LogLevel::warning), IsEmpty());
}

TEST_F(SessionFilesOnDiskTest, ASessionWithoutResultPathLosesOnlyItsFolders)
{
    layOut(first);
    removeAndWait({{first}, {}});
    EXPECT_FALSE(QFileInfo::exists(sessionAudio(first)));
    EXPECT_FALSE(QFileInfo::exists(sessionLogs(first)));
    EXPECT_TRUE(QFileInfo::exists(result(first)));
}

// Stored paths are outside input: whatever they say, nothing beyond the user's folder goes.
TEST_F(SessionFilesOnDiskTest, StoredPathsLeadingOutOfTheUserFolderAreLeftAlone)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.wav"));
    writeFile(victim);
    writeFile(outside.filePath(QStringLiteral("keep/inside.txt")));

    // A result path through "..", and a result file that is a link pointing out.
    const QString dotted = folders.audio + QStringLiteral("/results/../../../../../../../../../../..") + victim;
    QDir().mkpath(folders.audio + QStringLiteral("/results"));
    ASSERT_TRUE(QFile::link(victim, result(second)));
    // A session folder that is a link to an outside folder.
    QDir().mkpath(folders.audio + QStringLiteral("/sessions"));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("keep")), sessionAudio(third)));

    removeAndWait({{third}, {victim, dotted, result(second)}});

    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep/inside.txt"))));
    EXPECT_TRUE(QFileInfo(result(second)).isSymLink());
    EXPECT_TRUE(QFileInfo(sessionAudio(third)).isSymLink());
    const std::vector<QString> warnings = logs->messages(fdn::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_TRUE(
        warnings[0].startsWith(QStringLiteral("Audio dir delete failed for 33333333-3333-4333-8333-333333333333: ")));
    EXPECT_TRUE(
        warnings[1].startsWith(QStringLiteral("Result audio delete failed at ") + victim + QStringLiteral(": ")));
    EXPECT_TRUE(
        warnings[2].startsWith(QStringLiteral("Result audio delete failed at ") + dotted + QStringLiteral(": ")));
    EXPECT_TRUE(warnings[3].contains(QStringLiteral("outside the DictationAudio folder")));
}

// The database, its journal files and everything else beside the dictation folders stay, however
// a stored path leads there.
TEST_F(SessionFilesOnDiskTest, StoredPathsReachNothingBeyondTheDictationFolders)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::vector<testing::HostilePath> hostile = testing::layOutHostilePaths(
        folders, UserDefaultsStore(userId).defaults().filePath(), outside.path());
    writeFile(result(first));
    DictationSessionFileRemover::Plan plan({}, {result(first)});
    for (const testing::HostilePath& path : hostile)
        plan.resultAudioPaths.append(path.stored);

    removeAndWait(plan);

    EXPECT_FALSE(QFileInfo::exists(result(first)));
    for (const testing::HostilePath& path : hostile)
        EXPECT_TRUE(QFileInfo::exists(path.victim)) << path.name;
    EXPECT_EQ(logs->messages(fdn::LogLevel::warning).size(), hostile.size());
}

TEST_F(SessionFilesOnDiskTest, ADictationFolderThatIsALinkBoundsNothing)
{
    // Through an audio folder linked back to the user's folder, a stored path names the database.
    const QString database = folders.user + QStringLiteral("/app.db");
    writeFile(database);
    ASSERT_TRUE(QFile::link(folders.user, folders.audio));

    removeAndWait({{}, {folders.audio + QStringLiteral("/app.db")}});

    EXPECT_TRUE(QFileInfo::exists(database));
    EXPECT_EQ(logs->messages(fdn::LogLevel::warning).size(), 1u);
}

TEST_F(SessionFilesOnDiskTest, AResultPathNamingAFolderIsNotRemoved)
{
    writeFile(folders.audio + QStringLiteral("/results/") + sessionFolderName(first) + QStringLiteral(".wav"));
    removeAndWait({{}, {folders.audio}});
    EXPECT_TRUE(QFileInfo::exists(result(first)));
    EXPECT_EQ(logs->messages(fdn::LogLevel::warning).size(), 1u);
}

TEST_F(SessionFilesOnDiskTest, AUserIdThatNamesNoFolderStartsNothing)
{
    EXPECT_FALSE(DictationSessionFileRemover::removeInBackground({{first}, {}}, QStringLiteral("..")).isValid());
    EXPECT_EQ(logs->messages(fdn::LogLevel::warning).size(), 1u);
}

} // namespace
} // namespace vorela
