// What a KDE desktop's shortcut settings list for a global shortcuts portal session, for tests.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>

#include <map>

namespace Platform::Keyboard::testing {

// The names the desktop keeps for the shortcuts of a component (the session's token), by
// shortcut id, as its shortcut settings list them.
inline std::map<QString, QString> desktopShortcutNames(const QString& component)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
        QStringLiteral("allActionsForComponent"));
    call << QStringList{component};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    std::map<QString, QString> names;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return names;
    // Each action: component, action, the component's name, the action's name.
    const QDBusArgument actions = reply.arguments().first().value<QDBusArgument>();
    actions.beginArray();
    while (!actions.atEnd()) {
        QStringList action;
        actions >> action;
        if (action.size() >= 4)
            names[action[1]] = action[3];
    }
    actions.endArray();
    return names;
}

// Whether a session still holds the component's keys; a component the desktop does not know holds
// none.
inline bool desktopComponentActive(const QString& component)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/") + component,
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("isActive"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().toBool();
}

} // namespace Platform::Keyboard::testing
