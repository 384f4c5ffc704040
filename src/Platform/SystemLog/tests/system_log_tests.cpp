#include "Platform/SystemLog/stderr_system_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
