// The test's side of a run killed at random: whole lines only, and a program that was never
// ready or ended on its own is a failure, not a kill.
#include "Foundation/testing/until_killed.h"

#include <gtest/gtest.h>

namespace {

using fdn::testing::killAfter;
using namespace std::chrono_literals;

const QString shell = QStringLiteral("/bin/sh");

TEST(UntilKilled, KeepsTheWholeLinesOfAProgramKilledWhileItWorks)
{
    // The last line never ends: the kill cuts it short.
    const auto run = killAfter(
        shell, {QStringLiteral("-c"), QStringLiteral("echo ready; echo one; printf two; exec sleep 30")}, 200ms);
    EXPECT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_EQ(run.lines, (QStringList{QStringLiteral("ready"), QStringLiteral("one")}));
}

TEST(UntilKilled, AProgramNotReadyOrEndedBeforeTheKillIsAFailure)
{
    const struct
    {
        const char* name;
        const char* script;
        bool awaitReady;
    } cases[] = {
        {"never ready", "echo starting; exec sleep 30", true},
        {"ended before the kill", "echo ready; exit 4", true},
        {"ended without being waited for", "exit 0", false},
    };
    for (const auto& c : cases) {
        const auto run = killAfter(shell, {QStringLiteral("-c"), QString::fromLatin1(c.script)}, 300ms, c.awaitReady);
        EXPECT_FALSE(run.failure.isEmpty()) << c.name;
    }
}

} // namespace
