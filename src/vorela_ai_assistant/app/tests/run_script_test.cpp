// scripts/run, with stand-ins for the set-up, CMake, the program and vorela-local-services: it says
// what it does and the build's own progress reaches the person, a first build's as well as a later
// one's; it starts the command people start (bin/vorela), its own last line saying what to do; the
// local stand-ins run, by their pid, exactly as long as the program, Ctrl-C included.

#include "process_signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The command people start, which becomes the application.
const QString ran = QStringLiteral("bin/vorela ran: --version");

bool writeScript(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A clone holding scripts/run, a set-up that passes and a CMake whose build leaves the programs
// (each only when it is asked for). The stand-ins' program does what STAND_INS_MODE says: "ready"
// (and runs until TERM, leaving STAND_INS_STOPPED), "real" (nothing to start) or "taken".
class RunScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clone.isValid());
        ASSERT_TRUE(QDir().mkpath(clone.filePath(QStringLiteral("scripts"))));
        for (const char* script : {"scripts/run", "scripts/next-step"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VORELA_SOURCE_DIR "/") + QLatin1String(script),
                                    clone.filePath(QLatin1String(script))));
        ASSERT_TRUE(
            writeScript(clone.filePath(QStringLiteral("scripts/bootstrap")), "#!/bin/sh\necho 'bootstrap: ok'\n"));
        // CMake as the build runs it: configuring makes the build folder, building prints Ninja's
        // steps and leaves the programs.
        ASSERT_TRUE(writeScript(clone.filePath(QStringLiteral("tools/cmake")), R"(#!/bin/sh
if [ "$1" = "--preset" ]; then
  mkdir -p build/release && touch build/release/build.ninja
  echo configured >> configure.log
  echo '-- Configuring done'
  exit 0
fi
echo '[1/2] Building CXX object main.cpp.o'
echo '[2/2] Linking CXX executable vorela'
mkdir -p build/release/src/vorela_ai_assistant/app/bin
cp "$FAKE_PROGRAMS/vorela" build/release/src/vorela_ai_assistant/app/vorela
case " $* " in *" vorela_command "*)
  cp "$FAKE_PROGRAMS/bin-vorela" build/release/src/vorela_ai_assistant/app/bin/vorela ;;
esac
case " $* " in *" vorela-local-services "*)
  mkdir -p build/release/src/OnlineServiceStandIns
  cp "$FAKE_PROGRAMS/vorela-local-services" build/release/src/OnlineServiceStandIns/vorela-local-services ;;
esac
)"));
        // The application, and the small command that becomes it (bin/vorela).
        for (const char* name : {"vorela", "bin/vorela"}) {
            const QByteArray said = QByteArray(name) + " ran: $*";
            ASSERT_TRUE(
                writeScript(clone.filePath(QStringLiteral("programs/") + QString::fromLatin1(name).replace(u'/', u'-')),
                            R"(#!/bin/sh
if [ -n "$VORELA_RUNS_UNTIL_TERM" ]; then
  trap 'echo "vorela quit"; exit 0' TERM
  echo ")" + said + R"("
  while :; do sleep 0.05; done
fi
echo ")" + said + R"("
)"));
        }
        ASSERT_TRUE(writeScript(clone.filePath(QStringLiteral("programs/vorela-local-services")), R"(#!/bin/sh
echo $$ > "$STAND_INS_PID"
case "$STAND_INS_MODE" in
  real) echo 'vorela-local-services: the build configuration names no service on 127.0.0.1: nothing to start'; exit 0 ;;
  taken) echo 'vorela-local-services: identity cannot start: port 8086 on 127.0.0.1 is taken' >&2; exit 1 ;;
esac
trap 'echo stopped > "$STAND_INS_STOPPED"; exit 0' TERM
echo 'vorela-local-services: Google OAuth not started: the configuration names no client'
echo 'vorela-local-services: identity on 127.0.0.1:8086'
echo 'vorela-local-services: speech on 127.0.0.1:8080'
echo 'vorela-local-services: web sign-in on 127.0.0.1:8090, 127.0.0.1:8091'
echo 'vorela-local-services: ready; nothing leaves this machine'
while :; do sleep 0.05; done
)"));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           clone.filePath(QStringLiteral("tools")) + QLatin1Char(':')
                               + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("FAKE_PROGRAMS"), clone.filePath(QStringLiteral("programs")));
        environment.insert(QStringLiteral("STAND_INS_PID"), pidFile());
        environment.insert(QStringLiteral("STAND_INS_STOPPED"), stoppedFile());
        environment.insert(QStringLiteral("STAND_INS_MODE"), QStringLiteral("ready"));
        // The program's settings, as a newcomer's machine has them: none yet.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), clone.filePath(QStringLiteral("config")));
    }

    // The program's settings file holding `json`, as the program writes it.
    bool writeSettings(const QByteArray& json)
    {
        const QString path = clone.filePath(
            QStringLiteral("config/com.vorela.ai-assistant/com.vorela.ai-assistant.json"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
    }

    void TearDown() override
    {
        if (script.state() != QProcess::NotRunning) {
            script.kill();
            script.waitForFinished(5000);
        }
        if (const qint64 pid = standInsPid(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void start()
    {
        QFile::remove(pidFile());
        QFile::remove(stoppedFile());
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        // As a terminal's shell starts it: a runner that ignores SIGINT (a job started in the
        // background) would pass that on, and bash cannot trap a signal ignored at its start.
        script.setChildProcessModifier([] { ::signal(SIGINT, SIG_DFL); });
        script.start(clone.filePath(QStringLiteral("scripts/run")), {QStringLiteral("--version")});
        ASSERT_TRUE(script.waitForStarted(5000));
    }

    QStringList finish()
    {
        EXPECT_TRUE(script.waitForFinished(30000));
        return QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList runOnce()
    {
        start();
        return finish();
    }

    static void expectInOrder(const QStringList& output, const QStringList& expected)
    {
        qsizetype at = 0;
        for (const QString& line : expected) {
            const qsizetype found = output.indexOf(line, at);
            EXPECT_GE(found, at) << line.toStdString() << " in:\n" << output.join(u'\n').toStdString();
            at = std::max(at, found + 1);
        }
    }

    // `output` with the stand-ins' log, a temporary file of the script's naming, called "<log>".
    static QStringList withTheStandInsLogNamed(QStringList output)
    {
        output.replaceInStrings(QRegularExpression(QStringLiteral("/\\S*/vorela-local-services\\.\\w+")),
                                QStringLiteral("<log>"));
        return output;
    }

    QString pidFile() const { return clone.filePath(QStringLiteral("stand-ins.pid")); }
    QString stoppedFile() const { return clone.filePath(QStringLiteral("stand-ins.stopped")); }
    qint64 standInsPid() const
    {
        QFile file(pidFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }
    bool standInsAlive() const
    {
        const qint64 pid = standInsPid();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
    }

    QTemporaryDir clone;
    QProcessEnvironment environment;
    QProcess script;
};

TEST_F(RunScript, SaysWhatItDoesAndShowsTheBuildsProgress)
{
    // Runs in order on one clone: the first configures, a restart does not, and a CMake input
    // written after the last configure makes the next run configure again.
    struct Case
    {
        const char* name;
        QString touchedInput;
        QStringList expectedInOrder;
        bool configures;
    };
    const std::vector<Case> cases{
        {"first run",
         {},
         {QStringLiteral("run: checking the system packages and third-party libraries (scripts/bootstrap)…"),
          QStringLiteral("bootstrap: ok"), QStringLiteral("run: configuring (release preset, first time)…"),
          QStringLiteral("-- Configuring done"),
          QStringLiteral("run: building vorela and vorela-local-services (a first build takes several minutes)…"),
          QStringLiteral("[1/2] Building CXX object main.cpp.o"), QStringLiteral("[2/2] Linking CXX executable vorela"),
          ran},
         true},
        {"restart",
         {},
         {QStringLiteral("run: building vorela and vorela-local-services (configured already)…"),
          QStringLiteral("[1/2] Building CXX object main.cpp.o"), ran},
         false},
        {"a module's CMakeLists.txt changed",
         QStringLiteral("src/Module/CMakeLists.txt"),
         {QStringLiteral("run: configuring (release preset: a CMake input changed)…"),
          QStringLiteral("run: building vorela and vorela-local-services…"), ran},
         true},
        {"the presets changed",
         QStringLiteral("CMakePresets.json"),
         {QStringLiteral("run: configuring (release preset: a CMake input changed)…")},
         true},
        {"restart after that",
         {},
         {QStringLiteral("run: building vorela and vorela-local-services (configured already)…")},
         false},
    };
    const auto configureCount = [this] {
        QFile log(clone.filePath(QStringLiteral("configure.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto configuredBefore = configureCount();
        if (!c.touchedInput.isEmpty()) {
            const QString path = clone.filePath(c.touchedInput);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile input(path);
            ASSERT_TRUE(input.open(QIODevice::WriteOnly));
            ASSERT_GT(input.write("# changed\n"), 0);
        }
        const QStringList output = runOnce();
        EXPECT_EQ(script.exitCode(), 0);
        expectInOrder(output, c.expectedInOrder);
        EXPECT_EQ(configureCount() - configuredBefore, c.configures ? 1 : 0) << output.join(u'\n').toStdString();
    }
}

TEST_F(RunScript, RunsTheLocalStandInsAsLongAsVorelaAndSaysWhichServicesItUses)
{
    struct Case
    {
        const char* name;
        QString mode;
        int exitCode;
        QStringList expectedInOrder;
        bool vorelaRuns;
    };
    const QString starting = QStringLiteral(
        "run: starting the local stand-ins of the online services (vorela-local-services)…");
    const QString servicesNamed = QStringLiteral(
        "run: the local stand-ins answer for identity, speech and web sign-in on 127.0.0.1 (addresses and log: "
        "<log>)");
    const std::vector<Case> cases{
        // The services on one line, and a stand-in that did not start on its own.
        {"loopback configuration",
         QStringLiteral("ready"),
         0,
         {starting,
          QStringLiteral("vorela-local-services: Google OAuth not started: the configuration names no client"),
          servicesNamed,
          QStringLiteral("run: starting vorela against the local stand-ins on 127.0.0.1 (nothing leaves this "
                         "machine): sign up with any e-mail and password; Ctrl-C quits"),
          ran},
         true},
        {"real configuration",
         QStringLiteral("real"),
         0,
         {starting,
          QStringLiteral(
              "vorela-local-services: the build configuration names no service on 127.0.0.1: nothing to start"),
          QStringLiteral("run: starting vorela against the online services the build configuration names: sign up "
                         "with any e-mail and password; Ctrl-C quits"),
          ran},
         true},
        {"a taken port",
         QStringLiteral("taken"),
         1,
         {starting, QStringLiteral("vorela-local-services: identity cannot start: port 8086 on 127.0.0.1 is taken"),
          QStringLiteral("run: the local stand-ins could not start (see above); vorela is not started")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment.insert(QStringLiteral("STAND_INS_MODE"), c.mode);
        const QStringList output = withTheStandInsLogNamed(runOnce());
        EXPECT_EQ(script.exitCode(), c.exitCode);
        expectInOrder(output, c.expectedInOrder);
        EXPECT_EQ(output.contains(ran), c.vorelaRuns);
        // A newcomer reads no address line.
        EXPECT_TRUE(output.filter(QRegularExpression(QStringLiteral(" on 127\\.0\\.0\\.1:\\d"))).isEmpty())
            << output.join(u'\n').toStdString();
        // What to do next is the script's own last word before the program speaks.
        if (c.vorelaRuns) {
            EXPECT_EQ(output.value(output.indexOf(ran) - 1), c.expectedInOrder.value(c.expectedInOrder.size() - 2));
        }
        EXPECT_FALSE(standInsAlive());
        if (c.mode == QLatin1String("ready")) {
            EXPECT_TRUE(QFileInfo::exists(stoppedFile())) << "the stand-ins were not stopped by their pid";
            expectInOrder(output,
                          {ran, QStringLiteral("run: stopping the local stand-ins (pid %1)…").arg(standInsPid())});
        }
    }
}

// The script's last line follows what the earlier runs left in the program's settings: a
// newcomer signs up, a user who signed out signs in again, a signed-in one goes on with
// onboarding, and once it is finished learns how to read and dictate.
TEST_F(RunScript, TheLastLineSaysWhatThisUserDoesNext)
{
    struct Case
    {
        const char* name;
        QByteArray settings; // empty: no settings file
        QString session; // XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP
        QString next;
    };
    const QByteArray signedIn = R"({
    "com.vorela.identity.signedInUser" : {
        "accessGroup" : "",
        "email" : "newcomer@example.org",
        "isAnonymous" : false,
        "projectId" : "vorela-local",
        "uid" : "user-1"
    },
    "lastOnboardedUserIdentifier" : "newcomer@example.org")";
    const QString readAndDictate = QStringLiteral(
        "you are signed in: select text in any application and press Left Alt+A to hear it, or hold Right Ctrl in a "
        "text field and speak to dictate (the Shortcuts page shows your keys)");
    const std::vector<Case> cases{
        {"a newcomer", {}, {}, QStringLiteral("sign up with any e-mail and password")},
        {"signed in, onboarding under way",
         signedIn + "\n}\n",
         {},
         QStringLiteral("you are signed in: onboarding goes on where you left it")},
        {"signed in and onboarded", signedIn + ",\n    \"didFinishWithOnboarding\" : true\n}\n", {}, readAndDictate},
        {"the same on KDE's Wayland", signedIn + ",\n    \"didFinishWithOnboarding\" : true\n}\n",
         QStringLiteral("wayland:KDE"), readAndDictate},
        {"the same on GNOME", signedIn + ",\n    \"didFinishWithOnboarding\" : true\n}\n",
         QStringLiteral("wayland:GNOME"),
         QStringLiteral(
             "you are signed in: run 'vorela --action read' over a selection to hear it and 'vorela --action "
             "dictate-toggle' in a text field to dictate (bind them to keys as Vorela says)")},
        {"signed out after onboarding",
         "{\n    \"didFinishWithOnboarding\" : true,\n    \"lastOnboardedUserIdentifier\" : "
         "\"newcomer@example.org\"\n}\n",
         {},
         QStringLiteral("sign in with the e-mail and password you signed up with")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(clone.filePath(QStringLiteral("config/com.vorela.ai-assistant/com.vorela.ai-assistant.json")));
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(writeSettings(c.settings));
        }
        const QStringList session = c.session.split(QLatin1Char(':'));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), session.value(0));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), session.value(1));
        const QStringList output = runOnce();
        EXPECT_EQ(script.exitCode(), 0);
        const QString last = output.value(output.indexOf(ran) - 1);
        EXPECT_EQ(last.toStdString(),
                  QStringLiteral("run: starting vorela against the local stand-ins on 127.0.0.1 "
                                 "(nothing leaves this machine): %1; Ctrl-C quits")
                      .arg(c.next)
                      .toStdString());
    }
}

TEST_F(RunScript, CtrlCQuitsVorelaAndThenStopsTheStandIns)
{
    environment.insert(QStringLiteral("VORELA_RUNS_UNTIL_TERM"), QStringLiteral("1"));
    start();
    QString output;
    while (!output.contains(ran) && script.waitForReadyRead(20000))
        output += QString::fromUtf8(script.readAll());
    ASSERT_TRUE(output.contains(ran)) << output.toStdString();
    ASSERT_TRUE(standInsAlive());
    // While they run, the log the script names holds each service's address.
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("addresses and log: (\\S+)\\)")).match(output);
    ASSERT_TRUE(named.hasMatch()) << output.toStdString();
    QFile standInsLog(named.captured(1));
    ASSERT_TRUE(standInsLog.open(QIODevice::ReadOnly)) << named.captured(1).toStdString();
    EXPECT_TRUE(standInsLog.readAll().contains("vorela-local-services: speech on 127.0.0.1:8080"));
    ASSERT_TRUE(vorela::e2e::signalProgram(script.processId(), SIGINT)) << "scripts/run had ended";
    ASSERT_TRUE(script.waitForFinished(20000));
    output += QString::fromUtf8(script.readAll());
    EXPECT_EQ(script.exitCode(), 130);
    expectInOrder(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  {QStringLiteral("vorela quit"),
                   QStringLiteral("run: stopping the local stand-ins (pid %1)…").arg(standInsPid())});
    EXPECT_TRUE(QFileInfo::exists(stoppedFile()));
    EXPECT_FALSE(standInsAlive());
}

} // namespace
