#pragma once
// Which set of default shortcuts this process offers. On Wayland the desktop's GlobalShortcuts
// portal takes the shortcuts: only a key with modifiers, without Left or Right, no lone or doubled
// modifier and no fn; the defaults there are Ctrl+Alt chords.

#include "ShortcutsKit/key_combo.h"

namespace vorela {

enum class ShortcutDefaultsKind {
    x11,
    wayland,
};

// The session's kind, read once per process.
ShortcutDefaultsKind sessionShortcutDefaults();

// Ctrl+Alt with `keyCode`, no side named.
ShortcutsKit::KeyComboPtr portalChord(int keyCode);

} // namespace vorela
