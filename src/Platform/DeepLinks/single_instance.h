#pragma once

// One running instance per user. The first process listens on a local socket in
// $XDG_RUNTIME_DIR; a later process hands its arguments (a link the desktop opened, say) to it
// and exits. The socket is the user's alone: created user-only in the user's runtime folder, and
// a connection from any other user id is refused. A later process hands over only to a listener
// of its own user in a folder only that user can write to, since a link can carry a token.
//
// The listener outlives floods: it holds a bounded number of connections (a new one beyond the
// bound drops the oldest), drops a connection that has not sent its whole message soon, writes
// one warning per burst of dropped connections, and listens again when its socket goes away.

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace Platform {

struct SingleInstanceLimits
{
    // Bounds every wait of the later process: connecting, sending and the running instance's answer.
    std::chrono::milliseconds handOverTimeout{5000};
    // A larger hand-over is refused.
    qint64 maxMessageBytes = 64 * 1024;
    // The running instance's wait for a sender's whole message; a sender writes it at once.
    std::chrono::milliseconds receiveTimeout{1000};
    // Connections the running instance holds at once; one more drops the oldest.
    int maxConnections = 8;
    // A burst of dropped connections ends after this long without one; the next drop warns again.
    std::chrono::milliseconds quietPeriod{10000};
    // After a failed re-listen, how soon the running instance tries again (it watches the socket's
    // folder otherwise).
    std::chrono::milliseconds listenCheckInterval{5000};
};

// Who may be at either end of the socket. Tests replace the peer's user id where a second user
// cannot be had.
struct SingleInstancePeers
{
    // The user both ends must be; the effective user id when unset.
    std::optional<uint> userId;
    // The user id of the process at the other end of a connected socket, or -1; SO_PEERCRED when
    // unset.
    std::function<qint64(qintptr socketDescriptor)> peerUserId;
};

class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    using Limits = SingleInstanceLimits;
    using Peers = SingleInstancePeers;
    enum class Outcome {
        primary, // this process is the running instance now
        handedOver, // the running instance took the arguments; this process should exit
        // An instance runs or is starting but did not take the arguments: this process must not
        // run beside it; problem() says why.
        refused,
        failed, // no instance answers and the socket could not be used (the reason is logged)
    };

    // `socketPath`: an absolute path, normally defaultSocketPath().
    explicit SingleInstance(QString socketPath, Limits limits = {}, QObject* parent = nullptr);
    SingleInstance(QString socketPath, Limits limits, Peers peers, QObject* parent = nullptr);
    // Its waits and quiet periods run on `clock`.
    SingleInstance(QString socketPath, Limits limits, Peers peers, fdn::Clock& clock, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/<application id>.<user id>.instance"; Qt's private runtime folder when
    // the variable is unset.
    static QString defaultSocketPath(const QString& applicationId);

    // Becomes the running instance, or hands `arguments` to the one that runs. Blocks for at
    // most a few hand-over time-outs; call it before the event loop starts.
    Outcome claim(const QStringList& arguments);
    bool isPrimary() const;

    enum class Delivery {
        delivered, // the running instance took the arguments
        notRunning, // no instance runs: nothing was started or listened on
        refused, // an instance runs but did not take them; problem() says why
    };
    // Hands `arguments` to the running instance without ever becoming it: for a command meant
    // for the instance that runs. Blocks for at most a few hand-over time-outs.
    Delivery deliver(const QStringList& arguments);
    // Why the last claim was refused or failed, in a sentence for the person; empty otherwise.
    const QString& problem() const { return m_problem; }
    const QString& socketPath() const { return m_socketPath; }

    // Arguments handed over by later processes, sent on this object's thread once each was
    // received whole.
    fdn::Subject<QStringList>& handedOver() { return m_handedOver; }

private:
    struct Connection;

    Outcome handOver(const QStringList& arguments);
    // Logs `reason` and keeps it for problem().
    Outcome giveUp(Outcome outcome, const QString& reason);
    // Why the running instance's end cannot be trusted with the arguments, or nothing.
    std::optional<QString> untrustedListener(const QLocalSocket& socket) const;
    bool listen();
    void checkListening();
    // A retry, after a failed re-listen or without a folder watch.
    void armListenCheck();
    void watchSocketFolder();
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    // Drops a connection; `reason` is logged when it starts a burst of drops.
    void drop(const std::shared_ptr<Connection>& connection, const char* reason = nullptr);
    void noteDropped(const char* reason);
    uint userId() const;
    qint64 peerUserId(const QLocalSocket& socket) const;

    QString m_socketPath;
    QString m_problem;
    Limits m_limits;
    Peers m_peers;
    fdn::Clock& m_clock;
    std::unique_ptr<QLocalServer> m_server;
    // The socket file's inode while it is ours.
    quint64 m_socketInode = 0;
    std::vector<std::shared_ptr<Connection>> m_connections;
    fdn::TaskHandle<void> m_listenCheck;
    std::unique_ptr<QFileSystemWatcher> m_folderWatch;
    bool m_isRetryPending = false;
    // When the last dropped connection was dropped, while a burst lasts.
    std::optional<fdn::Duration> m_lastDropAt;
    fdn::Subject<QStringList> m_handedOver;
};

} // namespace Platform
