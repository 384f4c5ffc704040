#pragma once

// `vorela --install-desktop-entry`: the launcher entry (which also opens vorela:// links) and the
// icon of a copy unpacked by hand, under the user's $XDG_DATA_HOME, and the entry made the links'
// handler (the folder's MIME cache, or else the user's mimeapps.list). The entry starts the program
// through the installation's `current` link, so it survives updates.

#include <QString>

namespace vorela {

struct DesktopEntryInstall
{
    int status = 0;
    QString message;
};

// `program` is the running program as the kernel names it; `dataHome` and `configHome` the user's
// data and configuration folders.
DesktopEntryInstall installDesktopEntry(const QString& program, const QString& dataHome, const QString& configHome);
// $XDG_DATA_HOME, else ~/.local/share.
QString userDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
QString userConfigHome();

} // namespace vorela
