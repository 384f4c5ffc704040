#pragma once

// One running instance per user. The first process listens on a local socket in
// $XDG_RUNTIME_DIR; a later process hands its arguments (a link the desktop opened, say) to it
// and exits. The socket is the user's alone: created user-only in the user's runtime folder, and
// a connection from any other user id is refused.

#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Platform {

struct SingleInstanceLimits
{
    // Bounds every wait of the hand-over: connecting, sending, the running instance's answer, and
    // the running instance's wait for a sender's whole message.
    std::chrono::milliseconds handOverTimeout{5000};
    // A larger hand-over is refused.
    qint64 maxMessageBytes = 64 * 1024;
};

class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    using Limits = SingleInstanceLimits;
    enum class Outcome {
        primary, // this process is the running instance now
        handedOver, // the running instance took the arguments; this process should exit
        failed, // neither: the socket could not be used (the reason is logged)
    };

    // `socketPath`: an absolute path, normally defaultSocketPath().
    explicit SingleInstance(QString socketPath, Limits limits = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/<application id>.<user id>.instance"; Qt's private runtime folder when
    // the variable is unset.
    static QString defaultSocketPath(const QString& applicationId);

    // Becomes the running instance, or hands `arguments` to the one that runs. Blocks for at
    // most a few hand-over time-outs; call it before the event loop starts.
    Outcome claim(const QStringList& arguments);
    bool isPrimary() const;
    const QString& socketPath() const { return m_socketPath; }

    // Arguments handed over by later processes, sent on this object's thread once each was
    // received whole.
    fdn::Subject<QStringList>& handedOver() { return m_handedOver; }

private:
    struct Connection;

    Outcome handOver(const QStringList& arguments);
    bool listen();
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void drop(const std::shared_ptr<Connection>& connection);

    QString m_socketPath;
    Limits m_limits;
    std::unique_ptr<QLocalServer> m_server;
    std::vector<std::shared_ptr<Connection>> m_connections;
    fdn::Subject<QStringList> m_handedOver;
};

} // namespace Platform
