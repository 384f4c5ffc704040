// Shared by the end-to-end tests of the real executable: its log lines, a user signed in at the
// loopback identity stand-in with onboarding finished, and the environment the executable runs in.
#pragma once

#include "process_signal.h"

#include "AuthenticationModule/module_assembly.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/firebase_configurator.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "OnlineServiceStandIns/identity_service_fake.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace vorela::e2e {

// Every record of the JSON-lines log files, in file order.
inline QList<QJsonObject> loggedRecords()
{
    QList<QJsonObject> records;
    QDirIterator files(LoggingSupport::makeLogsDirectoryURL(), {QStringLiteral("*.jsonl")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd())
            records << QJsonDocument::fromJson(file.readLine()).object();
    }
    return records;
}

// Every "msg" of the JSON-lines log files, in file order.
inline QStringList loggedMessages()
{
    QStringList messages;
    for (const QJsonObject& record : loggedRecords()) {
        if (record.contains(QStringLiteral("msg")))
            messages << record.value(QStringLiteral("msg")).toString();
    }
    return messages;
}

inline bool logged(const QString& message)
{
    return loggedMessages().contains(message);
}

// Every log file under `dataHome`. The log system writes to the journal, where there is one,
// and to standard error otherwise; the files are the same everywhere.
inline QByteArray logFiles(const QString& dataHome)
{
    QByteArray all;
    QDirIterator files(dataHome, {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// The log lines of the run with process id `pid`, also once it has ended.
inline QByteArray logsOfRun(qint64 pid)
{
    const QByteArray mark = "\"pid\":" + QByteArray::number(pid) + ',';
    QByteArray own;
    for (const QByteArray& line : logFiles(qEnvironmentVariable("XDG_DATA_HOME")).split('\n')) {
        if (line.contains(mark))
            own += line + '\n';
    }
    return own;
}

// Whether the executable whose log is `logs` has started, its gate is open and its shortcut
// processor listens. The processor restarts once accessibility is found granted: ready after
// that start.
inline bool shortcutsListen(const QByteArray& logs)
{
    const bool granted = logs.contains("accessibilityObserver: initial wasGranted=true")
        || logs.contains("accessibilityObserver: permission granted - restarting processor");
    return logs.contains("Delayed initialization completed") && granted
        && logs.lastIndexOf("eventStream loop started") > logs.lastIndexOf("\"start() called");
}

// The CLIPBOARD selection's text, as another application pastes it.
inline QString clipboardText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForFinished(5000))
        return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// A user of the identity stand-in, signed in from this process so the executable finds the kept
// session (keyring and user defaults of the test's XDG folders), with onboarding finished. The
// stand-in answers as long as this object lives.
class SignedInUser
{
public:
    SignedInUser() : m_identity(fdn::Bundle::configValue(QStringLiteral("IDENTITY_PROJECT_ID")))
    {
        m_uid = m_identity.addUser(QStringLiteral("e2e@example.com"), QStringLiteral("correct horse"),
                                   QStringLiteral("E2E"));
        const QString url = identityUrl();
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_TOOLKIT_URL"), url);
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), url);
        m_authentication.firebaseConfigurator()->configure(*m_authentication.authTelemetry());
        // The stand-in's password digest (600,000 rounds) takes seconds on a loaded machine: wait as
        // long as the client itself would.
        fdn::testing::runTask(m_authentication.firebaseAuthService()->signIn(QStringLiteral("e2e@example.com"),
                                                                             QStringLiteral("correct horse")),
                              {std::chrono::seconds(30)});
        // The program's settings file, through the suite this process's identity kit writes too.
        fdn::UserDefaults& defaults = *fdn::UserDefaults::suite(fdn::Bundle::identifier());
        defaults.set(QStringLiteral("didFinishWithOnboarding"), true);
        m_stored = defaults.synchronize();
    }

    bool stored() const { return m_stored; }
    QString identityUrl() const { return m_identity.baseUrl().toString(); }
    const QString& uid() const { return m_uid; }
    // The addresses the stand-in sent a password reset to.
    QStringList passwordResetsSentTo() const { return m_identity.passwordResetsSentTo(); }
    // Every ID and refresh token the stand-in has handed out, to this process and the executable.
    QStringList issuedTokens() const { return m_identity.issuedIdTokens() + m_identity.issuedRefreshTokens(); }
    // The stand-in answers every request with 503 while `down`, as a service that cannot be reached.
    void setIdentityDown(bool down) { m_identity.setUnavailable(down); }
    // Refreshes asked for, answered or not, and those the stand-in granted.
    int identityRefreshesAsked() const
    {
        int asked = 0;
        for (const auto& request : m_identity.requests())
            asked += request.path == QLatin1String("/v1/token") ? 1 : 0;
        return asked;
    }
    int identityRefreshesGranted() const { return m_identity.refreshCount(); }

private:
    Platform::ServiceFakes::IdentityServiceFake m_identity;
    // This test process's own module, which signs in before the program starts.
    AuthenticationModule::Assembly m_authentication;
    QString m_uid;
    bool m_stored = false;
};

// The test's own environment with the stand-in's address, on the desktop's X11 display.
inline QProcessEnvironment applicationEnvironment(const SignedInUser& user)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORELA_TEST_IDENTITY_URL"), user.identityUrl());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// Starts `executable` in `process`. `launcher` (a program and its arguments) runs it in its place,
// as its last argument, and must become it (exec) so that the process is the executable's.
inline void startThrough(QProcess& process, const QString& executable, QStringList launcher)
{
    if (launcher.isEmpty()) {
        process.start(executable, {});
        return;
    }
    const QString program = launcher.takeFirst();
    process.start(program, launcher << executable);
}

// Starts `executable` as the signed-in user, its errors on ours; whether it started.
inline bool startSignedIn(QProcess& process, const SignedInUser& user, const QString& executable)
{
    process.setProcessEnvironment(applicationEnvironment(user));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(executable, {});
    return process.waitForStarted(5000);
}

// The program at `executable` run in `environment` until `done` holds (or it ended), then ended
// with SIGTERM.
class ProgramRun
{
public:
    ProgramRun(const QString& executable, const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(executable, {});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            signalProgram(m_process.processId(), SIGTERM);
            m_process.waitForFinished(20000);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void waitFor(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil([&] { return m_process.state() == QProcess::NotRunning || done(); },
                                        fdn::testing::Guard{std::chrono::seconds(40), false});
        EXPECT_EQ(m_process.state(), QProcess::Running);
    }

private:
    QProcess m_process;
};

} // namespace vorela::e2e
