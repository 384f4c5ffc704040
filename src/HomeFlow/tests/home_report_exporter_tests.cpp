#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/tests/home_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace HomeFlow;
using namespace HomeFlow::tests;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        out.append(name);
        if (QFileInfo(dir.filePath(name)).isDir()) {
            for (const QString& inner : entries(dir.filePath(name)))
                out.append(name + u'/' + inner);
        }
    }
    return out;
}

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

class HomeReportExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        storage = root.filePath("storage");
        QDir().mkpath(storage);
        inside = [this](const QString& path) { return path.startsWith(storage + u'/'); };
    }

    HomeDictationSession session(std::optional<QString> log, std::optional<QString> audio, QStringList chunks) const
    {
        HomeDictationSessionFields f;
        f.id = uuidOf(1);
        f.startedAt = utc(2025, 3, 7);
        if (log)
            f.logFileURL = url(*log);
        if (audio)
            f.audioFileURL = url(*audio);
        for (const QString& chunk : chunks)
            f.audioChunkURLs.append(url(chunk));
        return HomeDictationSession(std::move(f));
    }

    QTemporaryDir root;
    QString storage;
    HomeContainmentCheck inside;
    HomeReportExporter exporter;
};

} // namespace

TEST(HomeReportExporterNames, SafeFileName)
{
    const struct
    {
        const char* name;
        std::optional<QString> expected;
    } cases[] = {
        {"c0.wav", QStringLiteral("c0.wav")},
        {"a/b", QStringLiteral("b")},
        {"a//b", QStringLiteral("b")},
        {"./a", QStringLiteral("a")},
        {"a/", std::nullopt},
        {"a/.", std::nullopt},
        {"a/../b", std::nullopt},
        {"/tmp/x", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"..hidden", QStringLiteral("..hidden")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeReportExporter::safeFileName(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST_F(HomeReportExporterTest, ReplaceItemCopiesAndReplaces)
{
    const QString source = storage + "/recording.wav";
    writeFile(source, "new bytes");
    const QString fresh = root.filePath("out/fresh.wav");
    QDir().mkpath(root.filePath("out"));
    exporter.replaceItem(url(fresh), url(source));
    EXPECT_EQ(readFile(fresh), "new bytes");

    const QString existing = root.filePath("out/existing.wav");
    writeFile(existing, "old bytes that are longer");
    exporter.replaceItem(url(existing), url(source));
    EXPECT_EQ(readFile(existing), "new bytes");

    // A folder in the way becomes the file.
    const QString folder = root.filePath("out/folder.wav");
    writeFile(folder + "/inner.txt", "x");
    exporter.replaceItem(url(folder), url(source));
    EXPECT_EQ(readFile(folder), "new bytes");
    EXPECT_EQ(entries(root.filePath("out")), (QStringList{"existing.wav", "folder.wav", "fresh.wav"}));
}

TEST_F(HomeReportExporterTest, ALinkAtTheDestinationIsReplacedNotFollowed)
{
    const QString source = storage + "/session.log";
    writeFile(source, "log");
    const QString victim = root.filePath("elsewhere/keys");
    writeFile(victim, "secret");
    const QString destination = root.filePath("out/session.log");
    QDir().mkpath(root.filePath("out"));
    ASSERT_TRUE(QFile::link(victim, destination));
    exporter.replaceItem(url(destination), url(source));
    EXPECT_FALSE(QFileInfo(destination).isSymLink());
    EXPECT_EQ(readFile(destination), "log");
    EXPECT_EQ(readFile(victim), "secret");
}

TEST_F(HomeReportExporterTest, AFailedCopyKeepsTheOldFile)
{
    const QString destination = root.filePath("out/recording.wav");
    writeFile(destination, "the user's file");
    const QString folderSource = storage + "/a-folder";
    QDir().mkpath(folderSource);
    for (const QString& source : QStringList{folderSource, storage + "/missing.wav", QStringLiteral("/dev/zero")}) {
        EXPECT_THROW(exporter.replaceItem(url(destination), url(source)), HomeExportError) << source.toStdString();
        EXPECT_EQ(readFile(destination), "the user's file");
    }
    // Nothing is left beside it.
    EXPECT_EQ(entries(root.filePath("out")), QStringList{"recording.wav"});
    EXPECT_THROW(exporter.replaceItem(url(root.filePath("no-such-folder/x.wav")), url(destination)), HomeExportError);
}

TEST_F(HomeReportExporterTest, WritesTheReportLayout)
{
    writeFile(storage + "/s/session-7.log", "log");
    writeFile(storage + "/s/audio.wav", "wav");
    writeFile(storage + "/s/c0.wav", "c0");
    writeFile(storage + "/s/c1.wav", "c1");
    const QString report = root.filePath("reports/deep/Report 1");
    exporter.writeReport(
        session(storage + "/s/session-7.log", storage + "/s/audio.wav", {storage + "/s/c0.wav", storage + "/s/c1.wav"}),
        url(report), inside);
    EXPECT_EQ(entries(report),
              (QStringList{"chunks", "chunks/c0.wav", "chunks/c1.wav", "recording.wav", "session.log"}));
    EXPECT_EQ(readFile(report + "/session.log"), "log");
    EXPECT_EQ(readFile(report + "/recording.wav"), "wav");
    EXPECT_EQ(readFile(report + "/chunks/c1.wav"), "c1");

    // Again into the same folder: entries of the same name are replaced, others stay.
    writeFile(report + "/notes.txt", "mine");
    writeFile(storage + "/s/session-7.log", "log 2");
    exporter.writeReport(session(storage + "/s/session-7.log", std::nullopt, {}), url(report), inside);
    EXPECT_EQ(readFile(report + "/session.log"), "log 2");
    EXPECT_EQ(readFile(report + "/notes.txt"), "mine");
}

TEST_F(HomeReportExporterTest, AnEmptySessionGivesAnEmptyFolder)
{
    const QString report = root.filePath("empty");
    exporter.writeReport(session(std::nullopt, std::nullopt, {}), url(report), inside);
    EXPECT_TRUE(QFileInfo(report).isDir());
    EXPECT_TRUE(entries(report).isEmpty());
}

TEST_F(HomeReportExporterTest, AMissingRecordingEndsTheReport)
{
    writeFile(storage + "/s/session.log", "log");
    writeFile(storage + "/s/c0.wav", "c0");
    const QString report = root.filePath("r");
    EXPECT_THROW(
        exporter.writeReport(session(storage + "/s/session.log", storage + "/s/gone.wav", {storage + "/s/c0.wav"}),
                             url(report), inside),
        HomeExportError);
    EXPECT_EQ(entries(report), QStringList{"session.log"});
}

TEST_F(HomeReportExporterTest, ChunksThatFailAreLeftOut)
{
    writeFile(storage + "/s/c0.wav", "c0");
    writeFile(storage + "/s/c2.wav", "c2");
    const QString outside = root.filePath("private/id_key");
    writeFile(outside, "key");
    const QString report = root.filePath("r");
    exporter.writeReport(
        session(std::nullopt, std::nullopt,
                {storage + "/s/c0.wav", storage + "/s/c1.wav", storage + "/s/..", outside, storage + "/s/c2.wav"}),
        url(report), inside);
    EXPECT_EQ(entries(report), (QStringList{"chunks", "chunks/c0.wav", "chunks/c2.wav"}));
}

TEST_F(HomeReportExporterTest, SourcesOutsideTheStorageFolderCountAsMissing)
{
    const QString outside = root.filePath("private/id_key");
    writeFile(outside, "key");
    const QString report = root.filePath("r");
    EXPECT_THROW(exporter.writeReport(session(outside, std::nullopt, {}), url(report), inside), HomeExportError);
    EXPECT_TRUE(entries(report).isEmpty());
    // Without a check nothing is read at all.
    EXPECT_THROW(exporter.writeReport(session(outside, std::nullopt, {}), url(report), {}), HomeExportError);
    EXPECT_TRUE(entries(report).isEmpty());
}
