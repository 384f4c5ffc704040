// A RemoteDesktop portal session of a test's own, started: the desktop's keys or pointer for the
// test to drive.
#pragma once

#include "Platform/Portal/portal_request.h"

#include <QCoroTimer>
#include <QDBusConnection>
#include <QDebug>
#include <QDBusObjectPath>
#include <QDeadlineTimer>

#include <chrono>

namespace Platform::Portal::testing {

inline constexpr uint remoteDesktopKeyboard = 1;
inline constexpr uint remoteDesktopPointer = 2;

struct RemoteDesktopStart
{
    // Empty when the desktop refused; `failure` then names the step and its answer.
    QString session;
    uint grantedDevices = 0;
    QString failure;
};

inline QString refusal(const char* step, const Response& response)
{
    return QStringLiteral("%1 answered %2").arg(QLatin1String(step)).arg(uint(response.code));
}

inline void noteAskingAgain(const QString& failure)
{
    qInfo().noquote() << "RemoteDesktop portal still starting (" + failure + "): asking again";
}

// KDE's backend takes its D-Bus name before its Wayland globals and outputs have come in, and
// until they have it answers CreateSession and Start with "ended" (no screen to offer), at once.
// A backend activated a moment ago (by the test's own first request under load) is still starting:
// such an answer is asked again with a fresh session until `startUp` has passed. A cancelled
// answer is the desktop's refusal and is not asked again. (The argument lists are built with <<:
// g++ 12 rejects a braced list's array in a coroutine's body.)
inline QCoro::Task<RemoteDesktopStart> startRemoteDesktop(QDBusConnection bus, uint devices,
                                                          std::chrono::milliseconds startUp = std::chrono::seconds(20))
{
    using namespace std::chrono_literals;
    const QString rd = QString::fromLatin1("org.freedesktop.portal.RemoteDesktop");
    const QDeadlineTimer deadline(startUp);
    RemoteDesktopStart outcome;
    for (;;) {
        QVariantMap createOptions;
        createOptions.insert(QString::fromLatin1("session_handle_token"), newToken());
        QVariantList create;
        create << createOptions;
        const Response created = co_await request(bus, rd, QString::fromLatin1("CreateSession"), create, 0, 10s);
        const QString session = created.results.value(QString::fromLatin1("session_handle")).toString();
        bool again = false;
        if (!created.succeeded() || session.isEmpty()) {
            outcome.failure = refusal("CreateSession", created);
            again = created.code == Response::Code::ended;
        } else {
            const QVariant path = QVariant::fromValue(QDBusObjectPath(session));
            QVariantMap types;
            types.insert(QString::fromLatin1("types"), devices);
            QVariantList select;
            select << path << types;
            const Response selected = co_await request(bus, rd, QString::fromLatin1("SelectDevices"), select, 1, 10s);
            if (!selected.succeeded()) {
                outcome.failure = refusal("SelectDevices", selected);
            } else {
                QVariantList start;
                start << path << QString() << QVariantMap();
                const Response started = co_await request(bus, rd, QString::fromLatin1("Start"), start, 2, 10s);
                if (started.succeeded()) {
                    outcome.session = session;
                    outcome.grantedDevices = started.results.value(QString::fromLatin1("devices")).toUInt();
                    outcome.failure.clear();
                    co_return outcome;
                }
                outcome.failure = refusal("Start", started);
                again = started.code == Response::Code::ended;
            }
            closeSession(bus, session);
        }
        if (!again || deadline.hasExpired())
            co_return outcome;
        noteAskingAgain(outcome.failure);
        co_await QCoro::sleepFor(200ms);
    }
}

} // namespace Platform::Portal::testing
