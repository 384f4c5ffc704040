#pragma once
// Tests' and benchmarks' hands on a sound server: pactl, our own source outputs, a microphone
// plugged for a while, and a private server a test can kill and start again.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Platform::Pulse::testing {

// `pactl` against `server` (empty: the session's); its output, trimmed.
QString pactl(const QStringList& arguments, const QString& server = {});

// Whether the session's server has the headless desktop's test microphone as its default.
bool hasTestMicrophone();

// Source outputs (record streams) of this process on the session's server.
int ourSourceOutputs();

// A microphone for as long as it lives: a null sink's monitor remapped with `properties`
// (device.bus=usb makes it look like a USB microphone).
class PluggedMicrophone
{
public:
    explicit PluggedMicrophone(const QString& name,
                               const QString& properties = QStringLiteral("device.bus=usb device.description=Plugged"),
                               const QString& server = {});
    ~PluggedMicrophone() { unplug(); }
    PluggedMicrophone(const PluggedMicrophone&) = delete;
    PluggedMicrophone& operator=(const PluggedMicrophone&) = delete;
    void unplug();
    bool plugged() const { return !m_source.isEmpty() && !m_sink.isEmpty(); }

private:
    QString m_server;
    QString m_sink;
    QString m_source;
};

// A server of the test's own on a socket of its own, off the session bus.
class PrivateSoundServer
{
public:
    // `script` lines run before the native protocol is loaded.
    explicit PrivateSoundServer(QByteArray script = "load-module module-null-sink sink_name=privatesink\n");
    ~PrivateSoundServer() { kill(); }
    QString address() const { return QStringLiteral("unix:") + m_socket; }
    bool start();
    void kill();
    // Freezes the server (SIGSTOP) and lets it go on (SIGCONT): a server that does not answer.
    void freeze();
    void thaw();

private:
    QByteArray m_script;
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_process;
};

// The headless desktop's server (scripts/headless-desktop) stopped and started again from the
// desktop's own script, on the same socket, as a user's sound server restarts. The new server ends
// with this object.
class RestartedDesktopSoundServer
{
public:
    RestartedDesktopSoundServer() = default;
    ~RestartedDesktopSoundServer();
    RestartedDesktopSoundServer(const RestartedDesktopSoundServer&) = delete;
    RestartedDesktopSoundServer& operator=(const RestartedDesktopSoundServer&) = delete;
    // Empty once the server answers again with the test microphone as its default; else why not.
    QString restart();

private:
    QProcess m_process;
};

} // namespace Platform::Pulse::testing
