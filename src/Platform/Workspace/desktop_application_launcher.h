#pragma once

// Starts an installed application by its desktop-file id through GIO: no shell, no command line
// of ours, the entry's own Exec line. Main thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform {

// Launches the first of `desktopIds` ("pavucontrol.desktop"…) that is installed and answers its
// id; none when none is installed or every launch failed.
std::optional<QString> launchFirstInstalledDesktopApplication(const QStringList& desktopIds);
// The first of `desktopIds` that is installed, without starting it.
std::optional<QString> firstInstalledDesktopApplication(const QStringList& desktopIds);

} // namespace Platform
