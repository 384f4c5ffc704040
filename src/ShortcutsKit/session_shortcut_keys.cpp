#include "ShortcutsKit/session_shortcut_keys.h"

#include "ShortcutsKit/key_code_transformer.h"

#include "Platform/Keyboard/keyboard_layer.h"

namespace ShortcutsKit {

using Platform::Keyboard::SessionTrigger;

SessionShortcutKeys::SessionShortcutKeys(std::shared_ptr<KeyCodeTransformer> labels,
                                         std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard)
    : m_labels(std::move(labels))
    , m_keyboard(std::move(keyboard))
{
}

SessionTrigger SessionShortcutKeys::trigger(const KeyComboPtr& combo) const
{
    if (!combo || !m_keyboard)
        return {};
    return m_keyboard->sessionTrigger({combo->keyCode(), combo->modifiers()});
}

KeyComboPtr SessionShortcutKeys::combo(const KeyComboPtr& combo) const
{
    const SessionTrigger found = trigger(combo);
    switch (found.kind) {
    case SessionTrigger::Kind::ownKeys:
        return combo;
    case SessionTrigger::Kind::desktopKeys:
        return found.keys ? KeyCombo::make(found.keys->keyCode, found.keys->carbonModifiers) : nullptr;
    case SessionTrigger::Kind::none:
        break;
    }
    return nullptr;
}

QStringList SessionShortcutKeys::keyCaps(const KeyComboPtr& combo) const
{
    if (!combo || !m_labels)
        return {};
    if (const KeyComboPtr keys = this->combo(combo))
        return keys->displayComponents(*m_labels);
    const SessionTrigger found = trigger(combo);
    if (found.kind == SessionTrigger::Kind::desktopKeys)
        return QString::fromStdString(found.text).split(QLatin1Char('+'), Qt::SkipEmptyParts);
    return {};
}

QString SessionShortcutKeys::text(const KeyComboPtr& combo) const
{
    return keyCaps(combo).join(QLatin1Char('+'));
}

QString SessionShortcutKeys::displayString(const KeyComboPtr& combo) const
{
    if (!combo || !m_labels)
        return {};
    if (const KeyComboPtr keys = this->combo(combo))
        return keys->displayString(*m_labels);
    const SessionTrigger found = trigger(combo);
    return found.kind == SessionTrigger::Kind::desktopKeys ? QString::fromStdString(found.text) : QString();
}

bool SessionShortcutKeys::unbound(const KeyComboPtr& combo) const
{
    return combo && trigger(combo).kind == SessionTrigger::Kind::none;
}

bool SessionShortcutKeys::commandsBoundInDesktop() const
{
    return m_keyboard && !m_keyboard->canCreateTaps();
}

} // namespace ShortcutsKit
