#pragma once
// The module's string table "ShortcutsFlow_ShortcutsFlow", compiled into the program and read
// once, on the first lookup; a program built without it stops with
// "unable to find bundle named ShortcutsFlow_ShortcutsFlow".

#include <QString>

namespace ShortcutsFlow {

// The text for `key`, or the key itself when the table lacks it; `desktopRunsShortcuts`: in its
// words for a Wayland desktop whose portal records and runs the shortcuts.
QString shortcutsString(const QString& key, bool desktopRunsShortcuts = false);

} // namespace ShortcutsFlow
