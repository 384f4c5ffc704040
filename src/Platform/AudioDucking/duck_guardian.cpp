#include "Platform/AudioDucking/duck_guardian.h"

#include "Platform/AudioDucking/pulse_output_ducker.h"

#include "Foundation/process.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {
namespace {

struct Program
{
    std::mutex mutex;
    QByteArray path;
};

Program& program()
{
    static Program instance;
    return instance;
}

int runGuardian(const char* journalPath)
{
    // Hang-ups and interrupts of a terminal we came from are not the end of our parent.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    const QString path = QFile::decodeName(journalPath);
    // A server that is away now may be back a moment later (it restarted with us).
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (restoreDuckJournal(path, QString(), std::chrono::milliseconds(2000)))
            return 0;
        ::sleep(1);
    }
    return 1;
}

} // namespace

std::optional<int> runAudioDuckGuardianIfRequested(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], audioDuckGuardianArgument) == 0) {
        if (argc != 3 || argv[2][0] == '\0')
            return 2;
        return runGuardian(argv[2]);
    }
    // This very executable, even once its file is replaced on disk.
    setAudioDuckGuardianProgram(QByteArrayLiteral("/proc/self/exe"));
    return std::nullopt;
}

void setAudioDuckGuardianProgram(const QByteArray& path)
{
    Program& state = program();
    std::lock_guard lock(state.mutex);
    state.path = path;
}

DuckGuardian::~DuckGuardian()
{
    release();
}

void DuckGuardian::release()
{
    if (m_channel >= 0)
        ::close(m_channel);
    m_channel = -1;
    if (m_pid > 0) {
        // Reaped if it already ended; otherwise it ends on its own once it has restored.
        ::waitpid(m_pid, nullptr, WNOHANG);
    }
    m_pid = -1;
}

bool DuckGuardian::ensureRunning(const QString& journalPath)
{
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0)
        return true;
    if (m_pid > 0) {
        // It ended (reaped just now): its end of the socket is gone.
        m_pid = -1;
        release();
    }
    QByteArray path;
    {
        Program& state = program();
        std::lock_guard lock(state.mutex);
        path = state.path;
    }
    if (path.isEmpty())
        return false;

    // A socket rather than a pipe: a guardian that is gone makes a write fail, not raise SIGPIPE.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return false;
    // With our standard input closed the socket may be descriptor 0, which a dup2 onto itself
    // would leave close-on-exec: the guardian would see its parent gone at once.
    if (channel[0] <= STDERR_FILENO) {
        const int moved = ::fcntl(channel[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(channel[0]);
        if (moved < 0) {
            ::close(channel[1]);
            return false;
        }
        channel[0] = moved;
    }
    const int pid = fdn::spawnInOwnSession(
        {path, QByteArray(audioDuckGuardianArgument), QFile::encodeName(journalPath)}, {{channel[0], STDIN_FILENO}},
        STDERR_FILENO + 1);
    ::close(channel[0]);
    if (pid < 0) {
        ::close(channel[1]);
        return false;
    }
    m_pid = pid;
    m_channel = channel[1];
    return true;
}

} // namespace Platform
