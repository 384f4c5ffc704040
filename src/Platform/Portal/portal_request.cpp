#include "Platform/Portal/portal_request.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <memory>

namespace Platform::Portal {

namespace {

constexpr char requestInterface[] = "org.freedesktop.portal.Request";

// Receives one Request object's Response; QtDBus delivers signals only to slots of a QObject.
class ResponseReceiver : public QObject
{
    Q_OBJECT
public:
    bool subscribe(QDBusConnection& bus, const QString& path)
    {
        return bus.connect(QString::fromLatin1(desktopService), path, QString::fromLatin1(requestInterface),
                           QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    void unsubscribe(QDBusConnection& bus, const QString& path)
    {
        bus.disconnect(QString::fromLatin1(desktopService), path, QString::fromLatin1(requestInterface),
                       QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    std::optional<Response> response;

Q_SIGNALS:
    void responded();

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results)
    {
        if (response)
            return;
        response = Response{code <= 2 ? static_cast<Response::Code>(code) : Response::Code::ended, results};
        Q_EMIT responded();
    }
};

// Where the portal puts the request of `token` for this connection.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(QString::fromLatin1(desktopPath), sender, token);
}

QDBusMessage methodCall(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(desktopService),
                                                          QString::fromLatin1(desktopPath), interface, method);
    message.setArguments(arguments);
    return message;
}

std::string failure(const QString& interface, const QString& method, const QString& what)
{
    return QString(interface + QLatin1Char('.') + method + QLatin1Char(' ') + what).toStdString();
}

QString refusal(const QDBusMessage& reply)
{
    return QStringLiteral("refused: ") + reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

QString newToken()
{
    static std::atomic<unsigned> next{0};
    return QStringLiteral("vorela%1").arg(++next);
}

QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                              int optionsIndex, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        throw PortalError("the session bus is not connected");
    if (optionsIndex < 0 || optionsIndex >= arguments.size())
        throw PortalError("the portal call has no options");
    const QString token = newToken();
    QVariantMap options = arguments[optionsIndex].toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments[optionsIndex] = options;

    auto receiver = std::make_unique<ResponseReceiver>();
    QString path = requestPath(bus, token);
    if (!receiver->subscribe(bus, path))
        throw PortalError("the response of a portal request cannot be awaited");

    QDBusPendingCall pending = bus.asyncCall(methodCall(interface, method, arguments), int(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        receiver->unsubscribe(bus, path);
        throw PortalError(failure(interface, method, refusal(reply)));
    }
    // Portals before version 0.9 chose the path themselves.
    const QString given = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != path) {
        receiver->unsubscribe(bus, path);
        path = given;
        receiver->subscribe(bus, path);
    }
    if (!receiver->response) {
        auto* signalSource = receiver.get();
        const auto signalled = co_await qCoro(signalSource, &ResponseReceiver::responded, timeout);
        (void)signalled;
    }
    receiver->unsubscribe(bus, path);
    if (!receiver->response) {
        // Let the portal drop the dialog or work nobody waits for any more.
        bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(desktopService), path,
                                                     QString::fromLatin1(requestInterface), QStringLiteral("Close")));
        throw PortalError(failure(interface, method, QStringLiteral("gave no response in time")));
    }
    co_return *receiver->response;
}

QCoro::Task<QVariantList> call(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                               std::chrono::milliseconds timeout)
{
    QDBusPendingCall pending = bus.asyncCall(methodCall(interface, method, arguments), int(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw PortalError(failure(interface, method, refusal(reply)));
    co_return reply.arguments();
}

QCoro::Task<std::optional<uint>> interfaceVersion(QDBusConnection bus, QString interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(desktopService), QString::fromLatin1(desktopPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({interface, QStringLiteral("version")});
    QDBusPendingCall pending = bus.asyncCall(get, 5000);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    bool ok = false;
    const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt(&ok);
    co_return ok ? std::optional<uint>(version) : std::nullopt;
}

void closeSession(QDBusConnection bus, const QString& sessionHandle)
{
    if (sessionHandle.isEmpty())
        return;
    bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(desktopService), sessionHandle,
                                                 QStringLiteral("org.freedesktop.portal.Session"),
                                                 QStringLiteral("Close")));
}

} // namespace Platform::Portal

#include "portal_request.moc"
