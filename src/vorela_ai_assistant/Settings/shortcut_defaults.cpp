#include "Settings/shortcut_defaults.h"

#include "Platform/DesktopSession/desktop_session.h"

namespace vorela {

ShortcutDefaultsKind sessionShortcutDefaults()
{
    static const ShortcutDefaultsKind kind = Platform::DesktopSession::sessionKind()
            == Platform::DesktopSession::SessionKind::wayland
        ? ShortcutDefaultsKind::wayland
        : ShortcutDefaultsKind::x11;
    return kind;
}

ShortcutsKit::KeyComboPtr portalChord(int keyCode)
{
    // Control 0x1000 and option 0x800 in the stored form.
    return ShortcutsKit::KeyCombo::make(keyCode, 0x1000 | 0x800);
}

} // namespace vorela
