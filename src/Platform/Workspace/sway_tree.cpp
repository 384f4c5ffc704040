#include "Platform/Workspace/sway_tree_p.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Platform::SwayTree {

namespace {

using Clock = std::chrono::steady_clock;

// i3's framing: the magic, the payload's length and the message type, little-endian.
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
constexpr qsizetype headerSize = magicSize + 4 + 4;
constexpr quint32 getTree = 4;

class Socket
{
public:
    Socket() : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Whether `fd` is ready for `events` before `deadline`.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd polled{fd, events, 0};
        const int ready = ::poll(&polled, 1, int(left));
        if (ready > 0)
            return (polled.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

std::optional<QByteArray> tree(const QString& socketPath, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const Socket socket;
    if (socket.fd() < 0)
        return std::nullopt;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || !waitFor(socket.fd(), POLLOUT, deadline)
            || ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return std::nullopt;
    }
    QByteArray request(magic, magicSize);
    request.append(QByteArray(8, '\0'));
    qToLittleEndian<quint32>(0, request.data() + magicSize);
    qToLittleEndian<quint32>(getTree, request.data() + magicSize + 4);
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t written = ::send(socket.fd(), request.constData() + sent, std::size_t(request.size() - sent),
                                       MSG_NOSIGNAL);
        if (written > 0)
            sent += written;
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            return std::nullopt;
        else if (!waitFor(socket.fd(), POLLOUT, deadline))
            return std::nullopt;
    }
    QByteArray reply;
    qsizetype expected = headerSize;
    char buffer[16384];
    while (reply.size() < expected) {
        const ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got > 0) {
            reply.append(buffer, qsizetype(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || !waitFor(socket.fd(), POLLIN, deadline)) {
            return std::nullopt;
        }
        if (expected == headerSize && reply.size() >= headerSize) {
            if (!reply.startsWith(magic))
                return std::nullopt;
            expected += qFromLittleEndian<quint32>(reply.constData() + magicSize);
        }
    }
    return reply.mid(headerSize, expected - headerSize);
}

bool focusesNoView(const QJsonObject& root)
{
    std::vector<QJsonObject> pending{root};
    while (!pending.empty()) {
        const QJsonObject node = pending.back();
        pending.pop_back();
        if (node.value(QLatin1String("focused")).toBool()) {
            const QString type = node.value(QLatin1String("type")).toString();
            return type == QLatin1String("workspace") || type == QLatin1String("output")
                || type == QLatin1String("root");
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                pending.push_back(child.toObject());
        }
    }
    return false;
}

} // namespace Platform::SwayTree
