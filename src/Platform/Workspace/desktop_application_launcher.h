#pragma once

// Starts an installed application by its desktop-file id through GIO: no shell, no command line
// of ours, the entry's own Exec line. Main thread.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Platform {

// Launches the first of `desktopIds` ("pavucontrol.desktop"…) that is installed and answers its
// id; none when none is installed or every launch failed.
std::optional<QString> launchFirstInstalledDesktopApplication(const QStringList& desktopIds);
// The first of `desktopIds` that is installed, without starting it.
std::optional<QString> firstInstalledDesktopApplication(const QStringList& desktopIds);
// Opens the local `folder` in the desktop's default application for folders when that is a file
// manager (its entry's categories say "FileManager") and answers its id; none otherwise, then
// nothing was started: a text editor that takes folders as projects shows no folder to the user.
std::optional<QString> openFolderInFileManager(const QUrl& folder);

} // namespace Platform
