#include "Platform/Clipboard/clipboard_keeper.h"

#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/process.h"
#include "Foundation/task.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace Platform::Clipboard {

const fdn::Logger& keeperLogger()
{
    // Never destroyed: the clipboard's thread may log as the process ends.
    static const auto* const instance = new fdn::Logger(QStringLiteral("com.vorela.clipboard.Keeper"));
    return *instance;
}

namespace {

using namespace std::chrono_literals;

// The keeper reads the hand-over on its standard input and our write's time on this one.
constexpr int sinceDescriptor = 3;
constexpr quint32 handOverMagic = 0x564b4c43;
// How long a keeper waits for the time of the restore's write before it gives up.
constexpr int sinceTimeoutMs = 10'000;
// How long a guard waits for our restore or our end: a reading's copy takes seconds at most.
constexpr int guardTimeoutMs = 300'000;
// What a guard is sent when it is no longer needed (no write's time is 0).
constexpr quint32 dismissal = 0;

struct Keepers
{
    std::mutex mutex;
    QByteArray program;
    // Started and not yet reaped.
    std::vector<pid_t> started;
};

Keepers& keepers()
{
    static Keepers* state = new Keepers;
    return *state;
}

// Forgets the keepers that have ended; call with the mutex held.
void reapEnded(Keepers& state)
{
    std::erase_if(state.started, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

void put32(QByteArray& out, quint32 value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putBytes(QByteArray& out, const QByteArray& bytes)
{
    const quint64 size = quint64(bytes.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(bytes);
}

struct Reader
{
    const QByteArray& bytes;
    qsizetype at = 0;

    template<typename T>
    std::optional<T> number()
    {
        if (bytes.size() - at < qsizetype(sizeof(T)))
            return std::nullopt;
        T value;
        std::memcpy(&value, bytes.constData() + at, sizeof value);
        at += qsizetype(sizeof value);
        return value;
    }
    std::optional<QByteArray> chunk()
    {
        const std::optional<quint64> size = number<quint64>();
        if (!size || *size > quint64(bytes.size() - at))
            return std::nullopt;
        QByteArray value = *size == 0 ? QByteArray("") : bytes.mid(at, qsizetype(*size));
        at += qsizetype(*size);
        return value;
    }
};

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

// What came on the channel of the restore's write.
struct SinceWord
{
    enum class Kind { time, closed, timedOut } kind = Kind::closed;
    quint32 time = 0;
};

// The time of the restore's write; closed when the restoring process closed its end without one
// (it ended mid-write, or its write did not take the selection).
SinceWord readSince(int fd, int timeoutMs)
{
    quint32 since = 0;
    std::size_t got = 0;
    while (got < sizeof since) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {SinceWord::Kind::timedOut};
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&since) + got, sizeof since - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {SinceWord::Kind::closed};
        got += std::size_t(n);
    }
    return {SinceWord::Kind::time, since};
}

// A descriptor at `minimum` or above, so the child's fixed numbers never collide with it.
int above(int fd, int minimum)
{
    if (fd < 0 || fd >= minimum)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    ::close(fd);
    return moved;
}

QCoro::Task<bool> takeOverFor(X11Clipboard& clipboard, KeeperHandOver handOver, std::optional<quint32> since)
{
    if (since) {
        // The time alone cannot tell a copy made within the same millisecond.
        const quint32 owner = co_await clipboard.owner();
        if (owner != 0 && owner != handOver.window)
            co_return false;
        co_return co_await clipboard.takeOver(std::move(handOver.item), *since);
    }
    // No time came: the restoring process ended around its write. While its window still owns
    // the selection it is on its way out; once nobody owns it, the user's item is ours to keep.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint32 owner = co_await clipboard.owner();
        if (owner == 0)
            co_return co_await clipboard.takeOver(std::move(handOver.item), 0);
        if (owner != handOver.window)
            co_return false;
        co_await fdn::defaultClock().sleep(10ms);
    }
    co_return false;
}

// We ended while our copy was on the clipboard, before our restore: the user's item goes back
// unless its owner still has the clipboard (the copy never landed) or our restore's keeper
// takes care of it once our window lets go.
QCoro::Task<bool> giveBackFor(X11Clipboard& clipboard, KeeperHandOver handOver)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint32 owner = co_await clipboard.owner();
        if (owner == handOver.userOwner)
            co_return false;
        if (owner != handOver.window)
            co_return co_await clipboard.takeOver(std::move(handOver.item), 0);
        co_await fdn::defaultClock().sleep(10ms);
    }
    co_return false;
}

QCoro::Task<void> keep(X11Clipboard& clipboard, KeeperHandOver handOver, std::optional<quint32> since)
{
    const bool owned = handOver.userOwner != 0 && !since ? co_await giveBackFor(clipboard, std::move(handOver))
                                                         : co_await takeOverFor(clipboard, std::move(handOver), since);
    if (!owned)
        QCoreApplication::exit(0);
}

int runKeeper(int argc, char** argv)
{
    // Our own session keeps the terminal's signals away; a newer keeper ends us with SIGTERM.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    const std::optional<KeeperHandOver> handOver = decodeKeeperHandOver(readAll(STDIN_FILENO));
    if (!handOver)
        return 2;
    const bool guard = handOver->userOwner != 0;
    const SinceWord word = readSince(sinceDescriptor, guard ? guardTimeoutMs : sinceTimeoutMs);
    ::close(sinceDescriptor);
    // A guard that was dismissed, or whose process never came back, has nothing to give.
    if (guard
        && (word.kind == SinceWord::Kind::timedOut || (word.kind == SinceWord::Kind::time && word.time == dismissal)))
        return 0;
    const std::optional<quint32> since = word.kind == SinceWord::Kind::time ? std::optional(word.time) : std::nullopt;

    QCoreApplication application(argc, argv);
    X11Clipboard clipboard;
    clipboard.setOnOwnershipEnded([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    fdn::spawn(fdn::mainExecutor(), [&clipboard, item = *handOver, since] { return keep(clipboard, item, since); });
    const int status = QCoreApplication::exec();
    clipboard.stop();
    return status;
}

} // namespace

std::optional<int> runClipboardKeeperIfRequested(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], clipboardKeeperArgument) == 0)
        return runKeeper(argc, argv);
    // This very executable, even once its file is replaced on disk.
    setClipboardKeeperProgram(QByteArrayLiteral("/proc/self/exe"));
    return std::nullopt;
}

void setClipboardKeeperProgram(const QByteArray& program)
{
    Keepers& state = keepers();
    std::lock_guard lock(state.mutex);
    state.program = program;
}

bool hasClipboardKeeperProgram()
{
    Keepers& state = keepers();
    std::lock_guard lock(state.mutex);
    return !state.program.isEmpty();
}

QByteArray encodeKeeperHandOver(const KeeperHandOver& handOver)
{
    QByteArray out;
    put32(out, handOverMagic);
    put32(out, handOver.window);
    put32(out, handOver.userOwner);
    put32(out, quint32(handOver.item.size()));
    for (const ClipboardFlavor& flavor : handOver.item) {
        putBytes(out, flavor.target);
        putBytes(out, flavor.propertyType);
        put32(out, quint32(flavor.format));
        putBytes(out, flavor.data);
    }
    return out;
}

std::optional<KeeperHandOver> decodeKeeperHandOver(const QByteArray& bytes)
{
    Reader reader{bytes};
    const std::optional<quint32> magic = reader.number<quint32>();
    const std::optional<quint32> window = reader.number<quint32>();
    const std::optional<quint32> userOwner = reader.number<quint32>();
    const std::optional<quint32> count = reader.number<quint32>();
    if (magic != handOverMagic || !window || !userOwner || !count)
        return std::nullopt;
    KeeperHandOver handOver;
    handOver.window = *window;
    handOver.userOwner = *userOwner;
    for (quint32 i = 0; i < *count; ++i) {
        std::optional<QByteArray> target = reader.chunk();
        std::optional<QByteArray> type = target ? reader.chunk() : std::nullopt;
        const std::optional<quint32> format = type ? reader.number<quint32>() : std::nullopt;
        std::optional<QByteArray> data = format ? reader.chunk() : std::nullopt;
        if (!data || (*format != 8 && *format != 16 && *format != 32))
            return std::nullopt;
        if (type->isEmpty())
            type = QByteArray();
        handOver.item.push_back({std::move(*target), std::move(*data), std::move(*type), int(*format)});
    }
    if (reader.at != bytes.size())
        return std::nullopt;
    return handOver;
}

std::optional<KeeperLaunch> KeeperLaunch::start(const KeeperHandOver& handOver)
{
    Keepers& state = keepers();
    QByteArray program;
    {
        std::lock_guard lock(state.mutex);
        program = state.program;
    }
    if (program.isEmpty())
        return std::nullopt;

    // An anonymous file of ours: written whole before the keeper starts, so that it has the
    // item even if we die the next moment.
    const int input = above(::memfd_create("vorela-clipboard-keeper", MFD_CLOEXEC), sinceDescriptor + 1);
    if (input < 0)
        return std::nullopt;
    if (!writeAll(input, encodeKeeperHandOver(handOver)) || ::lseek(input, 0, SEEK_SET) != 0) {
        ::close(input);
        return std::nullopt;
    }
    // A socket rather than a pipe: a keeper that is gone makes our write fail, not raise SIGPIPE.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ::close(input);
        return std::nullopt;
    }
    channel[0] = above(channel[0], sinceDescriptor + 1);

    const int pid = fdn::spawnInOwnSession({program, QByteArray(clipboardKeeperArgument)},
                                           {{input, STDIN_FILENO}, {channel[0], sinceDescriptor}}, sinceDescriptor + 1);
    const int spawnError = errno;
    ::close(input);
    ::close(channel[0]);
    if (pid < 0) {
        ::close(channel[1]);
        keeperLogger().warning(QStringLiteral("Clipboard keeper could not start: ")
                               + QString::fromLocal8Bit(std::strerror(spawnError)));
        return std::nullopt;
    }
    std::lock_guard lock(state.mutex);
    reapEnded(state);
    state.started.push_back(pid);
    return KeeperLaunch(pid, channel[1]);
}

KeeperLaunch::KeeperLaunch(KeeperLaunch&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_sinceFd(std::exchange(other.m_sinceFd, -1))
{
}

KeeperLaunch::~KeeperLaunch()
{
    if (m_sinceFd >= 0)
        ::close(m_sinceFd);
}

void KeeperLaunch::commit(quint32 since)
{
    if (m_sinceFd < 0)
        return;
    [[maybe_unused]] const ssize_t sent = ::send(m_sinceFd, &since, sizeof since, MSG_NOSIGNAL);
    ::close(m_sinceFd);
    m_sinceFd = -1;
    // Our write took the selection from any older keeper, which has nothing left to serve.
    Keepers& state = keepers();
    std::lock_guard lock(state.mutex);
    for (const pid_t pid : state.started) {
        if (pid != m_pid)
            ::kill(pid, SIGTERM);
    }
    reapEnded(state);
}

void KeeperLaunch::dismiss()
{
    if (m_sinceFd < 0)
        return;
    [[maybe_unused]] const ssize_t sent = ::send(m_sinceFd, &dismissal, sizeof dismissal, MSG_NOSIGNAL);
    ::close(m_sinceFd);
    m_sinceFd = -1;
}

} // namespace Platform::Clipboard
