#include "DictationFlow/dictionary_csv_file.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace DictationFlow;
using DictionaryCSVFile::Refusal;

namespace {

std::string show(const DictionaryCSVFile::Contents& contents)
{
    if (contents.refusal)
        return "refused " + std::to_string(int(*contents.refusal));
    std::string out;
    for (const DictionaryCSVParser::Row& row : contents.rows) {
        out += "[" + row.word.toStdString();
        if (row.replacement)
            out += " => " + row.replacement->toStdString();
        out += "]";
    }
    return out + " refused rows " + std::to_string(contents.refusedRowCount);
}

std::string refusedAs(Refusal refusal)
{
    return "refused " + std::to_string(int(refusal));
}

QByteArray rowsOf(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "w" + QByteArray::number(i) + ",r\n";
    return bytes;
}

class DictionaryCSVFileTest : public ::testing::Test
{
protected:
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        file.close();
        return path;
    }

    QTemporaryDir m_dir;
};

struct FileCase
{
    const char* name;
    QByteArray bytes;
    std::string expected;
};

TEST_F(DictionaryCSVFileTest, ReadsOrRefusesEachFile)
{
    const QByteArray fourMiB(DictionaryCSVFile::maximumBytes, 'a');
    const std::vector<FileCase> cases = {
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF"
         "k8s,Kubernetes\r\nsolo\r\n",
         "[k8s => Kubernetes][solo] refused rows 0"},
        {"quotes and blank lines", "\"a,b\",\"say \"\"hi\"\"\"\n\n\nc,d\n",
         "[a,b => say \"hi\"][\nc => d] refused rows 0"},
        {"unclosed quote", "x,1\n\"open,2\ny,3", "[x => 1][open,2\ny,3] refused rows 0"},
        {"accented text", "caf\xC3\xA9,cafe\n", "[caf\xC3\xA9 => cafe] refused rows 0"},
        {"NUL in a word", QByteArray("ok,1\nb\0d,2\n", 11), "[ok => 1] refused rows 1"},
        {"bell in a replacement", "ok,1\nw,\x07\n", "[ok => 1] refused rows 1"},
        {"tabs and line feeds inside are fine", "\"a\tb\nc\",d", "[a\tb\nc => d] refused rows 0"},
        {"field of 1,000 units", QByteArray(1000, 'x') + ",r", "[" + std::string(1000, 'x') + " => r] refused rows 0"},
        {"field of 1,001 units", "ok\n" + QByteArray(1001, 'x') + ",r\nz,q", "[z => q] refused rows 1"},
        {"a 4 MiB field", fourMiB, " refused rows 1"},
        {"one byte over 4 MiB", fourMiB + "b", refusedAs(Refusal::tooLarge)},
        {"10,000 rows", rowsOf(10'000), ""},
        {"10,001 rows", rowsOf(10'001), refusedAs(Refusal::tooManyRows)},
        {"Latin-1 text", "caf\xE9,x\n", refusedAs(Refusal::invalidEncoding)},
        {"truncated last sequence", "caf\xC3", refusedAs(Refusal::invalidEncoding)},
        {"overlong form", "a\xC0\xAF,b", refusedAs(Refusal::invalidEncoding)},
        {"encoded surrogate", "a\xED\xA0\x80,b", refusedAs(Refusal::invalidEncoding)},
        {"empty file", "", " refused rows 0"},
    };
    for (const FileCase& c : cases) {
        const DictionaryCSVFile::Contents contents = DictionaryCSVFile::readBlocking(write("words.csv", c.bytes));
        if (c.expected.empty()) {
            EXPECT_FALSE(contents.refusal) << c.name;
            EXPECT_EQ(contents.rows.size(), 10'000) << c.name;
            EXPECT_EQ(contents.rows.last().word, QStringLiteral("w9999")) << c.name;
        } else {
            EXPECT_EQ(show(contents), c.expected) << c.name;
        }
        // The bytes alone decide, whether they come from a file or not.
        EXPECT_EQ(show(DictionaryCSVFile::fromBytes(c.bytes)), show(contents)) << c.name;
    }
}

TEST_F(DictionaryCSVFileTest, OnlyRegularFilesAreRead)
{
    const QString fifo = m_dir.filePath(QStringLiteral("words.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = m_dir.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(write("target.csv", "a,b\n"), link));

    // No writer ever opens the FIFO: a read that waited for one would hit the guard.
    EXPECT_EQ(show(fdn::testing::runTask(DictionaryCSVFile::read(fifo))), refusedAs(Refusal::notRegularFile));
    EXPECT_EQ(show(DictionaryCSVFile::readBlocking(folder)), refusedAs(Refusal::notRegularFile));
    EXPECT_EQ(show(DictionaryCSVFile::readBlocking(m_dir.filePath(QStringLiteral("missing.csv")))),
              refusedAs(Refusal::unreadable));
    EXPECT_EQ(show(fdn::testing::runTask(DictionaryCSVFile::read(link))), "[a => b] refused rows 0");
}

} // namespace
