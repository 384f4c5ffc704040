#include "Database/Cleanup/dictation_file_storages.h"

#include "Database/Cleanup/captured_recording.h"

#include "AudioRecordingKit/wav_export.h"
#include "Database/Cleanup/tests/cleanup_test_support.h"
#include "Foundation/testing/run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace vorela {
namespace {

using Kind = DictationFileError::Kind;
using testing::failureOf;
using testing::writeFile;

const QUuid session(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
const QString sessionText = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class DictationAudioFileStorageTest : public ::testing::Test
{
protected:
    QString sessionFolder() const { return base + QStringLiteral("/sessions/") + sessionText; }
    QString chunkPath(const QString& name) const { return sessionFolder() + QLatin1Char('/') + name; }

    QTemporaryDir root;
    QString base = root.filePath(QStringLiteral("DictationAudio"));
    DictationAudioFileStorage storage{base};
};

TEST_F(DictationAudioFileStorageTest, ChunksAreWavFilesNamedByTheirIndexInTheSessionFolder)
{
    const QByteArray pcm(320, '\x11');
    for (const auto& [index, name] : {std::pair<qint64, const char*>{5, "chunk_005.wav"},
                                      {0, "chunk_000.wav"},
                                      {1000, "chunk_1000.wav"},
                                      {1234, "chunk_1234.wav"}}) {
        const QString path = fdn::testing::runTask(storage.saveChunk(session, index, pcm, 16000, 1));
        EXPECT_EQ(path.toStdString(), chunkPath(QString::fromLatin1(name)).toStdString());
        const QByteArray file = readAll(path);
        ASSERT_EQ(file.size(), 320 + 44) << name;
        EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 4), 320u + 36u);
        EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 40), 320u);
        EXPECT_EQ(file, AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1));
    }
}

TEST_F(DictationAudioFileStorageTest, SavedAudioIsPrivateWhateverTheUmask)
{
    const mode_t previous = ::umask(0);
    const QString chunk = fdn::testing::runTask(storage.saveChunk(session, 7, QByteArray(64, '\1'), 16000, 1));
    const QUuid fileId = QUuid::createUuid();
    const QString result = fdn::testing::runTask(storage.saveRecordingAudio(fileId, QByteArray("RIFF....")));
    ::umask(previous);
    const QString folders[] = {base, base + QStringLiteral("/sessions"), sessionFolder(),
                               base + QStringLiteral("/results")};
    for (const QString& folder : folders)
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
    EXPECT_EQ(modeOf(chunk), mode_t(0600));
    EXPECT_EQ(modeOf(result), mode_t(0600));
    const QString expected = base + QStringLiteral("/results/") + sessionFolderName(fileId) + QStringLiteral(".wav");
    EXPECT_EQ(result.toStdString(), expected.toStdString());
    EXPECT_EQ(readAll(result), "RIFF....");
    // Nothing is left beside the files.
    EXPECT_EQ(QDir(base + QStringLiteral("/results")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(QDir(sessionFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DictationAudioFileStorageTest, ASavedFileReplacesTheOneThereAndALinkIsNeverFollowed)
{
    fdn::testing::runTask(storage.saveChunk(session, 3, QByteArray(10, 'a'), 16000, 1));
    fdn::testing::runTask(storage.saveChunk(session, 3, QByteArray(4, 'b'), 16000, 1));
    EXPECT_EQ(readAll(chunkPath(QStringLiteral("chunk_003.wav"))).size(), 48);

    const QString victim = root.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, chunkPath(QStringLiteral("chunk_004.wav"))));
    fdn::testing::runTask(storage.saveChunk(session, 4, QByteArray(4, 'c'), 16000, 1));
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_FALSE(QFileInfo(chunkPath(QStringLiteral("chunk_004.wav"))).isSymLink());
    EXPECT_EQ(readAll(chunkPath(QStringLiteral("chunk_004.wav"))).size(), 48);
}

TEST_F(DictationAudioFileStorageTest, AFileWhereTheSessionFolderBelongsFailsTheWrite)
{
    writeFile(sessionFolder(), "not a folder");
    const DictationAudioFileError error = failureOf<DictationAudioFileError>(
        storage.saveChunk(session, 5, QByteArray(2, 'x'), 16000, 1));
    EXPECT_EQ(error.kind(), Kind::writeFailed);
    const QString expected = QStringLiteral("Failed to write audio file at ")
        + chunkPath(QStringLiteral("chunk_005.wav")) + QStringLiteral(": Not a directory");
    EXPECT_EQ(error.description().toStdString(), expected.toStdString());
    EXPECT_EQ(readAll(sessionFolder()), "not a folder");
}

TEST_F(DictationAudioFileStorageTest, AFolderThatCannotBeMadeFailsBeforeAnyWrite)
{
    writeFile(root.filePath(QStringLiteral("blocker")));
    DictationAudioFileStorage blocked(root.filePath(QStringLiteral("blocker/DictationAudio")));
    const DictationAudioFileError error = failureOf<DictationAudioFileError>(
        blocked.saveRecordingAudio(session, "RIFF"));
    const QString folder = root.filePath(QStringLiteral("blocker/DictationAudio/results"));
    EXPECT_EQ(error.kind(), Kind::directoryCreationFailed);
    EXPECT_EQ(error.path().toStdString(), folder.toStdString());
    const QString expected = QStringLiteral("Failed to create directory at ") + folder
        + QStringLiteral(": Not a directory");
    EXPECT_EQ(error.description().toStdString(), expected.toStdString());
}

TEST_F(DictationAudioFileStorageTest, AChunkItsHeaderCannotHoldIsNotWritten)
{
    const DictationAudioFileError error = failureOf<DictationAudioFileError>(
        storage.saveChunk(session, 1, QByteArray(2, 'x'), 16000, 0));
    EXPECT_EQ(error.kind(), Kind::writeFailed);
    EXPECT_FALSE(QFileInfo::exists(chunkPath(QStringLiteral("chunk_001.wav"))));
}

TEST_F(DictationAudioFileStorageTest, SavedAudioIsRemovedAndRemovingNothingSucceeds)
{
    const QString chunk = fdn::testing::runTask(storage.saveChunk(session, 0, QByteArray(2, 'x'), 16000, 1));
    const QString result = fdn::testing::runTask(storage.saveRecordingAudio(QUuid::createUuid(), "RIFF"));
    fdn::testing::runTask(storage.deleteSessionAudio(session));
    fdn::testing::runTask(storage.deleteSessionAudio(session));
    fdn::testing::runTask(storage.deleteFile(result));
    fdn::testing::runTask(storage.deleteFile(result));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(chunk).path()));
    EXPECT_FALSE(QFileInfo::exists(result));
    fdn::testing::runTask(storage.deleteSessionAudio(QUuid::createUuid()));
}

// Saving a chunk again (a merge rewrites a chunk the row already lists) must never leave half a
// file at its path, whenever the process dies.
TEST_F(DictationAudioFileStorageTest, AChunkBeingRewrittenWhenItsWriterIsKilledIsOneVersionWhole)
{
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 40);
    const QString chunk = chunkPath(QStringLiteral("chunk_000.wav"));
    for (int run = 0; run < 20; ++run) {
        QProcess writer;
        writer.start(QStringLiteral(VORELA_CHUNK_REWRITER), {base, sessionText});
        ASSERT_TRUE(writer.waitForStarted(10000));
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        ASSERT_EQ(writer.readLine().trimmed(), QByteArray("written"));
        QThread::msleep(static_cast<unsigned long>(pause(random)));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));

        const QByteArray file = readAll(chunk);
        ASSERT_GE(file.size(), 44) << "run " << run << ", seed " << seed;
        const quint32 length = qFromLittleEndian<quint32>(file.constData() + 40);
        ASSERT_TRUE(length == 1u << 20 || length == 3u << 19) << length << ", run " << run << ", seed " << seed;
        const QByteArray pcm(qsizetype(length), length == 1u << 20 ? 'a' : 'b');
        EXPECT_EQ(file, AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1))
            << "run " << run << ", seed " << seed;
    }
}

TEST_F(DictationAudioFileStorageTest, RemovingASessionsAudioTakesOnlyItsOwnFolder)
{
    const QUuid other = QUuid::createUuid();
    fdn::testing::runTask(storage.saveChunk(session, 0, QByteArray(4, 'a'), 16000, 1));
    const QString kept = fdn::testing::runTask(storage.saveChunk(other, 0, QByteArray(4, 'b'), 16000, 1));
    const QString result = fdn::testing::runTask(storage.saveRecordingAudio(session, "RIFF"));
    const QString outside = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + QStringLiteral("/keep.wav"), "keep");
    const QUuid linked = QUuid::createUuid();
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/sessions/") + sessionFolderName(linked)));

    fdn::testing::runTask(storage.deleteSessionAudio(session));
    EXPECT_FALSE(QFileInfo::exists(sessionFolder()));
    EXPECT_EQ(readAll(kept).size(), 48);
    EXPECT_EQ(readAll(result), "RIFF");

    // A session folder that leads out of the audio folder is refused and nothing outside goes.
    const DictationAudioFileError error = failureOf<DictationAudioFileError>(storage.deleteSessionAudio(linked));
    EXPECT_EQ(error.kind(), Kind::writeFailed);
    EXPECT_EQ(readAll(outside + QStringLiteral("/keep.wav")), "keep");
}

// A volume of its own that is too small, mounted in a private mount namespace.
TEST_F(DictationAudioFileStorageTest, AFullVolumeDuringAChunkWriteIsDiskFullAtTheChunksPathAndLeavesNothing)
{
    const QString volume = root.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QProcess writer;
    writer.start(
        QStringLiteral("unshare"),
        {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral(R"(mount -t tmpfs -o size=64k tmpfs "$1" && exec "$2" "$1/DictationAudio" "$3" once 131072)"),
         QStringLiteral("sh"), volume, QStringLiteral(VORELA_CHUNK_REWRITER), sessionText});
    ASSERT_TRUE(writer.waitForFinished(20000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLocal8Bit(writer.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << writer.readAllStandardError().toStdString();
    const QString path = volume + QStringLiteral("/DictationAudio/sessions/") + sessionText
        + QStringLiteral("/chunk_007.wav");
    const QString expected = QStringLiteral("failed ") + QString::number(int(Kind::diskFull))
        + QStringLiteral(" Disk is full while writing audio file at ") + path;
    EXPECT_EQ(lines[0].toStdString(), expected.toStdString());
    EXPECT_EQ(lines[1].toStdString(), "left 0");
}

// A volume already full at a session's first write of its recording as captured, or of its log:
// the write is disk full and leaves no empty file, nor the session's folder, behind.
struct FullVolumeCase
{
    const char* name;
    const char* what;
    const char* folder;
};

class FirstWriteOnAFullVolumeTest : public DictationAudioFileStorageTest,
                                    public ::testing::WithParamInterface<FullVolumeCase>
{
};

TEST_P(FirstWriteOnAFullVolumeTest, IsDiskFullAndLeavesNothingBehind)
{
    const FullVolumeCase& c = GetParam();
    const QString volume = root.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QProcess writer;
    writer.start(QStringLiteral("unshare"),
                 {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral(R"(mount -t tmpfs -o size=64k tmpfs "$1" && exec "$2" "$1/$4" "$3" full "$5")"),
                  QStringLiteral("sh"), volume, QStringLiteral(VORELA_CHUNK_REWRITER), sessionText,
                  QString::fromLatin1(c.folder), QString::fromLatin1(c.what)});
    ASSERT_TRUE(writer.waitForFinished(20000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLocal8Bit(writer.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0].toStdString(), "failed " + std::to_string(int(Kind::diskFull)));
    EXPECT_EQ(lines[1].toStdString(), "no folder");
}

INSTANTIATE_TEST_SUITE_P(Writes, FirstWriteOnAFullVolumeTest,
                         ::testing::Values(FullVolumeCase{"RecordingAsCaptured", "recording", "DictationAudio"},
                                           FullVolumeCase{"SessionLog", "log", "DictationLogs"}),
                         [](const ::testing::TestParamInfo<FullVolumeCase>& param) {
    return std::string(param.param.name);
});

TEST(DictationAudioFileError, WriteErrorsMapToTheStorageCasesAndTexts)
{
    const struct
    {
        int number;
        Kind kind;
        const char* description;
    } cases[] = {
        {ENOSPC, Kind::diskFull, "Disk is full while writing audio file at /a/chunk_000.wav"},
        {EDQUOT, Kind::diskFull, "Disk is full while writing audio file at /a/chunk_000.wav"},
        {EACCES, Kind::permissionDenied, "Permission denied writing audio file at /a/chunk_000.wav"},
        {EPERM, Kind::permissionDenied, "Permission denied writing audio file at /a/chunk_000.wav"},
        {EROFS, Kind::permissionDenied, "Permission denied writing audio file at /a/chunk_000.wav"},
        {EIO, Kind::writeFailed, "Failed to write audio file at /a/chunk_000.wav: Input/output error"},
        {0, Kind::writeFailed, "Failed to write audio file at /a/chunk_000.wav: unknown error"},
    };
    for (const auto& c : cases) {
        const DictationAudioFileError error = mapWriteError(QStringLiteral("/a/chunk_000.wav"), c.number);
        EXPECT_EQ(error.kind(), c.kind) << c.number;
        EXPECT_EQ(error.description().toStdString(), c.description);
        EXPECT_STREQ(error.what(), c.description);
    }
    EXPECT_EQ(DictationAudioFileError(Kind::readFailed, QStringLiteral("/a"), QStringLiteral("gone")).description(),
              QStringLiteral("Failed to read audio file at /a: gone"));
    EXPECT_EQ(DictationAudioFileError(Kind::fileNotFound, QStringLiteral("/a")).description(),
              QStringLiteral("Audio file not found at /a"));
}

// The recording as captured, read after a kill at any moment: whatever the header's sizes say,
// the samples run to the file's end, whole frames only.
TEST(CapturedRecordingLayout, TheDataRunsToTheFilesEndInWholeFramesWhateverTheHeaderSays)
{
    const auto header = [](qint64 dataSize, qint64 rate, qint64 channels, qint64 bits) {
        return AudioRecordingKit::AudioExportUtility::wavHeader(dataSize, rate, channels, bits);
    };
    const auto with = [](QByteArray bytes, int at, const QByteArray& replacement) {
        return bytes.replace(at, replacement.size(), replacement);
    };
    const QByteArray stereo = header(400, 48000, 2, 16);
    const QByteArray mono = header(400, 16000, 1, 16);
    const struct
    {
        const char* name;
        QByteArray head;
        qint64 fileSize;
        std::optional<qint64> dataBytes;
        int sampleRate;
        int channels;
    } cases[] = {
        {"sizes as the file", mono, 444, 400, 16000, 1},
        {"sizes of an earlier append", mono, 1044, 1000, 16000, 1},
        {"sizes never written", header(0, 16000, 1, 16), 644, 600, 16000, 1},
        {"sizes past a torn append", mono, 244, 200, 16000, 1},
        {"half a frame at the end", mono, 445, 400, 16000, 1},
        {"three bytes of a stereo frame", stereo, 447, 400, 48000, 2},
        {"only the header", mono, 44, 0, 16000, 1},
        {"cut inside the header", mono.left(30), 30, std::nullopt, 0, 0},
        {"no RIFF", with(mono, 0, "RIFX"), 444, std::nullopt, 0, 0},
        {"no data tag", with(mono, 36, "LIST"), 444, std::nullopt, 0, 0},
        {"8-bit samples", header(400, 16000, 1, 8), 444, std::nullopt, 0, 0},
        {"no channels", with(mono, 22, QByteArray(2, 0)), 444, std::nullopt, 0, 0},
        {"a rate below 1000 Hz", header(400, 800, 1, 16), 444, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<CapturedRecordingLayout> layout = capturedRecordingLayout(c.head, c.fileSize);
        ASSERT_EQ(layout.has_value(), c.dataBytes.has_value()) << c.name;
        if (!layout)
            continue;
        EXPECT_EQ(layout->dataBytes, *c.dataBytes) << c.name;
        EXPECT_EQ(layout->sampleRate, c.sampleRate) << c.name;
        EXPECT_EQ(layout->channels, c.channels) << c.name;
    }
}

TEST_F(DictationAudioFileStorageTest, CapturedAudioIsAppendedToAPrivateWaveFileOfTheSessionAndRemoved)
{
    EXPECT_FALSE(fdn::testing::runTask(storage.readCapturedAudio(session)).has_value());
    const mode_t previous = ::umask(0);
    fdn::testing::runTask(storage.appendCapturedAudio(session, QByteArray(320, 'a'), 16000, 1));
    ::umask(previous);
    fdn::testing::runTask(storage.appendCapturedAudio(session, QByteArray(160, 'b'), 16000, 1));

    const QString path = chunkPath(QStringLiteral("recording.wav"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(modeOf(sessionFolder()), mode_t(0700));
    const QByteArray pcm = QByteArray(320, 'a') + QByteArray(160, 'b');
    // A whole WAVE file after each append, as any player reads it.
    EXPECT_EQ(readAll(path), AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1));
    const std::optional<CapturedRecording> read = fdn::testing::runTask(storage.readCapturedAudio(session));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path.toStdString(), path.toStdString());
    EXPECT_EQ(read->pcmData, pcm);
    EXPECT_EQ(read->layout.sampleRate, 16000);
    EXPECT_DOUBLE_EQ(read->layout.duration(), 0.015);

    // Audio of another format would not play as what was said.
    const DictationAudioFileError error = failureOf<DictationAudioFileError>(
        storage.appendCapturedAudio(session, QByteArray(4, 'c'), 48000, 1));
    EXPECT_EQ(error.kind(), Kind::writeFailed);
    EXPECT_EQ(fdn::testing::runTask(storage.readCapturedAudio(session))->pcmData, pcm);

    fdn::testing::runTask(storage.deleteCapturedAudio(session));
    fdn::testing::runTask(storage.deleteCapturedAudio(session));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(fdn::testing::runTask(storage.readCapturedAudio(session)).has_value());
}

// A torn append (a kill inside the write) is cut back to its last whole frame before the next
// one, so no later sample is shifted; a link in the file's place is never followed.
TEST_F(DictationAudioFileStorageTest, AnAppendAfterATornOneStartsAtTheLastWholeFrameAndNoLinkIsFollowed)
{
    fdn::testing::runTask(storage.appendCapturedAudio(session, QByteArray(8, 'a'), 16000, 1));
    const QString path = chunkPath(QStringLiteral("recording.wav"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("b");
    }
    fdn::testing::runTask(storage.appendCapturedAudio(session, QByteArray(4, 'c'), 16000, 1));
    EXPECT_EQ(readAll(path), AudioRecordingKit::AudioExportUtility::exportToWAV("aaaaaaaacccc", 16000, 1));

    const QUuid linked = QUuid::createUuid();
    const QString victim = root.filePath(QStringLiteral("victim.wav"));
    writeFile(victim, "keep");
    const QString folder = base + QStringLiteral("/sessions/") + sessionFolderName(linked);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/recording.wav")));
    EXPECT_EQ(
        failureOf<DictationAudioFileError>(storage.appendCapturedAudio(linked, QByteArray(4, 'd'), 16000, 1)).kind(),
        Kind::writeFailed);
    EXPECT_EQ(readAll(victim), "keep");
}

// Killed at any moment while it appends, the recording so far reads back as the audio appended,
// cut at most inside the last append.
TEST_F(DictationAudioFileStorageTest, ACapturedRecordingWhoseWriterIsKilledReadsBackAsWhatWasAppended)
{
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 60);
    for (int run = 0; run < 12; ++run) {
        const QUuid id = QUuid::createUuid();
        const QString idText = sessionFolderName(id);
        QProcess writer;
        writer.start(QStringLiteral(VORELA_CHUNK_REWRITER), {base, idText, QStringLiteral("append")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        ASSERT_EQ(writer.readLine().trimmed(), QByteArray("written"));
        QThread::msleep(static_cast<unsigned long>(pause(random)));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));

        const std::optional<CapturedRecording> read = fdn::testing::runTask(storage.readCapturedAudio(id));
        ASSERT_TRUE(read.has_value()) << "run " << run << ", seed " << seed;
        ASSERT_GE(read->pcmData.size(), 32000) << "run " << run << ", seed " << seed;
        // Append n holds 16000 frames of the value n: frame i's value is i / 16000.
        const auto* frames = reinterpret_cast<const qint16*>(read->pcmData.constData());
        const qsizetype count = read->pcmData.size() / 2;
        qsizetype wrong = 0;
        for (qsizetype i = 0; i < count; ++i)
            wrong += frames[i] != qint16(i / 16000) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "of " << count << " frames, run " << run << ", seed " << seed;
    }
}

TEST(NoOpDictationAudioFileStorage, KeepsNothingAndNeverFails)
{
    NoOpDictationAudioFileStorage storage;
    EXPECT_EQ(fdn::testing::runTask(storage.saveChunk(session, 1, QByteArray(4, 'x'), 16000, 1)), QString());
    EXPECT_EQ(fdn::testing::runTask(storage.saveRecordingAudio(session, "RIFF")), QString());
    fdn::testing::runTask(storage.deleteSessionAudio(session));
    fdn::testing::runTask(storage.deleteFile(QStringLiteral("/nowhere/at/all.wav")));
}

} // namespace
} // namespace vorela
