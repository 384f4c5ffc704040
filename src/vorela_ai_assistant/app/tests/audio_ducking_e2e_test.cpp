// The real executable as the guardian of a duck: a process lowers a playing program's stream and
// is killed with -9; `vorela --audio-duck-guardian` gives the stream its exact volume back.

#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/tests/ducking_test_support.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace Platform::testing;
using fdn::testing::eventually;

TEST(AudioDuckingEndToEnd, TheGuardianGivesBackTheExactVolumeWhenItsParentIsKilled)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    Server server;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Player player(uniqueApplication());
    ASSERT_TRUE(eventually([&] { return server.streamOf(player.pid()).has_value(); }));

    QProcess holder;
    holder.start(QStringLiteral(VORELA_DUCK_TEST_HOLDER), {folder.path(), QStringLiteral(VORELA_EXECUTABLE)});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "ducked");
    ASSERT_EQ(server.streamOf(player.pid())->volume, stereo(fortyPercent));
    ASSERT_EQ(Platform::duckJournals(folder.path()).size(), 1);

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(5000);
    EXPECT_TRUE(eventually([&] {
        const auto seen = server.streamOf(player.pid());
        return seen && seen->volume == stereo(eightyPercent);
    }));
    EXPECT_TRUE(eventually([&] { return Platform::duckJournals(folder.path()).isEmpty(); }));
}

} // namespace
