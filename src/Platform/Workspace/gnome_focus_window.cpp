#include "Platform/Workspace/gnome_focus_window_p.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace Platform::GnomeFocusWindow {

std::optional<Focus> focus(std::chrono::milliseconds timeout)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/com/vorela/WindowPlaces"),
        QStringLiteral("com.vorela.WindowPlaces"), QStringLiteral("Focus"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("bu"))
        return std::nullopt;
    const QVariantList arguments = reply.arguments();
    if (!arguments[0].toBool())
        return Focus{};
    return Focus{qint64(arguments[1].toUInt())};
}

} // namespace Platform::GnomeFocusWindow
