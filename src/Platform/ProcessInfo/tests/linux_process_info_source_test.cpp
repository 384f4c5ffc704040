#include "Platform/ProcessInfo/linux_process_info_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Platform;

namespace {

// A /proc/<pid>/stat line whose fields 3.. are given; field 14/15 utime/stime, 22 starttime.
QByteArray statLine(const QByteArray& command, char state, long utime, long stime, long startTicks)
{
    QByteArray line = "4242 (" + command + ") " + state;
    for (int field = 4; field <= 30; ++field) {
        long value = 0;
        if (field == 14)
            value = utime;
        else if (field == 15)
            value = stime;
        else if (field == 22)
            value = startTicks;
        line += ' ' + QByteArray::number(qint64(value));
    }
    return line + '\n';
}

class FakeProcTree : public ::testing::Test
{
protected:
    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QString proc() const { return dir.filePath(QStringLiteral("proc")); }
    QString sys() const { return dir.filePath(QStringLiteral("sys")); }

    QTemporaryDir dir;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long page = ::sysconf(_SC_PAGESIZE);
};

TEST_F(FakeProcTree, ResidentSizeIsTheSecondStatmFieldInPages)
{
    write("proc/self/statm", "1000 250 30 5 0 100 0\n");
    LinuxProcessInfoSource source(proc(), sys());
    EXPECT_EQ(source.residentSizeBytes(), 250 * page);
}

TEST_F(FakeProcTree, ResidentSizeBeyondAnyByteCountIsAbsent)
{
    write("proc/self/statm", "1 9223372036854775807 30 5 0 100 0\n");
    LinuxProcessInfoSource source(proc(), sys());
    EXPECT_EQ(source.residentSizeBytes(), std::nullopt);
}

TEST_F(FakeProcTree, FootprintBeyondAnyByteCountIsAbsent)
{
    // Each figure in kilobytes fits a 64-bit count only below 2^53; together they must fit too.
    for (const char* status :
         {"RssAnon:\t9007199254740992 kB\n", "RssAnon:\t9007199254740991 kB\nRssShmem:\t9007199254740991 kB\n",
          "RssAnon:\t1 kB\nVmSwap:\t9223372036854775807\nRssShmem:\t1 kB\n"}) {
        write("proc/self/status", status);
        LinuxProcessInfoSource source(proc(), sys());
        EXPECT_EQ(source.physicalFootprintBytes(), std::nullopt) << status;
    }
}

TEST_F(FakeProcTree, FootprintAddsPrivateSharedAndSwappedMemory)
{
    write("proc/self/status",
          "Name:\tvorela\nVmRSS:\t  9000 kB\nRssAnon:\t  116 kB\nRssFile:\t 1584 kB\n"
          "RssShmem:\t 4 kB\nVmSwap:\t 8 kB\n");
    LinuxProcessInfoSource source(proc(), sys());
    EXPECT_EQ(source.physicalFootprintBytes(), (116 + 4 + 8) * 1024);
}

TEST_F(FakeProcTree, MissingFilesLeaveOnlyTheirOwnFigureAbsent)
{
    write("proc/self/statm", "1000 250 30 5 0 100 0\n");
    write("proc/self/status", "Name:\tvorela\nVmRSS:\t 9000 kB\n");
    LinuxProcessInfoSource source(proc(), sys());
    EXPECT_TRUE(source.residentSizeBytes().has_value());
    EXPECT_FALSE(source.physicalFootprintBytes().has_value());
    EXPECT_FALSE(source.processStartTime().has_value());
    EXPECT_FALSE(source.taskThreads().has_value());
}

TEST_F(FakeProcTree, StartTimeIsBootTimePlusStartTicksEvenWithParenthesesInTheCommand)
{
    write("proc/self/stat", statLine("we (ird) name", 'S', 0, 0, 5 * ticks));
    write("proc/stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 10\n");
    LinuxProcessInfoSource source(proc(), sys());
    ASSERT_TRUE(source.processStartTime().has_value());
    EXPECT_DOUBLE_EQ(*source.processStartTime(), 1700000005.0);
}

TEST_F(FakeProcTree, ThreadUsageIsLifetimeAverageFirstThenSincePreviousReading)
{
    // Uptime 100 s; thread 1 started at 60 s and used 10 s: 25 % on first read.
    write("proc/uptime", "100.00 50.00\n");
    write("proc/self/task/1/stat", statLine("vorela", 'R', 8 * ticks, 2 * ticks, 60 * ticks));
    write("proc/self/task/2/stat", statLine("kworker", 'I', 0, 0, 0));
    QDir().mkpath(dir.filePath("proc/self/task/3")); // listed, but gone before it could be read
    LinuxProcessInfoSource source(proc(), sys());

    auto threads = source.taskThreads();
    ASSERT_TRUE(threads.has_value());
    ASSERT_EQ(threads->size(), 3u);
    EXPECT_EQ((*threads)[0], (ThreadBasicInfo{250, false}));
    EXPECT_EQ((*threads)[1], (ThreadBasicInfo{0, true}));
    EXPECT_FALSE((*threads)[2].has_value());

    // Ten seconds later it has used 6 more seconds: 60 % of a processor.
    write("proc/uptime", "110.00 50.00\n");
    write("proc/self/task/1/stat", statLine("vorela", 'R', 12 * ticks, 4 * ticks, 60 * ticks));
    threads = source.taskThreads();
    ASSERT_TRUE(threads.has_value());
    EXPECT_EQ((*threads)[0], (ThreadBasicInfo{600, false}));
}

TEST_F(FakeProcTree, ThreadWhoseTimesOverflowAnyCountIsUnreadable)
{
    write("proc/uptime", "100.00 50.00\n");
    write("proc/self/task/1/stat", "1 (x) S 0 0 0 0 0 0 0 0 0 0 1e308 1e308 0 0 0 0 0 0 0 0 0\n");
    write("proc/self/task/2/stat", statLine("vorela", 'R', 8 * ticks, 2 * ticks, 60 * ticks));
    LinuxProcessInfoSource source(proc(), sys());

    const auto threads = source.taskThreads();
    ASSERT_TRUE(threads.has_value());
    ASSERT_EQ(threads->size(), 2u);
    EXPECT_FALSE((*threads)[0].has_value());
    EXPECT_EQ((*threads)[1], (ThreadBasicInfo{250, false}));
}

TEST_F(FakeProcTree, HardwareModelPrefersFirmwareNameThenCpuInfo)
{
    write("proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD EPYC\n");
    LinuxProcessInfoSource source(proc(), sys());
    EXPECT_EQ(source.hardwareModel(), QByteArray("AMD EPYC"));

    write("sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    EXPECT_EQ(source.hardwareModel(), QByteArray("ThinkPad X1 Carbon"));
}

TEST(VersionNumbers, LeadingDottedNumbersWithMissingPartsZero)
{
    struct Case
    {
        const char* text;
        std::optional<std::array<int, 3>> expected;
    };
    const Case cases[] = {
        {"12", std::array{12, 0, 0}},       {"22.04", std::array{22, 4, 0}}, {"6.1.0-13-amd64", std::array{6, 1, 0}},
        {"14.5.1.7", std::array{14, 5, 1}}, {"unknown", std::nullopt},       {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto version = parseVersionNumbers(QString::fromUtf8(c.text));
        ASSERT_EQ(version.has_value(), c.expected.has_value()) << c.text;
        if (version) {
            EXPECT_EQ((std::array{version->major, version->minor, version->patch}), *c.expected) << c.text;
        }
    }
}

TEST(SystemProcessInfo, ReadsThisProcess)
{
    auto& source = systemProcessInfo();
    EXPECT_GT(source.residentSizeBytes().value_or(0), 0);
    EXPECT_GT(source.physicalFootprintBytes().value_or(0), 0);
    const auto threads = source.taskThreads();
    ASSERT_TRUE(threads.has_value());
    EXPECT_FALSE(threads->empty());
    EXPECT_GT(source.processStartTime().value_or(0), 1.0e9);
    EXPECT_GE(source.processorCount(), 1);
}

} // namespace
