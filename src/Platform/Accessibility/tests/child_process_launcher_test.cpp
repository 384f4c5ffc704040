#include "Platform/Accessibility/child_process_launcher.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/threads.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace Platform::Accessibility {
namespace {

using namespace std::chrono_literals;

struct Outcome
{
    fdn::OneShot<bool> started;
    fdn::OneShot<QString> failed;
    fdn::OneShot<ChildTermination> ended;

    ChildProcessEvents events() const
    {
        return {[s = started] { s.resolve(true); }, [f = failed](QString reason) { f.resolve(reason); },
                [e = ended](ChildTermination end) { e.resolve(end); }};
    }
};

QStringList shell(const QString& script)
{
    return {QStringLiteral("-c"), script};
}

// The kernel keeps 15 bytes of a thread's name.
int launcherThreads()
{
    return fdn::testing::threadsNamed(QStringLiteral("com.vorela.acce"));
}

TEST(QtChildProcessLauncher, reportsAnExitStatusOrTheSignalThatEndedTheChild)
{
    QtChildProcessLauncher launcher;
    struct Case
    {
        const char* script;
        ChildTermination::Reason reason;
        int status;
    };
    const Case cases[] = {
        {"exit 0", ChildTermination::Reason::exited, 0},
        {"exit 3", ChildTermination::Reason::exited, 3},
        {"kill -KILL $$", ChildTermination::Reason::signalled, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome outcome;
        launcher.launch(QStringLiteral("/bin/sh"), shell(QString::fromLatin1(c.script)), outcome.events());
        const auto end = outcome.ended.waitBlocking(10s);
        ASSERT_TRUE(end.has_value());
        EXPECT_TRUE(outcome.started.isResolved());
        EXPECT_EQ(end->reason, c.reason);
        EXPECT_EQ(end->status, c.status);
    }
}

TEST(QtChildProcessLauncher, theChildInheritsTheEnvironmentAndItsStreamsGoNowhere)
{
    QTemporaryDir dir;
    qputenv("VORELA_CHILD_TEST", "inherited");
    QtChildProcessLauncher launcher;
    Outcome outcome;
    const QString file = dir.filePath(QStringLiteral("seen"));
    // Reading standard input ends at once on the null device; a pipe left open would block.
    launcher.launch(
        QStringLiteral("/bin/sh"),
        shell(QStringLiteral("cat; echo \"$VORELA_CHILD_TEST\" > '%1'; echo noise; echo noise >&2").arg(file)),
        outcome.events());
    const auto end = outcome.ended.waitBlocking(10s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 0);
    QFile seen(file);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), QByteArray("inherited\n"));
}

TEST(QtChildProcessLauncher, aTerminateRequestSendsTheTerminationSignal)
{
    QtChildProcessLauncher launcher;
    Outcome outcome;
    auto child = launcher.launch(QStringLiteral("/bin/sh"), shell(QStringLiteral("exec sleep 30")), outcome.events());
    ASSERT_TRUE(outcome.started.waitBlocking(10s).has_value());
    child->terminate();
    const auto end = outcome.ended.waitBlocking(10s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->reason, ChildTermination::Reason::signalled);
    EXPECT_EQ(end->status, 15);
}

TEST(QtChildProcessLauncher, itsThreadRunsFromTheFirstLaunchUntilTheLauncherEnds)
{
    ASSERT_EQ(launcherThreads(), 0);
    {
        QtChildProcessLauncher neverUsed;
    }
    EXPECT_EQ(launcherThreads(), 0) << "no thread for a launcher that launched nothing";

    auto launcher = std::make_unique<QtChildProcessLauncher>();
    EXPECT_EQ(launcherThreads(), 0);
    for (const char* script : {"exit 0", "exit 4"}) {
        Outcome outcome;
        launcher->launch(QStringLiteral("/bin/sh"), shell(QString::fromLatin1(script)), outcome.events());
        ASSERT_TRUE(outcome.ended.waitBlocking(10s).has_value()) << script;
        EXPECT_EQ(launcherThreads(), 1) << script;
    }
    Outcome running;
    launcher->launch(QStringLiteral("/bin/sh"), shell(QStringLiteral("exec sleep 30")), running.events());
    ASSERT_TRUE(running.started.waitBlocking(10s).has_value());
    launcher.reset();
    // Qt's threads are detached: the kernel lets go of one a moment after its wait returned.
    EXPECT_TRUE(fdn::testing::eventually([] { return launcherThreads() == 0; }, 15s));
}

TEST(QtChildProcessLauncher, aProgramThatCannotStartSaysWhy)
{
    QtChildProcessLauncher launcher;
    Outcome outcome;
    launcher.launch(QStringLiteral("/nonexistent/vorela-probe"), {}, outcome.events());
    const auto reason = outcome.failed.waitBlocking(10s);
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_FALSE(outcome.started.isResolved());
    EXPECT_FALSE(outcome.ended.isResolved());
}

} // namespace
} // namespace Platform::Accessibility
