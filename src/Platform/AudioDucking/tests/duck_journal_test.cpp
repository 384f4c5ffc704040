// The ducking journal: what it keeps, what it refuses, and how it lies on disk.

#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/pulse_output_ducker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

DuckedStream lowered()
{
    DuckedStream s;
    s.serverCookie = 0xdeadbeef;
    s.sinkInput = 42;
    s.application = QStringLiteral("Radio player ünïcode % = \n tab\t");
    s.restoreKey = QStringLiteral("sink-input-by-application-name:Radio player");
    s.originalVolume = {52428, 52000};
    s.originalMute = false;
    s.duckedVolume = {26214, 26000};
    s.duckedMute = false;
    return s;
}

DuckedStream muted()
{
    DuckedStream s;
    s.serverCookie = 7;
    s.sinkInput = 0;
    s.muteMode = true;
    s.originalVolume = {65536};
    s.originalMute = true;
    s.duckedVolume = {65536};
    s.duckedMute = true;
    return s;
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST(DuckJournalTest, EveryFieldSurvivesTheRoundTrip)
{
    const std::vector<DuckedStream> streams{lowered(), muted()};
    EXPECT_EQ(decodeDuckJournal(encodeDuckJournal(streams)), streams);
    EXPECT_TRUE(decodeDuckJournal(encodeDuckJournal({})).empty());
}

TEST(DuckJournalTest, ATornOrAlteredLineIsLeftOutAndTheRestKept)
{
    const QByteArray whole = encodeDuckJournal({lowered(), muted()});
    const qsizetype secondLine = whole.indexOf('\n', whole.indexOf('\n') + 1) + 1;

    // Cut anywhere inside the last entry: the first still comes back whole.
    for (qsizetype cut = secondLine; cut < whole.size(); ++cut)
        EXPECT_EQ(decodeDuckJournal(whole.left(cut)), std::vector<DuckedStream>{lowered()}) << "cut at " << cut;

    QByteArray altered = whole;
    altered[whole.indexOf("26214")] = '9';
    EXPECT_EQ(decodeDuckJournal(altered), std::vector<DuckedStream>{muted()});
}

TEST(DuckJournalTest, AForeignOrMalformedFileGivesNothing)
{
    const QByteArray whole = encodeDuckJournal({lowered()});
    const QByteArray body = whole.mid(whole.indexOf('\n') + 1);
    const QByteArray cases[] = {
        QByteArray(), QByteArray("\n"),       QByteArray("vorela audio ducking 2\n") + body,
        body,         QByteArray(4096, '\0'), QByteArray("vorela audio ducking 1\n1 2 v 1 0 1 0 = = 0\n"),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_TRUE(decodeDuckJournal(bytes).empty()) << bytes.left(40).toStdString();
}

// Lines whose checksum is right but whose values are not ours (as a program of another version
// or a hand could write them) are refused one by one.
TEST(DuckJournalTest, ValuesOutOfRangeAreRefused)
{
    auto withChecksum = [](const QByteArray& body) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : body) {
            hash ^= std::uint8_t(c);
            hash *= 1099511628211ull;
        }
        QByteArray line = body;
        line += ' ';
        line += QByteArray::number(qulonglong(hash), 16);
        return line;
    };
    const QByteArray good = "1 2 v 100 0 50 0 =app =key";
    ASSERT_EQ(decodeDuckJournal("vorela audio ducking 1\n" + withChecksum(good) + '\n').size(), 1u);
    const QByteArray bad[] = {
        "1 2 x 100 0 50 0 =app =key", // neither volume nor mute
        "1 2 v 100,100 0 50 0 =app =key", // channel counts differ
        "1 2 v 4294967295 0 50 0 =app =key", // above the server's maximum
        "1 2 v 100 2 50 0 =app =key", // not a flag
        "1 2 v 100 0 50 0 app =key", // a string without its marker
        "1 -2 v 100 0 50 0 =app =key",
        "100000000 2 v 100 0 50 0 =app =key", // cookie wider than 32 bits
        "1 2 v  0 50 0 =app =key",
        "1 2 v 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1 0 "
        "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1 0 =app =key", // 33 channels
    };
    for (const QByteArray& line : bad)
        EXPECT_TRUE(decodeDuckJournal("vorela audio ducking 1\n" + withChecksum(line) + '\n').empty())
            << line.toStdString();
}

TEST(DuckJournalTest, TheFileIsPrivateAndReplacedWhole)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("data/AudioDucking"));
    const QString path = duckJournalPath(folder, 1234);
    const mode_t previous = ::umask(0);
    QString error;
    const bool written = writeDuckJournal(path, {lowered()}, &error);
    ::umask(previous);
    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(readDuckJournal(path), std::vector<DuckedStream>{lowered()});

    ASSERT_TRUE(writeDuckJournal(path, {muted()}));
    EXPECT_EQ(readDuckJournal(path), std::vector<DuckedStream>{muted()});
    // Nothing left beside it by the replacement.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    removeDuckJournal(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(readDuckJournal(path).empty());
}

TEST(DuckJournalTest, ALinkInThePlaceOfTheJournalIsNotFollowed)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(writeDuckJournal(elsewhere, {lowered()}));
    const QString path = duckJournalPath(root.path(), 1);
    ASSERT_TRUE(QFile::link(elsewhere, path));
    EXPECT_TRUE(readDuckJournal(path).empty());
}

TEST(DuckJournalTest, EveryProcesssJournalIsFoundAndNothingElse)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_TRUE(duckJournals(root.filePath(QStringLiteral("missing"))).isEmpty());
    ASSERT_TRUE(writeDuckJournal(duckJournalPath(root.path(), 10), {lowered()}));
    ASSERT_TRUE(writeDuckJournal(duckJournalPath(root.path(), 20), {muted()}));
    QFile other(root.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    QStringList found = duckJournals(root.path());
    found.sort();
    EXPECT_EQ(found, (QStringList{duckJournalPath(root.path(), 10), duckJournalPath(root.path(), 20)}));
}

// A journal with nothing to give back is done with, server or not.
TEST(DuckJournalTest, AnEmptyOrCorruptJournalIsRemovedWithoutAServer)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = duckJournalPath(root.path(), 5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage\n");
    file.close();
    EXPECT_TRUE(restoreDuckJournal(path, QStringLiteral("unix:") + root.filePath(QStringLiteral("no-server")),
                                   std::chrono::milliseconds(500)));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// With entries and no server the journal stays for a later try.
TEST(DuckJournalTest, AJournalStaysWhenNoServerAnswers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = duckJournalPath(root.path(), 6);
    ASSERT_TRUE(writeDuckJournal(path, {lowered()}));
    EXPECT_FALSE(restoreDuckJournal(path, QStringLiteral("unix:") + root.filePath(QStringLiteral("no-server")),
                                    std::chrono::milliseconds(500)));
    EXPECT_EQ(readDuckJournal(path), std::vector<DuckedStream>{lowered()});
}

} // namespace
} // namespace Platform
