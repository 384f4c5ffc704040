#pragma once

// `vorela --install-desktop-entry`: the launcher entry (which also opens vorela:// links) and the
// icon of a copy unpacked by hand, under the user's $XDG_DATA_HOME. The entry starts the program
// through the installation's `current` link, so it survives updates.

#include <QString>

namespace vorela {

struct DesktopEntryInstall
{
    int status = 0;
    QString message;
};

// `program` is the running program as the kernel names it; `dataHome` the user's data folder.
DesktopEntryInstall installDesktopEntry(const QString& program, const QString& dataHome);
// $XDG_DATA_HOME, else ~/.local/share.
QString userDataHome();

} // namespace vorela
