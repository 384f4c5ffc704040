#include "Startup/app_relauncher.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorela;

TEST(AppRelauncherTest, TheShellGetsTheProcessIdAndPathAsArgumentsAndTheApplicationQuits)
{
    QString program;
    QStringList arguments;
    int quits = 0;
    const QString path = QStringLiteral("/opt/it's \"vorela\"; rm -rf ~/$(x)/vorela");
    AppRelauncher relauncher(
        [&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return true;
        },
        [&] { ++quits; }, 4242, path);

    EXPECT_TRUE(relauncher.relaunch());
    EXPECT_EQ(program.toStdString(), "/bin/sh");
    ASSERT_EQ(arguments.size(), 5);
    EXPECT_EQ(arguments[0].toStdString(), "-c");
    EXPECT_FALSE(arguments[1].contains(QStringLiteral("4242")));
    EXPECT_FALSE(arguments[1].contains(QStringLiteral("vorela\"")));
    EXPECT_EQ(arguments[3].toStdString(), "4242");
    EXPECT_EQ(arguments[4], path);
    EXPECT_EQ(quits, 1);
}

TEST(AppRelauncherTest, AHelperThatCannotStartLeavesTheApplicationRunning)
{
    int quits = 0;
    AppRelauncher relauncher([](const QString&, const QStringList&) { return false; }, [&] { ++quits; }, 4242,
                             QStringLiteral("/usr/bin/vorela"));
    EXPECT_FALSE(relauncher.relaunch());
    EXPECT_EQ(quits, 0);
}

// The real shell: it waits for the process to be gone, then starts the path it was given, quotes
// and all, as one word.
TEST(AppRelauncherTest, TheShellLoopWaitsForTheProcessThenStartsTheExecutable)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    const QString executable = folder.filePath(QStringLiteral("it's a \"relaunch\" $(true)"));
    {
        QFile script(executable);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\ntouch '") + marker.toLocal8Bit() + "'\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(sleeper.waitForStarted());

    QProcess helper;
    AppRelauncher relauncher(
        [&](const QString& program, const QStringList& arguments) {
        helper.start(program, arguments);
        return helper.waitForStarted();
        },
        [] {}, sleeper.processId(), executable);
    ASSERT_TRUE(relauncher.relaunch());
    EXPECT_FALSE(helper.waitForFinished(100)); // still waiting for the process
    EXPECT_FALSE(QFile::exists(marker));
    ASSERT_TRUE(sleeper.waitForFinished(5000));
    ASSERT_TRUE(helper.waitForFinished(5000));
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(marker));
}
