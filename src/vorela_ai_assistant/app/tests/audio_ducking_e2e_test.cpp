// The real executable gives ducked sound back: as the guardian of a duck whose holder is killed
// with -9, and at start for a journal a dead run left with no guardian.

#include "process_signal.h"

#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/tests/ducking_test_support.h"

#include "Foundation/testing/desktop.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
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

    ASSERT_TRUE(vorela::e2e::signalProgram(holder.processId(), SIGKILL)) << "the holder had ended";
    holder.waitForFinished(5000);
    EXPECT_TRUE(eventually([&] {
        const auto seen = server.streamOf(player.pid());
        return seen && seen->volume == stereo(eightyPercent);
    }));
    EXPECT_TRUE(eventually([&] { return Platform::duckJournals(folder.path()).isEmpty(); }));
}

TEST(AudioDuckingEndToEnd, AJournalLeftWithoutAGuardianIsReplayedWhenTheApplicationStarts)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    Server server;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dataHome = root.filePath(QStringLiteral("XDG_DATA_HOME"));
    const QString journals = dataHome + QStringLiteral("/com.vorela.ai-assistant/AudioDucking");
    ASSERT_TRUE(QDir().mkpath(journals));
    Player player(uniqueApplication());
    ASSERT_TRUE(eventually([&] { return server.streamOf(player.pid()).has_value(); }));

    // No guardian: the holder's death leaves the stream lowered and its journal behind.
    QProcess holder;
    holder.start(QStringLiteral(VORELA_DUCK_TEST_HOLDER), {journals, QStringLiteral("-")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "ducked");
    ASSERT_TRUE(vorela::e2e::signalProgram(holder.processId(), SIGKILL)) << "the holder had ended";
    holder.waitForFinished(5000);
    ASSERT_EQ(server.streamOf(player.pid())->volume, stereo(fortyPercent));
    ASSERT_EQ(Platform::duckJournals(journals).size(), 1);

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(var), root.filePath(QString::fromLatin1(var)));
    // Its own instance socket; the sound server is found through the runtime folder, so name it.
    if (!environment.contains(QStringLiteral("PULSE_SERVER")))
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR")
                               + QStringLiteral("/pulse/native"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    // The end of the launch is an info line: standard error carries it only when asked.
    environment.insert(QStringLiteral("VORELA_LOG_LEVEL"), QStringLiteral("info"));
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    ASSERT_TRUE(vorela.waitForStarted(5000));
    EXPECT_TRUE(eventually([&] {
        const auto seen = server.streamOf(player.pid());
        return seen && seen->volume == stereo(eightyPercent);
    }));
    EXPECT_TRUE(eventually([&] { return Platform::duckJournals(journals).isEmpty(); }));
    // Quit once the launch is through, as a person would.
    vorela.setReadChannel(QProcess::StandardError);
    QByteArray errors;
    for (int i = 0; i < 100 && !errors.contains("Delayed initialization completed"); ++i) {
        vorela.waitForReadyRead(200);
        errors += vorela.readAllStandardError();
    }
    ASSERT_TRUE(vorela::e2e::signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    EXPECT_TRUE(vorela.waitForFinished(20000));
    EXPECT_EQ(vorela.exitCode(), 0);
}

} // namespace
