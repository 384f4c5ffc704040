// The keys that set a shortcut off in this session, as the texts that name them show them: the
// combination's own (X11, and a desktop that binds those), the ones the desktop bound in their
// place (the user changed them in its settings), or none where nothing sets it off (a desktop
// without global shortcuts, or a combination it cannot bind): there the action's command is bound
// in the desktop instead. Main thread (the key labels follow the keyboard layout).
#pragma once

#include "ShortcutsKit/key_combo.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Platform::Keyboard {
class KeyboardLayer;
struct SessionTrigger;
} // namespace Platform::Keyboard

namespace ShortcutsKit {

class KeyCodeTransformer;

class SessionShortcutKeys
{
public:
    // Without `keyboard` the combinations' own keys are shown; without `labels` none.
    SessionShortcutKeys(std::shared_ptr<KeyCodeTransformer> labels,
                        std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard);

    // The key caps ("Ctrl", "Alt", "Space"); empty for no combination or none that works here.
    QStringList keyCaps(const KeyComboPtr& combo) const;
    // The caps joined ("Ctrl+Alt+Space").
    QString text(const KeyComboPtr& combo) const;
    // As `KeyCombo::displayString` names them ("Ctrl + Alt + Space", "Right Ctrl"); the desktop's
    // words where they read as no combination.
    QString displayString(const KeyComboPtr& combo) const;
    // A combination is set, but no key sets it off in this session.
    bool unbound(const KeyComboPtr& combo) const;
    // The desktop offers no global shortcuts (sway, GNOME 43): only the commands the user binds
    // in its own settings reach us, and no combination is recorded here.
    bool commandsBoundInDesktop() const;
    // The keys as one combination, for a menu's shortcut column; nullptr where none work here or
    // the desktop's words for them read as no combination.
    KeyComboPtr combo(const KeyComboPtr& combo) const;

private:
    Platform::Keyboard::SessionTrigger trigger(const KeyComboPtr& combo) const;

    std::shared_ptr<KeyCodeTransformer> m_labels;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
};

} // namespace ShortcutsKit
