#include "LoggingSupport/log_stream_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LoggingSupport;

namespace {

class LogStreamReaderTest : public ::testing::Test
{
protected:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray line(double t, const char* msg)
    {
        return QByteArray(R"({"lbl":"L","lvl":"info","msg":")") + msg + R"(","pid":1,"t":)"
            + QByteArray::number(t, 'f', 3) + R"(,"v":1})" + '\n';
    }
    static QStringList messages(const std::vector<LogStreamRecord>& records)
    {
        QStringList out;
        for (const auto& r : records)
            out << r.message;
        return out;
    }
    QTemporaryDir dir;
    LogStreamReader reader{dir.path(), 5};
};

TEST_F(LogStreamReaderTest, LimitKeepsNewestLinesInLineOrder)
{
    QByteArray bytes = R"({"bundle":"b","v":1})"
                       "\n";
    for (int i = 1; i <= 5; ++i)
        bytes += line(i, QByteArray::number(i).constData());
    write(QStringLiteral("app.0.jsonl"), bytes);
    EXPECT_EQ(messages(reader.recentRecords(3)), (QStringList{"3", "4", "5"}));
    EXPECT_TRUE(reader.recentRecords(0).empty());
}

TEST_F(LogStreamReaderTest, OlderIndexesFirstAlternateBeforePrimary)
{
    write(QStringLiteral("app.1.jsonl"), line(1, "p1"));
    write(QStringLiteral("app.1.alt.jsonl"), line(2, "a1"));
    write(QStringLiteral("app.0.jsonl"), line(3, "p0"));
    write(QStringLiteral("app.0.alt.jsonl"), line(4, "a0"));
    EXPECT_EQ(messages(reader.recentRecords(LogStreamReader::defaultRecordLimit)),
              (QStringList{"a1", "p1", "a0", "p0"}));
}

TEST_F(LogStreamReaderTest, SkipsDamagedHeaderEmptyAndUnfinishedLines)
{
    write(QStringLiteral("app.0.jsonl"),
          line(1, "a")
              + R"({"bundle":"b","v":1})"
                "\n\nnot json\n"
              + line(2, "b")
              + R"({"t":"3","msg":"string time"})"
                "\n"
              + R"({"t":4,"msg":"unfinished"})");
    EXPECT_EQ(messages(reader.recentRecords(10)), (QStringList{"a", "b"}));
}

TEST_F(LogStreamReaderTest, DecodesLooseFields)
{
    write(QStringLiteral("app.0.jsonl"),
          R"({"t":5,"lvl":"ERROR","md":{"n":12,"s":"x"},"pid":4294967297.9,"tid":9.7})"
          "\n"
          R"({"t":6,"lvl":"loud"})"
          "\n");
    const auto records = reader.recentRecords(10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, fdn::LogLevel::error);
    EXPECT_EQ(records[0].metadata.at(QStringLiteral("n")), QStringLiteral("12"));
    EXPECT_EQ(records[0].pid, 1);
    EXPECT_EQ(records[0].tid, 9u);
    EXPECT_EQ(records[0].id, QStringLiteral("5.0|1|9||"));
    EXPECT_EQ(records[1].level, fdn::LogLevel::info);
}

TEST_F(LogStreamReaderTest, CutoffExcludesEqualTimesAndStopsAtOlderIndexes)
{
    write(QStringLiteral("app.0.jsonl"), line(10, "a") + line(20, "b"));
    write(QStringLiteral("app.1.jsonl"), line(30, "older index but newer time"));
    EXPECT_EQ(messages(reader.records(10, 100)), (QStringList{"older index but newer time", "b"}));
    // Every entry of index 0 is at or before the cutoff: index 1 is never read.
    EXPECT_TRUE(reader.records(20, 100).empty());
}

TEST_F(LogStreamReaderTest, IdsIgnoreMessageTextAfter128Characters)
{
    const QByteArray prefix(128, 'm');
    write(QStringLiteral("app.0.jsonl"),
          line(1, QByteArray(prefix + "x").constData()) + line(1, QByteArray(prefix + "y").constData()));
    const auto records = reader.recentRecords(10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, records[1].id);
    EXPECT_NE(records[0], records[1]);
}

} // namespace
