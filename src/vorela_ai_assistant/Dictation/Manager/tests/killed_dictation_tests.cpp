// A dictation process killed at any moment leaves rows that point only at whole audio: every
// chunk a row lists, and its recording, is a complete WAV file holding at least the audio the row
// says it does, so a later retry can transcribe what was recorded.
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/app_database_schema.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/until_killed.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

namespace vorela {
namespace {

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task), {.realTime = std::chrono::seconds(20)});
}

QCoro::Task<bool> openDatabase(std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database, QString folder)
{
    // Built before the await: a braced temporary inside a co_await is destroyed twice.
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder, appRecordTypes(), appMigrations(),
                                                     false};
    co_await database->openDatabase(std::move(configuration));
    co_return true;
}

// Seconds of 16-bit audio in a whole WAV file, or why the file is not whole.
struct WavCheck
{
    std::optional<double> seconds;
    std::string fault;
};

WavCheck checkWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, "missing"};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ")
        return {std::nullopt, "no WAV header (" + std::to_string(bytes.size()) + " bytes)"};
    const quint32 riffSize = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    const quint16 blockAlign = qFromLittleEndian<quint16>(bytes.constData() + 32);
    const quint32 dataSize = qFromLittleEndian<quint32>(bytes.constData() + 40);
    if (bytes.mid(36, 4) != "data" || riffSize + 8 != quint32(bytes.size()) || dataSize + 44 != quint32(bytes.size()))
        return {std::nullopt,
                "torn: " + std::to_string(bytes.size()) + " bytes, header says " + std::to_string(dataSize + 44)};
    if (rate == 0 || blockAlign == 0)
        return {std::nullopt, "no format"};
    return {double(dataSize) / blockAlign / rate, {}};
}

TEST(KilledDictation, EveryRowListsOnlyWholeChunkFilesWhereverTheProcessDied)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // A dictation takes 0.1 s to 0.4 s: kills land while recording, while stopping and between.
    std::uniform_int_distribution<int> pause(0, 1500);
    int unfinishedWithChunks = 0;
    int checkedChunks = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Still dictating at the kill: a helper that died of its own fault would prove nothing.
        const fdn::testing::KilledRun dictating = fdn::testing::killAfter(
            QStringLiteral(VORELA_DICTATION_UNTIL_KILLED), {root.path()}, std::chrono::milliseconds(pause(random)));
        ASSERT_TRUE(dictating.failure.isEmpty())
            << dictating.failure.toStdString() << ", attempt " << attempt << ", seed " << seed;

        auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
        ASSERT_TRUE(run(openDatabase(database, root.path())));
        DatabaseDictationSessionStorage rows(database, std::make_shared<NoOpDictationAudioFileStorage>());
        for (const auto status : {DictationSession::Status::recording, DictationSession::Status::processing,
                                  DictationSession::Status::succeeded, DictationSession::Status::failed}) {
            const QList<DictationSession> sessions = run(rows.loadSessions(status));
            for (const DictationSession& session : sessions) {
                const bool unfinished = status == DictationSession::Status::recording
                    || status == DictationSession::Status::processing;
                if (unfinished && !session.chunks.isEmpty())
                    ++unfinishedWithChunks;
                for (const DictationSession::Chunk& chunk : session.chunks) {
                    // A finished dictation keeps its whole recording alone: its chunks name no file.
                    if (chunk.audioFilePath.isEmpty()) {
                        EXPECT_TRUE(status == DictationSession::Status::succeeded && session.audioFilePath)
                            << "a chunk with no file in a row without its recording, attempt " << attempt << ", seed "
                            << seed;
                        continue;
                    }
                    ++checkedChunks;
                    const WavCheck wav = checkWav(chunk.audioFilePath);
                    ASSERT_TRUE(wav.seconds.has_value()) << chunk.audioFilePath.toStdString() << ": " << wav.fault
                                                         << ", attempt " << attempt << ", seed " << seed;
                    EXPECT_GE(*wav.seconds + 0.001, chunk.endTime - chunk.startTime)
                        << chunk.audioFilePath.toStdString() << ", attempt " << attempt << ", seed " << seed;
                }
                if (session.audioFilePath) {
                    const WavCheck wav = checkWav(*session.audioFilePath);
                    EXPECT_TRUE(wav.seconds.has_value()) << session.audioFilePath->toStdString() << ": " << wav.fault
                                                         << ", attempt " << attempt << ", seed " << seed;
                }
            }
        }
    }
    // The kills found dictations under way with chunks listed, not only finished ones.
    EXPECT_GT(unfinishedWithChunks, 0) << "seed " << seed;
    EXPECT_GT(checkedChunks, 0) << "seed " << seed;
}

} // namespace
} // namespace vorela
