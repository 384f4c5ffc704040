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

QStringList SessionShortcutKeys::keyCaps(const KeyComboPtr& combo) const
{
    if (!combo || !m_labels)
        return {};
    if (!m_keyboard)
        return combo->displayComponents(*m_labels);
    const SessionTrigger trigger = m_keyboard->sessionTrigger({combo->keyCode(), combo->modifiers()});
    switch (trigger.kind) {
    case SessionTrigger::Kind::ownKeys:
        return combo->displayComponents(*m_labels);
    case SessionTrigger::Kind::desktopKeys:
        if (trigger.keys) {
            if (const KeyComboPtr bound = KeyCombo::make(trigger.keys->keyCode, trigger.keys->carbonModifiers))
                return bound->displayComponents(*m_labels);
        }
        return QString::fromStdString(trigger.text).split(QLatin1Char('+'), Qt::SkipEmptyParts);
    case SessionTrigger::Kind::none:
        break;
    }
    return {};
}

QString SessionShortcutKeys::text(const KeyComboPtr& combo) const
{
    return keyCaps(combo).join(QLatin1Char('+'));
}

bool SessionShortcutKeys::unbound(const KeyComboPtr& combo) const
{
    return combo && m_keyboard
        && m_keyboard->sessionTrigger({combo->keyCode(), combo->modifiers()}).kind == SessionTrigger::Kind::none;
}

} // namespace ShortcutsKit
