// Which desktop the session runs (XDG_CURRENT_DESKTOP) and where its user binds a command to keys,
// for the texts that send them there when the program's own shortcuts cannot work.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace Platform::Keyboard {

enum class Desktop { gnome, kde, sway, other };

Desktop desktopOf(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// In a few words: "Settings > Keyboard > Keyboard Shortcuts", "System Settings > Shortcuts",
// "sway's configuration", else "the desktop's keyboard settings".
QString shortcutSettingsPlace(Desktop desktop);

} // namespace Platform::Keyboard
