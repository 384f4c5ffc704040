// Tests only: a private system bus with NetworkManager's stand-in (python3-dbusmock's template),
// and re-running the current test inside a network namespace of its own (`unshare -rnm`), where
// links such as wg0 and tun0 can be made without privileges.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace NetworkPath::testing {

inline const char* namespaceChildVariable = "VORELA_NETWORK_NAMESPACE_CHILD";

inline bool insideNamespace()
{
    return qEnvironmentVariableIsSet(namespaceChildVariable);
}

inline bool namespacesAvailable()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rnm"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

struct ChildRun
{
    int exitCode = -1;
    QString output;
};

// Runs the current test again in a fresh user, network and mount namespace with its own /sys,
// after `setup` (shell commands run there as its root).
inline ChildRun rerunInNamespace(const QString& setup)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(info->name());
    const QString script = QStringLiteral("set -e; mount -t sysfs sysfs /sys; ip link set lo up\n") + setup
        + QStringLiteral("\nexport ") + QLatin1String(namespaceChildVariable)
        + QStringLiteral("=1; exec \"$0\" --gtest_filter=\"$1\"");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rnm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                 QCoreApplication::applicationFilePath(), filter});
    ChildRun run;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        run.output = QString::fromLocal8Bit(child.readAll()) + QStringLiteral("\n(timed out)");
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

// Shell: a tun interface held open by a process that ends with its parent (the test), so the
// link is up and running.
inline QString heldTunnel(const QString& name)
{
    return QStringLiteral("ip tuntap add dev ") + name + QStringLiteral(" mode tun; ip link set ") + name
        + QStringLiteral(" up; /usr/bin/python3 -c 'import ctypes, fcntl, os, struct, time; "
                         "ctypes.CDLL(None).prctl(1, 9); fd = os.open(\"/dev/net/tun\", os.O_RDWR); "
                         "fcntl.ioctl(fd, 0x400454ca, struct.pack(\"16sH\", b\"")
        + name + QStringLiteral("\", 0x1001)); time.sleep(600)' &");
}

// Runs a command; true when it ends with status 0. Output goes to the test's log on failure.
inline bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(20000);
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    const bool ok = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << text.toStdString();
    return ok;
}

// One private bus per test process, made the system bus for everything started after it (the
// D-Bus library reads the address once per process). NetworkManager's stand-in is started on it
// per test and gone when the object goes.
class MockNetworkManager
{
public:
    static bool available()
    {
        return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QStringLiteral("import dbusmock")})
            == 0;
    }

    // Starts the private bus once; false when it cannot be had.
    static bool ensureBus()
    {
        static QProcess* bus = nullptr;
        if (bus)
            return true;
        auto* daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon->waitForStarted(5000)) {
            delete daemon;
            return false;
        }
        QByteArray address;
        const QDeadlineTimer deadline(5000);
        while (!address.contains('\n') && !deadline.hasExpired()) {
            daemon->waitForReadyRead(100);
            address += daemon->readAllStandardOutput();
        }
        if (!address.contains('\n')) {
            delete daemon;
            return false;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.trimmed().constData(), 1);
        bus = daemon;
        // Ended while Qt is still there.
        qAddPostRoutine([] {
            bus->kill();
            bus->waitForFinished(5000);
            delete bus;
        });
        return true;
    }

    MockNetworkManager() = default;
    ~MockNetworkManager()
    {
        if (m_mock) {
            m_mock->kill();
            m_mock->waitForFinished(5000);
        }
    }

    // Starts the stand-in with the template's defaults (connected globally, full connectivity,
    // no devices) and waits for its name.
    bool start()
    {
        if (!ensureBus())
            return false;
        m_mock = std::make_unique<QProcess>();
        m_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                       QStringLiteral("--template"), QStringLiteral("networkmanager")});
        if (!m_mock->waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QProcess ask;
            ask.start(QStringLiteral("gdbus"),
                      {QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("-d"),
                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("-o"), QStringLiteral("/"),
                       QStringLiteral("-m"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("org.freedesktop.NetworkManager")});
            if (ask.waitForFinished(5000) && ask.readAll().contains("true"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A method of the stand-in ("org.freedesktop.DBus.Mock." and its name, for the template's own
    // and the generic ones alike).
    bool call(const QString& objectPath, const QString& method, const QStringList& arguments)
    {
        QStringList all{QStringLiteral("call"), QStringLiteral("--system"),
                        QStringLiteral("-d"),   QStringLiteral("org.freedesktop.NetworkManager"),
                        QStringLiteral("-o"),   objectPath,
                        QStringLiteral("-m"),   method};
        all += arguments;
        return run(QStringLiteral("gdbus"), all);
    }

    static QString managerPath() { return QStringLiteral("/org/freedesktop/NetworkManager"); }

private:
    std::unique_ptr<QProcess> m_mock;
};

} // namespace NetworkPath::testing
