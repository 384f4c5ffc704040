// The real executable in a headless desktop: a user signed in at the identity stand-in with
// onboarding finished opens the gate at launch, and a quit runs the termination order.

#include "e2e_support.h"
#include "notice_collector.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/SystemLog/journal_system_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QLocalServer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using vorela::e2e::logFiles;
using vorela::e2e::signalProgram;

namespace {

// The test's environment on the desktop's X11 display, with every folder the executable writes to
// below `root`.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir& root)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(var), root.filePath(QString::fromLatin1(var)));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    return environment;
}

} // namespace

using vorela::e2e::logged;
using vorela::e2e::loggedMessages;

TEST(VorelaEndToEnd, SignedInOnboardedUserOpensTheGateAndQuitRunsTheTerminationOrder)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());

    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));

    const fdn::testing::Guard guard{std::chrono::seconds(20), false};
    fdn::testing::detail::pumpUntil(
        [&] {
        return vorela.state() == QProcess::NotRunning || logged(QStringLiteral("Delayed initialization completed"));
        },
        guard);
    ASSERT_EQ(vorela.state(), QProcess::Running);
    fdn::testing::detail::pumpUntil(
        [&] {
        return logged(QStringLiteral("start: initial isEnabled=true"))
            || logged(QStringLiteral("recompute: reason=user-changed newValue=true"));
        },
        guard);
    const QStringList launched = loggedMessages().filter(QStringLiteral(" app.launch.ready "));
    EXPECT_FALSE(launched.isEmpty());

    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning; }, guard);
    EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorela.exitCode(), 0);

    const QStringList messages = loggedMessages();
    const auto stopping = messages.indexOf(QStringLiteral("App terminating, cleaning up integrations..."));
    const auto completed = messages.indexOf(QStringLiteral("Termination completed"));
    ASSERT_GE(stopping, 0);
    EXPECT_GT(completed, stopping);
    // A quit is no fault: the shortcut event loop it stops ends without a warning.
    EXPECT_FALSE(messages.filter(QStringLiteral("eventStream loop started")).isEmpty());
    const QStringList ended = messages.filter(QStringLiteral("eventStream loop ended"));
    EXPECT_TRUE(ended.isEmpty()) << ended.join(u'\n').toStdString();
}

// Damaged or missing stores at start-up: each is logged, the application runs, and a quit still
// ends it normally.
TEST(VorelaEndToEnd, DamagedStoresAtStartUpAreLoggedAndTheApplicationRuns)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";

    struct Case
    {
        const char* name;
        const char* file; // below the case's data or config folder, filled with garbage
        bool inConfig;
        bool withoutSessionBus; // no secret service (nor any other session service)
        const char* expectedLine;
    };
    const std::vector<Case> cases{
        {"corrupt defaults file", "com.vorela.ai-assistant/com.vorela.ai-assistant.json", true, false, "movedTo="},
        // Kept aside whole, and a new one takes the diagnostics.
        {"unreadable database", "com.vorela.ai-assistant/Diagnostics/diagnostics.db", false, false,
         "Database file is damaged; it is moved aside whole and a new one is started"},
        // With nobody kept signed in nothing asks the keyring at start: the person is told why
        // dictation and reading are off.
        {"missing keyring", nullptr, false, true, "Dictation and reading aloud are off: no one is signed in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(var), root.filePath(QString::fromLatin1(var)));
        if (c.file) {
            const QString folder = root.filePath(QString::fromLatin1(c.inConfig ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME"));
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.file);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile garbage(path);
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray("{\"truncated\": ") + QByteArray(4096, '\x17'));
        }
        if (c.withoutSessionBus)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        // Its own instance socket: the other cases' processes are gone, but be independent of them.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());

        QProcess vorela;
        vorela.setProcessEnvironment(environment);
        vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
        ASSERT_TRUE(vorela.waitForStarted(5000));
        // Lines written before logging is set up reach standard error only.
        QByteArray errors;
        const QString dataHome = root.filePath(QStringLiteral("XDG_DATA_HOME"));
        const fdn::testing::Guard guard{std::chrono::seconds(20), false};
        fdn::testing::detail::pumpUntil(
            [&] {
            errors += vorela.readAllStandardError();
            const QByteArray all = errors + logFiles(dataHome);
            return vorela.state() == QProcess::NotRunning
                || (all.contains("Delayed initialization completed") && all.contains(c.expectedLine));
            },
            guard);
        ASSERT_EQ(vorela.state(), QProcess::Running) << errors.toStdString();
        ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
        fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning; }, guard);
        EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vorela.exitCode(), 0);
    }
}

namespace {

using Platform::Accessibility::testing::setAccessibilityEnabled;

struct Finished
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray output;
};

Finished runToEnd(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.setProcessChannelMode(QProcess::MergedChannels);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), arguments);
    vorela.waitForFinished(20000);
    return {vorela.exitCode(), vorela.exitStatus(), vorela.readAll()};
}

} // namespace

// Help, the version and a mistyped option are answered on the terminal, without a display, and
// nothing of the application starts: no log, no settings, no instance socket.
TEST(VorelaEndToEnd, HelpVersionAndAnUnknownOptionAnswerAndStartNothing)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char* output; // begins standard output
        const char* errors; // in standard error
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--help")}, 0, "Usage: vorela [options] [link...]", ""},
        {{QStringLiteral("-h")}, 0, "Usage: vorela [options] [link...]", ""},
        {{QStringLiteral("--version")}, 0, "vorela 0.1.0", ""},
        {{QStringLiteral("vorela://auth"), QStringLiteral("--version")}, 0, "vorela 0.1.0", ""},
        {{QStringLiteral("--no-such-option")}, 2, "", "vorela: Unknown option 'no-such-option'."},
        {{QStringLiteral("-x")}, 2, "", "vorela: Unknown option 'x'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir root;
        auto environment = isolatedEnvironment(root);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

        QProcess vorela;
        vorela.setProcessEnvironment(environment);
        vorela.start(QStringLiteral(VORELA_EXECUTABLE), c.arguments);
        ASSERT_TRUE(vorela.waitForFinished(10000));
        const QByteArray output = vorela.readAllStandardOutput();
        const QByteArray errors = vorela.readAllStandardError();
        EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vorela.exitCode(), c.exitCode) << errors.toStdString();
        EXPECT_TRUE(output.startsWith(c.output)) << output.toStdString();
        EXPECT_TRUE(errors.contains(c.errors)) << errors.toStdString();
        if (c.arguments.first() == QLatin1String("-h") || c.arguments.first() == QLatin1String("--help")) {
            // The whole product, not one of its features.
            EXPECT_TRUE(output.contains("reads text aloud")) << output.toStdString();
            EXPECT_TRUE(output.contains("dictate into any text field")) << output.toStdString();
        }
        if (c.exitCode == 0)
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        else
            EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        EXPECT_TRUE(QDir(root.path()).isEmpty()) << QDir(root.path()).entryList().join(u' ').toStdString();
    }
}

namespace {

// A launch in folders of its own, run until its delayed start completed and then ended with
// SIGTERM: what it wrote to standard error and to its log files.
struct Launch
{
    QByteArray errors;
    QByteArray logs;
    bool ranToTheEnd = false;
};

// `adjust` changes the launch's environment (its XDG folders already point into `root`).
Launch launchAndQuit(const std::function<void(QProcessEnvironment&)>& adjust, const QStringList& extraLines = {})
{
    QTemporaryDir root;
    auto environment = isolatedEnvironment(root);
    adjust(environment);
    const QString dataHome = root.filePath(QStringLiteral("XDG_DATA_HOME"));

    Launch launch;
    QProcess vorela;
    vorela.setProcessEnvironment(environment);
    vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
    if (!vorela.waitForStarted(5000))
        return launch;
    const fdn::testing::Guard guard{std::chrono::seconds(20), false};
    fdn::testing::detail::pumpUntil(
        [&] {
        launch.errors += vorela.readAllStandardError();
        const QByteArray logs = logFiles(dataHome);
        if (vorela.state() == QProcess::NotRunning || !logs.contains("Delayed initialization completed"))
            return vorela.state() == QProcess::NotRunning;
        for (const QString& line : extraLines) {
            if (!logs.contains(line.toUtf8()))
                return false;
        }
        return true;
        },
        guard);
    if (vorela.state() != QProcess::Running)
        return launch;
    signalProgram(vorela.processId(), SIGTERM);
    fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning; }, guard);
    launch.errors += vorela.readAllStandardError();
    launch.logs = logFiles(dataHome);
    launch.ranToTheEnd = vorela.exitStatus() == QProcess::NormalExit && vorela.exitCode() == 0;
    return launch;
}

} // namespace

// Without a journal the log's lines go to standard error: warnings and above, each named as what
// it is, the lines logged before the log is set up included; more only when asked. Copies of
// telemetry records stay in the log files, and a build without an update feed is not an error.
// Where a journal runs it takes every line, and standard error carries none of them.
TEST(VorelaEndToEnd, StandardErrorGetsWarningsAndAboveUnlessMoreIsAskedFor)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    const bool journal = SystemLog::JournalSystemLog::isAvailable();
    // A line of the standard-error fallback before the log is set up: "<time> <level> <label> : ...".
    const QRegularExpression earlyQuietLine(QStringLiteral("^\\S+ (trace|debug|info|notice) "),
                                            QRegularExpression::MultilineOption);
    for (const char* requested : {"", "info", "debug"}) {
        SCOPED_TRACE(requested);
        const Launch launch = launchAndQuit([&](QProcessEnvironment& environment) {
            if (*requested)
                environment.insert(QStringLiteral("VORELA_LOG_LEVEL"), QString::fromLatin1(requested));
            else
                environment.remove(QStringLiteral("VORELA_LOG_LEVEL"));
        });
        ASSERT_TRUE(launch.ranToTheEnd) << launch.errors.toStdString();
        if (journal) {
            EXPECT_FALSE(launch.errors.contains("] info: ")) << launch.errors.toStdString();
            EXPECT_FALSE(launch.errors.contains("] debug: ")) << launch.errors.toStdString();
            continue;
        }
        const bool more = *requested != '\0';
        const bool debug = qstrcmp(requested, "debug") == 0;
        EXPECT_EQ(launch.errors.contains("] info: "), more) << launch.errors.toStdString();
        EXPECT_EQ(launch.errors.contains("] notice: "), more) << launch.errors.toStdString();
        // The accessibility trust's start-up lines are debug lines.
        EXPECT_EQ(launch.errors.contains("] debug: "), debug) << launch.errors.toStdString();
        if (!more) {
            EXPECT_FALSE(QString::fromUtf8(launch.errors).contains(earlyQuietLine)) << launch.errors.toStdString();
        }
        for (const char* record : {"] [cloudSignal] ", "] [localDiagnostic] "})
            EXPECT_FALSE(launch.errors.contains(record)) << launch.errors.toStdString();
        EXPECT_FALSE(launch.errors.contains("Updater failed to start")) << launch.errors.toStdString();
        EXPECT_FALSE(launch.errors.contains("another user's")) << launch.errors.toStdString();
    }
}

// A person who starts Vorela signed out, with the desktop's accessibility off, is told each once,
// on standard error and in the log, with what to do for the desktop in use.
TEST(VorelaEndToEnd, ASignedOutStartWithAccessibilityOffSaysWhyOnce)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(false));
    const QByteArray signedOut = "vorela: Dictation and reading aloud are off: no one is signed in";
    const QByteArray accessibilityOff = "vorela: Reading aloud needs the desktop's accessibility";
    const Launch launch = launchAndQuit(
        [](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        },
        {QStringLiteral("Dictation and reading aloud are off"), QStringLiteral("Reading aloud needs")});
    ASSERT_TRUE(launch.ranToTheEnd) << launch.errors.toStdString();
    for (const QByteArray& line : {signedOut, accessibilityOff}) {
        EXPECT_EQ(launch.errors.count(line), 1) << line.toStdString() << "\n" << launch.errors.toStdString();
        EXPECT_EQ(launch.logs.count(line.mid(int(qstrlen("vorela: ")))), 1) << line.toStdString();
    }
    // Short: on its one line, where the window turns it on and this desktop's one way by hand.
    QByteArray advice;
    for (const QByteArray& line : launch.errors.split('\n')) {
        if (line.startsWith(accessibilityOff))
            advice = line;
    }
    EXPECT_TRUE(advice.contains("Allow Access in onboarding's permissions step turns it on")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("gsettings set org.gnome.desktop.interface toolkit-accessibility true"));
    EXPECT_FALSE(launch.errors.contains("busctl")) << launch.errors.toStdString();
    // An X11 session hears nothing of Wayland.
    EXPECT_FALSE(launch.errors.contains("Wayland")) << launch.errors.toStdString();
}

// The probe answers from a fresh process, by its exit status alone, whatever else is running.
TEST(VorelaEndToEnd, ProbeModeAnswersTheAccessibilityBusByItsExitStatus)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        ASSERT_TRUE(setAccessibilityEnabled(enabled));
        const auto probe = runToEnd({QStringLiteral("--verbose"), QStringLiteral("--ax-fresh-trust-probe")},
                                    QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(probe.status, QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode, enabled ? 0 : 1);
        EXPECT_TRUE(probe.output.isEmpty()) << probe.output.toStdString();
    }
}

// Without a reachable display (X11, or Wayland in a Wayland session) the executable says so in one
// line and exits 1; it never aborts.
TEST(VorelaEndToEnd, WithoutAReachableDisplayItSaysSoAndExits)
{
    struct Case
    {
        const char* name;
        std::optional<QString> display;
        std::optional<QString> waylandDisplay;
        const char* said;
    };
    const std::vector<Case> cases{
        {"no display set", std::nullopt, std::nullopt, "vorela needs an X11 desktop session"},
        {"unreachable display", QStringLiteral(":97"), std::nullopt, "vorela needs an X11 desktop session"},
        {"unreachable Wayland display", QStringLiteral(":97"), QStringLiteral("wayland-97"),
         "vorela needs a Wayland display in a Wayland session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), *c.display);
        else
            environment.remove(QStringLiteral("DISPLAY"));
        if (c.waylandDisplay)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), *c.waylandDisplay);
        const auto run = runToEnd({}, environment);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.startsWith(c.said)) << run.output.toStdString();
        EXPECT_EQ(run.output.count('\n'), 1);
    }
}

// Ctrl-C in a terminal and the session's SIGTERM take the same termination order, once.
TEST(VorelaEndToEnd, InterruptAndTerminateSignalsBothRunTheTerminationOrderOnce)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir root;
        auto environment = isolatedEnvironment(root);

        QProcess vorela;
        vorela.setProcessEnvironment(environment);
        vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
        ASSERT_TRUE(vorela.waitForStarted(5000));
        const QString dataHome = root.filePath(QStringLiteral("XDG_DATA_HOME"));
        const fdn::testing::Guard guard{std::chrono::seconds(20), false};
        fdn::testing::detail::pumpUntil(
            [&] {
            return vorela.state() == QProcess::NotRunning
                || logFiles(dataHome).contains("Delayed initialization completed");
            },
            guard);
        ASSERT_EQ(vorela.state(), QProcess::Running);
        // Twice: the second signal joins the termination already under way.
        const qint64 pid = vorela.processId();
        ASSERT_TRUE(signalProgram(pid, signal)) << "vorela had ended";
        signalProgram(pid, signal);
        fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning; }, guard);
        EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(vorela.exitCode(), 0);
        const QByteArray logs = logFiles(dataHome);
        EXPECT_EQ(logs.count("App terminating, cleaning up integrations..."), 1);
        EXPECT_EQ(logs.count("\"Termination completed\""), 1);
        EXPECT_LT(logs.indexOf("App terminating"), logs.indexOf("app.will_terminate"));
        EXPECT_LT(logs.indexOf("app.will_terminate"), logs.indexOf("Termination completed"));
    }
}

// A second launch, with a link the desktop opened, hands it to the running instance and exits;
// the link's token appears in no log.
TEST(VorelaEndToEnd, ASecondLaunchHandsItsLinkToTheRunningInstanceAndExits)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    QTemporaryDir root;
    auto environment = isolatedEnvironment(root);
    const QString dataHome = root.filePath(QStringLiteral("XDG_DATA_HOME"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(VORELA_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const fdn::testing::Guard guard{std::chrono::seconds(20), false};
    fdn::testing::detail::pumpUntil(
        [&] {
        return first.state() == QProcess::NotRunning || logFiles(dataHome).contains("Delayed initialization completed");
        },
        guard);
    ASSERT_EQ(first.state(), QProcess::Running);
    // A first launch is handed nothing.
    EXPECT_FALSE(logFiles(dataHome).contains("Handed over by a later launch"));

    const QString secretToken = QStringLiteral("e2e-secret-token-4711");
    const auto second = runToEnd(
        {QStringLiteral("vorela://auth?type=authentication&idToken=") + secretToken + QStringLiteral("&userId=u1")},
        environment);
    EXPECT_EQ(second.status, QProcess::NormalExit);
    EXPECT_EQ(second.exitCode, 0);
    fdn::testing::detail::pumpUntil(
        [&] { return logFiles(dataHome).contains("Handed over by a later launch: 1 arguments"); }, guard);

    ASSERT_TRUE(signalProgram(first.processId(), SIGTERM)) << "the first vorela had ended";
    fdn::testing::detail::pumpUntil([&] { return first.state() == QProcess::NotRunning; }, guard);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(logFiles(dataHome).contains(secretToken.toUtf8()));
    EXPECT_FALSE(first.readAll().contains(secretToken.toUtf8()));
    EXPECT_FALSE(second.output.contains(secretToken.toUtf8()));
}

using vorela::e2e::NoticeCollector;

// A running instance that does not take a later launch's request (here one that never answers)
// does not get a second instance beside it: the launch stops, says why on standard error and,
// started without a terminal as from the desktop, in a notice of the desktop.
TEST(VorelaEndToEnd, ALaunchTheRunningInstanceDoesNotTakeStopsAndSaysWhy)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    QTemporaryDir root;
    const auto environment = isolatedEnvironment(root);
    NoticeCollector collector;
    ASSERT_TRUE(collector.publish());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(root.filePath(QStringLiteral("com.vorela.ai-assistant.%1.instance").arg(::geteuid()))));

    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("vorela://auth?type=authentication")});
    ASSERT_TRUE(later.waitForStarted(5000));
    const fdn::testing::Guard guard{std::chrono::seconds(20), false};
    fdn::testing::detail::pumpUntil([&] { return later.state() == QProcess::NotRunning; }, guard);
    if (later.state() != QProcess::NotRunning) {
        later.kill();
        later.waitForFinished(5000);
        FAIL() << "the launch ran beside the running instance";
    }
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(later.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Vorela is already running"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("the running Vorela did not confirm the request")))
        << errors.toStdString();
    ASSERT_EQ(collector.notices.size(), 1u);
    EXPECT_TRUE(collector.notices[0].startsWith(QStringLiteral("Vorela is already running\n")));
    EXPECT_TRUE(collector.notices[0].contains(QStringLiteral("its icon in the tray")));
    // Nothing of the application started: no log of a launch.
    EXPECT_FALSE(logFiles(root.filePath(QStringLiteral("XDG_DATA_HOME"))).contains("app.launch"));
}
