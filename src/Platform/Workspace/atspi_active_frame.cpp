#include "Platform/Workspace/atspi_active_frame.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>

#include <vector>

namespace Platform {

namespace {

struct Reference
{
    QString service;
    QString path;
};

QDBusMessage accessibleCall(const Reference& of, const QString& method)
{
    return QDBusMessage::createMethodCall(of.service, of.path, QStringLiteral("org.a11y.atspi.Accessible"), method);
}

std::vector<Reference> childrenIn(const QDBusMessage& reply)
{
    std::vector<Reference> refs;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(so)"))
        return refs;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        refs.push_back({service, path.path()});
    }
    argument.endArray();
    return refs;
}

bool isActive(const QDBusMessage& reply)
{
    constexpr uint activeState = 1;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("au"))
        return false;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    return !words.isEmpty() && (words.constFirst() & (1u << activeState)) != 0;
}

} // namespace

std::optional<QString> applicationWithActiveFrame(QDBusConnection bus, qint64 ownPid, int callTimeoutMs)
{
    const Reference root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    const std::vector<Reference> applications = childrenIn(
        bus.call(accessibleCall(root, QStringLiteral("GetChildren")), QDBus::Block, callTimeoutMs));
    // Asked of all at once: a hung application costs one time-out, not one each.
    std::vector<std::pair<QString, QDBusPendingCall>> framesOf;
    for (const Reference& application : applications) {
        const QDBusReply<uint> pid = bus.interface()->servicePid(application.service);
        if (!pid.isValid() || qint64(pid.value()) == ownPid)
            continue;
        framesOf.emplace_back(application.service,
                              bus.asyncCall(accessibleCall(application, QStringLiteral("GetChildren")), callTimeoutMs));
    }
    std::vector<std::pair<QString, QDBusPendingCall>> states;
    for (auto& [service, frames] : framesOf) {
        frames.waitForFinished();
        for (const Reference& frame : childrenIn(frames.reply()))
            states.emplace_back(service,
                                bus.asyncCall(accessibleCall(frame, QStringLiteral("GetState")), callTimeoutMs));
    }
    for (auto& [service, state] : states) {
        state.waitForFinished();
        if (isActive(state.reply()))
            return service;
    }
    return std::nullopt;
}

} // namespace Platform
