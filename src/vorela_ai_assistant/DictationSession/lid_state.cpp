#include "DictationSession/lid_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <QCoro/QCoroDBus>

namespace vorela {

namespace {

constexpr int logindTimeoutMs = 500;

QCoro::Task<std::optional<bool>> logindLidClosed()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("LidClosed")});
    QDBusPendingCall pending = bus.asyncCall(call, logindTimeoutMs);
    const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        co_return std::nullopt;
    QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.metaType().id() != QMetaType::Bool)
        co_return std::nullopt;
    co_return value.toBool();
}

} // namespace

std::optional<bool> acpiLidClosed(const QString& folder)
{
    std::optional<bool> closed;
    const QStringList lids = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& lid : lids) {
        QFile file(folder + u'/' + lid + QStringLiteral("/state"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // One short line; a hostile or odd file is cut, not read whole.
        const QString text = QString::fromLatin1(file.read(256)).simplified();
        if (text == QStringLiteral("state: closed"))
            closed = true;
        else if (text == QStringLiteral("state: open") && !closed)
            closed = false;
    }
    return closed;
}

QCoro::Task<bool> isLidClosed()
{
    const std::optional<bool> logind = co_await logindLidClosed();
    if (logind)
        co_return *logind;
    co_return acpiLidClosed().value_or(false);
}

} // namespace vorela
