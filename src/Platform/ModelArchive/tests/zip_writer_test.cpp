#include "Platform/ModelArchive/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <optional>

using namespace Platform;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each entry's name and content (folders end with '/' and hold nothing), or nothing when the
// archive cannot be read.
std::optional<std::map<QString, QByteArray>> readArchive(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return std::nullopt;
    std::map<QString, QByteArray> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        QByteArray content(qsizetype(stat.size), '\0');
        if (stat.size > 0) {
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
            const zip_int64_t read = file ? zip_fread(file, content.data(), stat.size) : -1;
            if (file)
                zip_fclose(file);
            if (read != zip_int64_t(stat.size)) {
                zip_discard(archive);
                return std::nullopt;
            }
        }
        entries[QString::fromUtf8(stat.name)] = content;
    }
    zip_discard(archive);
    return entries;
}

class ZipWriterTest : public ::testing::Test
{
protected:
    QString source(const QString& name) const { return dir.filePath(QStringLiteral("source/") + name); }

    void SetUp() override { ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("source/sub"))); }

    QTemporaryDir dir;
    QString archive = dir.filePath(QStringLiteral("out.zip"));
};

TEST_F(ZipWriterTest, EmptyAndLargeFilesAndFoldersComeBackAsTheyWere)
{
    QByteArray large(24 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) % 251);
    ASSERT_TRUE(writeFile(source(QStringLiteral("empty.txt")), {}));
    ASSERT_TRUE(writeFile(source(QStringLiteral("sub/large.bin")), large));
    ASSERT_TRUE(writeFile(source(QStringLiteral("skipped.tmp")), "left out"));
    ASSERT_TRUE(QFile::link(source(QStringLiteral("empty.txt")), source(QStringLiteral("link.txt"))));

    ZipWriter writer(archive);
    writer.addFolder(QStringLiteral("root"));
    writer.addTree(dir.filePath(QStringLiteral("source")), QStringLiteral("root/"),
                   [](const QString&, const QString& entry) { return !entry.endsWith(QStringLiteral(".tmp")); });
    ASSERT_TRUE(writer.close()) << writer.failure().toStdString();
    EXPECT_TRUE(writer.failure().isEmpty());

    const auto entries = readArchive(archive);
    ASSERT_TRUE(entries.has_value());
    const std::map<QString, QByteArray> expected{
        {QStringLiteral("root/"), {}},
        {QStringLiteral("root/empty.txt"), {}},
        {QStringLiteral("root/sub/"), {}},
        {QStringLiteral("root/sub/large.bin"), large},
    };
    EXPECT_EQ(entries->size(), expected.size());
    for (const auto& [name, content] : expected) {
        const auto found = entries->find(name);
        ASSERT_NE(found, entries->end()) << name.toStdString();
        EXPECT_EQ(found->second.size(), content.size()) << name.toStdString();
        EXPECT_TRUE(found->second == content) << name.toStdString();
    }
}

TEST_F(ZipWriterTest, AnArchiveThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    ASSERT_TRUE(writeFile(source(QStringLiteral("a.txt")), "a"));
    const QString unreachable = dir.filePath(QStringLiteral("missing/folder/out.zip"));
    ZipWriter writer(unreachable);
    writer.addTree(dir.filePath(QStringLiteral("source")), QString());
    EXPECT_FALSE(writer.close());
    EXPECT_FALSE(writer.failure().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(unreachable));
}

TEST_F(ZipWriterTest, AFirstFailureStopsTheRestAndIsKept)
{
    ASSERT_TRUE(writeFile(source(QStringLiteral("a.txt")), "a"));
    ZipWriter writer(archive);
    writer.addFolder(QStringLiteral("same"));
    // A second folder entry of the same name is refused by the archive.
    writer.addFolder(QStringLiteral("same"));
    EXPECT_FALSE(writer.ok());
    const QString failure = writer.failure();
    EXPECT_FALSE(failure.isEmpty());
    writer.addFile(source(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(writer.failure(), failure);
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(ZipWriterTest, AWriterThatGoesWithoutClosingLeavesNothing)
{
    ASSERT_TRUE(writeFile(source(QStringLiteral("a.txt")), "a"));
    {
        ZipWriter writer(archive);
        writer.addFile(source(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
        EXPECT_TRUE(writer.ok());
    }
    EXPECT_FALSE(QFileInfo::exists(archive));
}

} // namespace
