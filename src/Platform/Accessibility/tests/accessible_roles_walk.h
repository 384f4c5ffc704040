#pragma once
// The roles and names a screen reader finds under an accessible object: for the tests that walk
// a window of ours over the accessibility bus.

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <set>
#include <utility>

namespace Platform::Accessibility::testing {

// Role name and accessible name.
using RoleAndName = std::pair<QString, QString>;

inline QString roleNameOf(QDBusConnection& bus, const AccessibleRef& object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

inline QString nameOf(QDBusConnection& bus, const AccessibleRef& object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString();
}

// Adds `object` and everything below it, twelve levels deep at most, to `seen`.
inline void collectRolesAndNames(AtspiTestClient& client, QDBusConnection& bus, const AccessibleRef& object,
                                 std::set<RoleAndName>& seen, int depth = 0)
{
    if (depth > 12)
        return;
    seen.insert({roleNameOf(bus, object), nameOf(bus, object)});
    const auto children = QCoro::waitFor(client.children(object));
    if (!children)
        return;
    for (const AccessibleRef& child : *children)
        collectRolesAndNames(client, bus, child, seen, depth + 1);
}

} // namespace Platform::Accessibility::testing
