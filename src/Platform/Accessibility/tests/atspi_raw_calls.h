#pragma once
// Raw AT-SPI calls of a test on a bus connection of its own, beside the typed client: for the
// methods and properties the client has no call of its own for.
#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QVariant>
#include <qcoro/qcorodbuspendingcall.h>

#include <optional>

namespace Platform::Accessibility::testing {

// The first value of `method`'s answer, none when it failed or answered nothing.
inline std::optional<QVariant> rawAtspiCall(const QString& address, const AccessibleRef& object,
                                            const QString& interface, const QString& method,
                                            const QVariantList& arguments = {})
{
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("vorela-polish-probe"));
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = connection.asyncCall(message, 2000);
    const QDBusMessage reply = QCoro::waitFor(qCoro(pending).waitForFinished());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first();
}

// The first element named `name` below `root`, breadth first, among at most 4,000.
inline std::optional<AccessibleRef> findNamedElement(const QString& address, AtspiTestClient& atspi,
                                                     const AccessibleRef& root, const QString& name)
{
    QList<AccessibleRef> queue{root};
    for (qsizetype i = 0; i < queue.size() && i < 4000; ++i) {
        const auto value = rawAtspiCall(address, queue[i], QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (value && qvariant_cast<QDBusVariant>(*value).variant().toString() == name)
            return queue[i];
        if (const auto children = QCoro::waitFor(atspi.children(queue[i])))
            queue.append(*children);
    }
    return std::nullopt;
}

} // namespace Platform::Accessibility::testing
