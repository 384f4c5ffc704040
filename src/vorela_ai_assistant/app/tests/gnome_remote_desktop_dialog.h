#pragma once

// GNOME's dialog asking the user to allow remote interaction (its remote desktop portal lends a
// program keys only once the user allows it), answered from the keyboard as a user answers it.

#include "wayland_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

namespace vorela::e2e {

inline const QString consentDialog = QStringLiteral("Remote desktop");

// The process that serves GNOME's portal dialogs, once it runs.
inline qint64 portalBackendPid()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"));
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// How the user answers GNOME's dialog, if it comes.
enum class Consent { notAsked, allowed, declined };

// GNOME's dialog answered from the keyboard as a user answers it: to allow, Space ticks "Allow
// remote interaction" (Share stays insensitive until then), Tab goes on to Share and Space presses
// it; to decline, Escape.
inline ::testing::AssertionResult answerRemoteInteraction(WaylandSeat& seat, MutterKeys& keys, Consent consent)
{
    qint64 pid = 0;
    if (!fdn::testing::eventually(
            [&] { return (pid = portalBackendPid()) > 0 && seat.frameShows(consentDialog, true); }, 30s))
        return ::testing::AssertionFailure() << "GNOME's dialog asking to allow remote interaction did not come";
    const auto answered = [&] {
        if (fdn::testing::eventually([&] { return !seat.frameShows(consentDialog); }, 10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog stayed after its answer";
    };
    if (consent == Consent::declined) {
        keys.type({MutterKeys::evEsc}, {MutterKeys::evEsc});
        return answered();
    }
    keys.type({MutterKeys::evSpace}, {MutterKeys::evSpace});
    for (int tab = 0; tab < 6; ++tab) {
        keys.type({MutterKeys::evTab}, {MutterKeys::evTab});
        settle(200ms);
        if (!seat.focusedName(pid, 2s).value_or(QString()).contains(QStringLiteral("Share")))
            continue;
        keys.type({MutterKeys::evSpace}, {MutterKeys::evSpace});
        return answered();
    }
    return ::testing::AssertionFailure() << "Share never took the keyboard in GNOME's dialog";
}

} // namespace vorela::e2e
