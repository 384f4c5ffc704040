#include "Platform/ModelArchive/model_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace Platform;

namespace {

struct Item
{
    QByteArray name;
    QByteArray content; // a link's target for links
    bool link = false;
    // The entry's Unix mode, when it has one beyond a link's.
    mode_t mode = 0;
};

// Writes `items` as a stored (uncompressed) archive, names exactly as given.
bool writeArchive(const QString& path, const std::vector<Item>& items)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& item : items) {
        zip_int64_t index = -1;
        if (item.name.endsWith('/')) {
            index = zip_dir_add(archive, item.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source = zip_source_buffer(archive, item.content.constData(),
                                                     zip_uint64_t(item.content.size()), 0);
            index = zip_file_add(archive, item.name.constData(), source, ZIP_FL_ENC_RAW);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        if (item.link || item.mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(item.link ? S_IFLNK | 0777 : item.mode) << 16);
    }
    return zip_close(archive) == 0;
}

bool rewrite(const QString& path, const std::function<void(QByteArray&)>& change)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    change(bytes);
    file.resize(0);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// Every path below `root` with its kind and content, so a comparison shows any change.
QStringList snapshot(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink())
            line += QStringLiteral(" -> ")
                + QString::fromStdString(std::filesystem::read_symlink(info.filePath().toStdString()).string());
        else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            line += QStringLiteral(" = ") + QString::fromLatin1(file.readAll().toHex());
        }
        lines << line;
    }
    lines.sort();
    return lines;
}

class ModelArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder sits two levels down, so "../.." names and links land in the sandbox.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("a/b/out")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("a/inner")));
        QFile old(m_dir.filePath(QStringLiteral("a/b/old.onnx")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old model");
    }
    QString archivePath() const { return m_dir.filePath(QStringLiteral("model.zip")); }
    QString outFolder() const { return m_dir.filePath(QStringLiteral("a/b/out")); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ModelArchiveTest, UnpacksFoldersFilesAndInsideLinks)
{
    ASSERT_TRUE(writeArchive(archivePath(),
                             {{"voice.mlmodelc/", {}},
                              {"voice.mlmodelc/model.onnx", "ONNX bytes"},
                              {"voice.mlmodelc/data/empty.bin", {}},
                              {"voice.mlmodelc/data/up", "../model.onnx", true},
                              {"top", "voice.mlmodelc/./model.onnx", true}}));
    EXPECT_EQ(extractModelArchive(archivePath(), outFolder()), std::nullopt);
    EXPECT_EQ(snapshot(outFolder()),
              QStringList({QStringLiteral("top -> voice.mlmodelc/./model.onnx"), QStringLiteral("voice.mlmodelc"),
                           QStringLiteral("voice.mlmodelc/data"), QStringLiteral("voice.mlmodelc/data/empty.bin = "),
                           QStringLiteral("voice.mlmodelc/data/up -> ../model.onnx"),
                           QStringLiteral("voice.mlmodelc/model.onnx = ")
                               + QString::fromLatin1(QByteArray("ONNX bytes").toHex())}));
}

TEST_F(ModelArchiveTest, HostileArchivesAreRefusedWithoutTouchingAnythingOutside)
{
    struct Case
    {
        const char* name;
        std::vector<Item> items;
        std::function<void(QByteArray&)> damage;
        ModelArchiveError error;
    };
    const auto flipContent = [](QByteArray& bytes) {
        const auto at = bytes.indexOf("PAYLOAD-PAYLOAD");
        bytes[at + 3] = 'x';
    };
    const auto renameSecond = [](QByteArray& bytes) { bytes.replace("dup2", "dup1"); };
    const Case cases[] = {
        {"dot dot", {{"m.mlmodelc/../../escaped.txt", "x"}}, {}, ModelArchiveError::unsafeName},
        {"leading dot dot", {{"../escaped.txt", "x"}}, {}, ModelArchiveError::unsafeName},
        {"absolute", {{"/tmp/escaped.txt", "x"}}, {}, ModelArchiveError::unsafeName},
        {"backslash", {{"m.mlmodelc\\..\\..\\escaped.txt", "x"}}, {}, ModelArchiveError::unsafeName},
        {"dot part", {{"m.mlmodelc/./x", "x"}}, {}, ModelArchiveError::unsafeName},
        {"link out", {{"m.mlmodelc/out", "../../../inner", true}}, {}, ModelArchiveError::unsafeLink},
        {"absolute link", {{"out", "/etc", true}}, {}, ModelArchiveError::unsafeLink},
        {"link climbing after a name",
         {{"self", ".", true}, {"esc", "self/../..", true}},
         {},
         ModelArchiveError::unsafeLink},
        {"entry through a link", {{"l", "m", true}, {"l/x", "x"}}, {}, ModelArchiveError::unsafeLink},
        {"entry through a later link", {{"l/x", "x"}, {"l", "m", true}}, {}, ModelArchiveError::unsafeLink},
        // libzip itself refuses to open an archive whose directory names one entry twice.
        {"same name twice", {{"dup1", "a"}, {"dup2", "b"}}, renameSecond, ModelArchiveError::unreadable},
        {"file and folder of one name", {{"m", "a"}, {"m/", {}}}, {}, ModelArchiveError::duplicateName},
        {"bad crc", {{"m.mlmodelc/model.onnx", "PAYLOAD-PAYLOAD"}}, flipContent, ModelArchiveError::damagedEntry},
        {"truncated",
         {{"m.mlmodelc/model.onnx", QByteArray(4000, 'z')}},
         [](QByteArray& bytes) { bytes.chop(bytes.size() / 2); },
         ModelArchiveError::unreadable},
        {"character device", {{"tty", {}, false, S_IFCHR | 0666}}, {}, ModelArchiveError::unsafeEntryType},
        {"block device", {{"sda", {}, false, S_IFBLK | 0660}}, {}, ModelArchiveError::unsafeEntryType},
        {"pipe", {{"fifo", {}, false, S_IFIFO | 0644}}, {}, ModelArchiveError::unsafeEntryType},
        {"not an archive",
         {{"x", "x"}},
         [](QByteArray& bytes) { bytes = "PK but nothing else"; },
         ModelArchiveError::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(outFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outFolder()));
        ASSERT_TRUE(writeArchive(archivePath(), c.items));
        if (c.damage) {
            ASSERT_TRUE(rewrite(archivePath(), c.damage));
        }
        QStringList before =
            snapshot(m_dir.path()).filter(QRegularExpression(QStringLiteral("^(?!a/b/out)(?!model.zip)")));
        EXPECT_EQ(extractModelArchive(archivePath(), outFolder()), c.error);
        EXPECT_EQ(snapshot(m_dir.path()).filter(QRegularExpression(QStringLiteral("^(?!a/b/out)(?!model.zip)"))),
                  before);
    }
}

TEST_F(ModelArchiveTest, ProgramFilesKeepTheirExecuteBitsButNeverSetIdBits)
{
    ASSERT_TRUE(
        writeArchive(archivePath(),
                     {{"bin/vorela", "ELF", false, S_IFREG | 06755}, {"share/readme", "text", false, S_IFREG | 0644}}));
    ModelArchiveOptions options;
    options.keepExecutableBits = true;
    ASSERT_EQ(extractModelArchive(archivePath(), outFolder(), options), std::nullopt);
    struct stat program
    {
    };
    struct stat text
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(outFolder() + QStringLiteral("/bin/vorela")).constData(), &program), 0);
    ASSERT_EQ(::stat(QFile::encodeName(outFolder() + QStringLiteral("/share/readme")).constData(), &text), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u);
    EXPECT_EQ(text.st_mode & 07777, 0600u);
}

TEST_F(ModelArchiveTest, EntriesHoldingMoreThanTheCapAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE(writeArchive(archivePath(), {{"a", QByteArray(600, 'a')}, {"b", QByteArray(600, 'b')}}));
    ModelArchiveOptions options;
    options.maxTotalSize = 1000;
    EXPECT_EQ(extractModelArchive(archivePath(), outFolder(), options), ModelArchiveError::tooLarge);
    EXPECT_TRUE(snapshot(outFolder()).isEmpty());
    options.maxTotalSize = 1200;
    EXPECT_EQ(extractModelArchive(archivePath(), outFolder(), options), std::nullopt);
}
