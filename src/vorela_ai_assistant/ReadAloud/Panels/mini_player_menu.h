#pragma once
// The mini player's menu as a platform menu: voices, speeds, speed and sentence steps with the
// user's playback shortcuts beside them, the player and subtitles switches and Cancel Playback.
// Built anew at every opening from the view model; it keeps no state. Main thread only.

#include "ShortcutsKit/key_combo.h"

#include <QKeySequence>

#include <memory>

class QMenu;
class QWidget;

namespace vorela::readaloud {

class MiniPlayerViewModel;

// The key equivalent shown beside a menu item: one printable ASCII key with the combination's
// modifiers (command as Super, option as Alt); empty for modifier-only, doubled-modifier, fn
// and function-key combinations, and without `keyLabels`, which names the key.
QKeySequence menuKeyEquivalent(const QString& keyLabel, int keyCode, int carbonModifiers, bool isModifierOnly,
                               bool doubledModifiers);
QKeySequence menuKeyEquivalent(const ShortcutsKit::KeyComboPtr& combo, ShortcutsKit::KeyCodeTransformer* keyLabels);

std::unique_ptr<QMenu> makeMiniPlayerMenu(MiniPlayerViewModel& model, QWidget* parent = nullptr);

} // namespace vorela::readaloud
