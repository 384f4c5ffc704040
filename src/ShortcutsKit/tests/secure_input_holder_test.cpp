#include "ShortcutsKit/secure_input_holder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using Record = SecureInputHolder::ApplicationRecord;

std::optional<Record> editorRecord(qint32 pid)
{
    if (pid == 4242)
        return Record{QStringLiteral("org.example.Passwords"), QStringLiteral("Passwords")};
    return std::nullopt;
}

TEST(SecureInputHolder, CurrentFromTheReportedPid)
{
    struct Case
    {
        const char* name;
        std::optional<std::int64_t> pid;
        std::optional<SecureInputHolder> expected;
    };
    const Case cases[] = {
        {"nobody holds the keyboard", std::nullopt, std::nullopt},
        {"holder unknown", 0, std::nullopt},
        {"negative", -5, std::nullopt},
        {"beyond a 32-bit pid", std::int64_t(1) << 32, std::nullopt},
        {"a running application", 4242,
         SecureInputHolder{4242, QStringLiteral("org.example.Passwords"), QStringLiteral("Passwords")}},
        {"an exited process", 777, SecureInputHolder{777, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto pid = c.pid;
        EXPECT_EQ(SecureInputHolder::current([pid] { return pid; }, editorRecord), c.expected) << c.name;
    }
}

TEST(SecureInputHolder, Summary)
{
    EXPECT_EQ(SecureInputHolder({12, QStringLiteral("org.example.Vault"), QStringLiteral("Vault")}).summary(),
              QStringLiteral("Vault (pid 12, org.example.Vault)"));
    EXPECT_EQ(SecureInputHolder({777, std::nullopt, std::nullopt}).summary(),
              QStringLiteral("unknown process (pid 777)"));
    EXPECT_EQ(SecureInputHolder({13, std::nullopt, QStringLiteral("Vault")}).summary(),
              QStringLiteral("Vault (pid 13)"));
}

TEST(SecureInputHolder, LoginWindow)
{
    EXPECT_FALSE(SecureInputHolder({1, std::nullopt, QStringLiteral("loginwindow")}).isLoginWindow());
    EXPECT_TRUE(SecureInputHolder({1, QStringLiteral("com.apple.loginwindow"), std::nullopt}).isLoginWindow());
}

TEST(SecureInputHolder, RunningApplicationReadsTheProcess)
{
    const auto self = SecureInputHolder::runningApplication(qint32(QCoreApplication::applicationPid()));
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->localizedName && !self->localizedName->isEmpty());
    // No process has pid 0x7fffffff (above the kernel's pid limit).
    EXPECT_EQ(SecureInputHolder::runningApplication(0x7fffffff), std::nullopt);
}

TEST(SecureInputEpisodeSummary, AbsentTimeToReadyDiffersFromZero)
{
    SecureInputEpisodeSummary a{1200, std::nullopt, 3, 0, 1, 2, 1};
    SecureInputEpisodeSummary b = a;
    EXPECT_EQ(a, b);
    b.timeToReadyMs = 0;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace ShortcutsKit
