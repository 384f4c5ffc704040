#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/testing/run.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LoggingSupport;

namespace {

class JSONLogReaderTest : public ::testing::Test
{
protected:
    void put(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray line(const QByteArray& t, const QByteArray& msg, const QByteArray& md = {})
    {
        return R"({"lbl":"L","lvl":"info",)" + (md.isEmpty() ? QByteArray() : R"("md":)" + md + ",") + R"("msg":")"
            + msg + R"(","pid":1,"t":)" + t + R"(,"v":1})";
    }
    QByteArray exported() const
    {
        QFile file(destination);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QTemporaryDir out;
    QString destination = out.filePath(QStringLiteral("bundle/logs.jsonl"));
    JSONLogReader reader{dir.path(), 5};
    const QByteArray header = R"({"bundle":"b","v":1})";
};

TEST_F(JSONLogReaderTest, ReadsOldestFilesFirstAlternateAfterPrimary)
{
    put(QStringLiteral("app.4.jsonl"), line("1", "p4") + '\n');
    put(QStringLiteral("app.4.alt.jsonl"), line("1", "a4") + '\n');
    put(QStringLiteral("app.0.jsonl"), header + '\n' + line("1", "p0") + '\n');
    put(QStringLiteral("app.0.alt.jsonl"), line("1", "a0") + '\n');
    const auto slice = reader.exportRecordsNow(0, 10, destination, {});
    EXPECT_EQ(exported(),
              line("1", "p4") + '\n' + line("1", "a4") + '\n' + line("1", "p0") + '\n' + line("1", "a0") + '\n');
    EXPECT_EQ(slice, (JSONLogRecordSlice{exported().size(), 4, 0}));
}

TEST_F(JSONLogReaderTest, WindowIsInclusiveAndDamageIsCounted)
{
    put(QStringLiteral("app.0.jsonl"),
        header + '\n' + line("99.999", "early") + '\n' + line("100", "start") + '\n' + "\nplain text\n[1,2]\n"
            + line("200", "end") + '\n' + line("200.001", "late") + '\n' + R"({"msg":"broken","t":150,)" + '\n'
            + line("150", "unfinished"));
    const auto slice = reader.exportRecordsNow(100, 200, destination, {});
    EXPECT_EQ(exported(),
              line("100", "start") + '\n' + line("200", "end") + '\n' + R"({"msg":"broken","t":150,)" + '\n');
    EXPECT_EQ(slice.recordCount, 3);
    EXPECT_EQ(slice.corruptLineCount, 1);
}

TEST_F(JSONLogReaderTest, RescrubbingRewritesOnlyWhatChanged)
{
    const QByteArray clean = line("5", "fine", R"({"n":3,"s":"x"})");
    const QByteArray dirty = line("6", "token=abc", R"({"n":4})");
    const QByteArray broken = R"({"msg":"broken","t":7,)";
    put(QStringLiteral("app.0.jsonl"), clean + '\n' + dirty + '\n' + broken + '\n');
    const auto slice = reader.exportRecordsNow(0, 10, destination, &LogMessageScrubber::scrub);
    const QList<QByteArray> lines = exported().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], clean);
    QJsonObject rewritten = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(rewritten.value(QStringLiteral("msg")).toString(), QStringLiteral("<secret>"));
    rewritten.insert(QStringLiteral("msg"), QStringLiteral("token=abc"));
    EXPECT_EQ(rewritten, QJsonDocument::fromJson(dirty).object());
    EXPECT_EQ(slice.recordCount, 2);
    EXPECT_EQ(slice.corruptLineCount, 1);
}

TEST_F(JSONLogReaderTest, RescrubbingHandlesALoneSurrogate)
{
    // The JSON escape decodes to a lone surrogate, which the regular-expression engine refuses.
    put(QStringLiteral("app.0.jsonl"),
        line("5", R"(\ud800 password=x bob@example.com)", R"({"home":"\udc00 /home/bob/x"})") + '\n');
    const auto slice = reader.exportRecordsNow(0, 10, destination, &LogMessageScrubber::scrub);
    EXPECT_EQ(slice.recordCount, 1);
    const QByteArray text = exported();
    EXPECT_FALSE(text.contains("bob")) << text.toStdString();
    EXPECT_FALSE(text.contains("password")) << text.toStdString();
    const QJsonObject record = QJsonDocument::fromJson(text.trimmed()).object();
    EXPECT_EQ(record.value(QStringLiteral("msg")).toString(), QStringLiteral("\uFFFD <secret> <email>"));
    EXPECT_EQ(record.value(QStringLiteral("md")).toObject().value(QStringLiteral("home")).toString(),
              QStringLiteral("\uFFFD <path>"));
}

TEST_F(JSONLogReaderTest, MetadataKeyNamedTimeDoesNotHideTheRecord)
{
    // As the writer lays it out: "md" comes before "t", and metadata values are strings.
    const QByteArray written = line("150", "kept", R"({"t":"9"})");
    put(QStringLiteral("app.0.jsonl"), written + '\n' + line("300", "late", R"({"t":150})") + '\n');
    for (const bool rescrub : {false, true}) {
        const auto slice = reader.exportRecordsNow(100, 200, destination,
                                                   rescrub ? &LogMessageScrubber::scrub : JSONLogReader::Scrub());
        EXPECT_EQ(exported(), written + '\n');
        EXPECT_EQ(slice, (JSONLogRecordSlice{written.size() + 1, 1, 0}));
    }
}

TEST_F(JSONLogReaderTest, ReplacesAnExistingDestinationAndHandlesAnEmptyFolder)
{
    QDir().mkpath(QFileInfo(destination).absolutePath());
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content\n");
    }
    EXPECT_EQ(reader.exportRecordsNow(0, 10, destination, {}), JSONLogRecordSlice{});
    EXPECT_EQ(exported(), QByteArray());
}

TEST_F(JSONLogReaderTest, UnwritableDestinationFails)
{
    // A file where the destination's folder should be.
    put(QStringLiteral("blocker"), "x");
    EXPECT_THROW(reader.exportRecordsNow(0, 10, dir.filePath(QStringLiteral("blocker/logs.jsonl")), {}),
                 LogExportError);
}

// A full disk: /dev/full takes every write(2) with ENOSPC. A few lines stay in the file's buffer
// until the close; many fail while they are written.
TEST_F(JSONLogReaderTest, FullDiskFailsTheExport)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full";
    for (const int lines : {3, 20000}) {
        QByteArray bytes;
        for (int i = 0; i < lines; ++i)
            bytes += line("5", "entry " + QByteArray::number(i)) + '\n';
        put(QStringLiteral("app.0.jsonl"), bytes);
        for (const bool scrubbed : {false, true}) {
            QFile full(QStringLiteral("/dev/full"));
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
            try {
                const auto slice = reader.copyRecords(
                    full, 0, 10, scrubbed ? JSONLogReader::Scrub(&LogMessageScrubber::scrub) : JSONLogReader::Scrub());
                ADD_FAILURE() << lines << " lines reported as copied: " << slice.recordCount;
            } catch (const LogExportError& error) {
                EXPECT_EQ(error.kind(), LogExportError::Kind::writeFailed) << lines;
            }
            EXPECT_FALSE(full.isOpen());
        }
    }
}

TEST_F(JSONLogReaderTest, ExportSeesLinesLoggedJustBefore)
{
    LoggingBootstrap::resetForTesting();
    LoggingBootstrap::bootstrap(dir.path(), fdn::LogLevel::info, fdn::LogLevel::debug, QStringLiteral("b"), {},
                                std::make_shared<SystemLog::FakeSystemLog>());
    fdn::Logger(QStringLiteral("X")).debug("pending line alice@example.org");
    const auto slice = fdn::testing::runTask(reader.exportRecords(0, 1e12, destination, &LogMessageScrubber::scrub));
    LoggingBootstrap::resetForTesting();
    EXPECT_EQ(slice.recordCount, 1);
    EXPECT_TRUE(exported().contains("pending line <email>"));
}

TEST(JSONLogReaderScan, ReadsTheTopLevelTimeKeyOnly)
{
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"t": 12.5e1,"x":1})"), 125.0);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"t":+3})"), 3.0);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"t":"5","md":{"t":6}})"), std::nullopt);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"t":1-2})"), std::nullopt);
    EXPECT_EQ(JSONLogReader::scanTimestamp("\"t\""), std::nullopt);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"md":{"t":"9"},"t":150})"), 150.0);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"({"a":[{"t":1}],"s":"\"t\":2 }","t":3})"), 3.0);
    EXPECT_EQ(JSONLogReader::scanTimestamp(R"("t":4)"), std::nullopt);
}

} // namespace
