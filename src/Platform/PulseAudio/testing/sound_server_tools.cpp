#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

namespace Platform::Pulse::testing {

using namespace std::chrono_literals;

namespace {

// The server binds its socket before it listens: a file that exists can still refuse a client.
bool acceptsConnections(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

QString pactl(const QStringList& arguments, const QString& server)
{
    QProcess process;
    QStringList all;
    if (!server.isEmpty())
        all << QStringLiteral("-s") << server;
    all << arguments;
    process.start(QStringLiteral("pactl"), all);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool hasTestMicrophone()
{
    return pactl({QStringLiteral("get-default-source")}) == QStringLiteral("testmic");
}

int ourSourceOutputs()
{
    const QString listing = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    return int(listing.count(QStringLiteral("application.process.id = \"")
                             + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("\"")));
}

PluggedMicrophone::PluggedMicrophone(const QString& name, const QString& properties, const QString& server)
    : m_server(server)
{
    m_sink = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=") + name + QStringLiteral("_sink")},
                   server);
    m_source = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                      QStringLiteral("master=") + name + QStringLiteral("_sink.monitor"),
                      QStringLiteral("source_name=") + name,
                      QStringLiteral("source_properties=\"") + properties + QStringLiteral("\"")},
                     server);
}

void PluggedMicrophone::unplug()
{
    if (!m_source.isEmpty())
        pactl({QStringLiteral("unload-module"), m_source}, m_server);
    if (!m_sink.isEmpty())
        pactl({QStringLiteral("unload-module"), m_sink}, m_server);
    m_source.clear();
    m_sink.clear();
}

PrivateSoundServer::PrivateSoundServer(QByteArray script)
    : m_script(std::move(script))
    , m_socket(m_dir.filePath(QStringLiteral("native")))
{
}

bool PrivateSoundServer::start()
{
    QFile script(m_dir.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(m_script + "load-module module-native-protocol-unix auth-anonymous=1 socket=" + m_socket.toUtf8()
                 + "\n");
    script.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    // Off the session bus, where the desktop's own server holds the name.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath("nobus"));
    env.remove(QStringLiteral("DISPLAY"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--log-level=error")});
    if (!m_process.waitForStarted(3000))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (QFile::exists(m_socket) && acceptsConnections(m_socket))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void PrivateSoundServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
    QFile::remove(m_socket);
}

void PrivateSoundServer::freeze()
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void PrivateSoundServer::thaw()
{
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

RestartedDesktopSoundServer::~RestartedDesktopSoundServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(3000);
}

QString RestartedDesktopSoundServer::restart()
{
    const QString run = qEnvironmentVariable("VORELA_DESKTOP_CMD");
    if (run.isEmpty())
        return QStringLiteral("needs scripts/headless-desktop");
    const auto within = [](std::chrono::milliseconds limit, const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    pactl({QStringLiteral("exit")});
    if (!within(5s, [] { return pactl({QStringLiteral("info")}).isEmpty(); }))
        return QStringLiteral("the desktop's sound server did not exit");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("-F"), run + QStringLiteral("/pulse.pa"),
                     QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--log-level=error")});
    if (!m_process.waitForStarted(3000))
        return QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
    if (!within(5s, [] { return hasTestMicrophone(); }))
        return QStringLiteral("the restarted sound server did not answer");
    return {};
}

} // namespace Platform::Pulse::testing
