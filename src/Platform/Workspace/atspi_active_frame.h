#pragma once

// The application whose frame is ACTIVE now, asked of every application on the accessibility bus:
// what a reader that starts after the user's last switch of windows has heard no event of.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace Platform {

// The bus name of the first application (not of process `ownPid`) with an ACTIVE frame; nothing
// when none answers so. Blocking, each call bounded by `callTimeoutMs`.
std::optional<QString> applicationWithActiveFrame(QDBusConnection bus, qint64 ownPid, int callTimeoutMs);

} // namespace Platform
