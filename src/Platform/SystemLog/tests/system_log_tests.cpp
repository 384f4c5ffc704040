#include "Platform/SystemLog/stderr_system_log.h"
#include "Platform/SystemLog/system_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

using namespace SystemLog;

TEST(StderrSystemLog, OneLinePerEntryWithBreaksEscaped)
{
    const Entry entry{QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("Audio"), LogType::error,
                      QStringLiteral("first\nsecond \\ end")};
    EXPECT_EQ(StderrSystemLog::formatLine(entry),
              QByteArray("com.vorela.ai-assistant[Audio] error: first\\nsecond \\\\ end\n"));
}

TEST(StderrSystemLog, WritesTheWholeLineToItsDescriptor)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StderrSystemLog sink(fds[1]);
    sink.write({QStringLiteral("s"), QStringLiteral("c"), LogType::info, QStringLiteral("hello")});
    ::close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    EXPECT_EQ(QByteArray(buffer, static_cast<int>(n)), QByteArray("s[c] info: hello\n"));
}

// A terminal gets warnings and above, each under its own name; VORELA_LOG_LEVEL asks for more or less.
TEST(StderrSystemLog, LeavesOutWhatIsBelowTheAskedLevel)
{
    struct Case
    {
        const char* requested;
        LogType lowestWritten;
    };
    const std::vector<Case> cases{
        {"", LogType::warning},    {"debug", LogType::debug},   {"TRACE", LogType::debug},
        {" info ", LogType::info}, {"notice", LogType::notice}, {"warning", LogType::warning},
        {"error", LogType::error}, {"fault", LogType::fault},   {"verbose", LogType::warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        qputenv("VORELA_LOG_LEVEL", c.requested);
        const StderrSystemLog sink(2, standardErrorLevel());
        for (const LogType type :
             {LogType::debug, LogType::info, LogType::notice, LogType::warning, LogType::error, LogType::fault})
            EXPECT_EQ(sink.isEnabled(type), type >= c.lowestWritten) << static_cast<int>(type);
    }
    qunsetenv("VORELA_LOG_LEVEL");
    const Entry warning{QStringLiteral("s"), QStringLiteral("c"), LogType::warning, QStringLiteral("low disk")};
    EXPECT_EQ(StderrSystemLog::formatLine(warning), QByteArray("s[c] warning: low disk\n"));
}
