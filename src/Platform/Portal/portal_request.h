#pragma once

// The desktop portal's request form: a method answers with a Request object at once and its
// result comes later as that object's Response signal. Shared by every portal the Wayland
// backends use (global shortcuts, remote desktop, screenshots).

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace Platform::Portal {

inline constexpr char desktopService[] = "org.freedesktop.portal.Desktop";
inline constexpr char desktopPath[] = "/org/freedesktop/portal/desktop";

struct Response
{
    enum class Code : uint {
        success = 0,
        cancelled = 1,
        ended = 2,
    };
    Code code = Code::ended;
    QVariantMap results;

    bool succeeded() const { return code == Code::success; }
};

// The call was refused (no such portal or method, bad arguments) or no response came in time.
class PortalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A token unique within the process, for "handle_token" and "session_handle_token".
QString newToken();

// Calls `method` of the portal `interface` and awaits the request's response. `arguments`
// [`optionsIndex`] is the call's a{sv} options; the request's "handle_token" is put into it, so
// the response is awaited from before the call (a fast portal answers before the reply).
QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                              int optionsIndex, std::chrono::milliseconds timeout);

// A method of the portal that answers at once (no Request); the reply's arguments.
QCoro::Task<QVariantList> call(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                               std::chrono::milliseconds timeout);

// The portal interface's "version" property; nothing when the desktop has no such portal.
QCoro::Task<std::optional<uint>> interfaceVersion(QDBusConnection bus, QString interface);

// Ends a portal session (its handle from CreateSession); nothing is awaited.
void closeSession(QDBusConnection bus, const QString& sessionHandle);

} // namespace Platform::Portal
