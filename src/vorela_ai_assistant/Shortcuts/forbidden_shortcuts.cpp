#include "Shortcuts/forbidden_shortcuts.h"

namespace vorela {

using ShortcutsKit::EventModifierFlags;
using ShortcutsKit::Key;
using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;
namespace Flag = ShortcutsKit::EventModifierFlag;

namespace {
struct Entry
{
    Key key;
    EventModifierFlags flags;
};

std::vector<ShortcutSetting> buildForbiddenShortcuts()
{
    constexpr EventModifierFlags cmd = Flag::command;
    constexpr EventModifierFlags shiftCmd = Flag::shift | Flag::command;
    constexpr EventModifierFlags optCmd = Flag::option | Flag::command;
    constexpr EventModifierFlags ctrl = Flag::control;
    constexpr EventModifierFlags ctrlCmd = Flag::control | Flag::command;
    static const Entry entries[] = {
        {Key::q, cmd},
        {Key::h, cmd},
        {Key::h, optCmd},
        {Key::m, cmd},
        {Key::m, optCmd},
        {Key::w, cmd},
        {Key::w, optCmd},
        {Key::comma, cmd},
        {Key::tab, cmd},
        {Key::tab, shiftCmd},
        {Key::grave, cmd},
        {Key::grave, shiftCmd},
        {Key::space, cmd},
        {Key::space, optCmd},
        {Key::space, ctrl},
        {Key::space, ctrlCmd},
        {Key::three, shiftCmd},
        {Key::four, shiftCmd},
        {Key::five, shiftCmd},
        {Key::six, shiftCmd},
        {Key::c, cmd},
        {Key::v, cmd},
        {Key::x, cmd},
        {Key::a, cmd},
        {Key::z, cmd},
        {Key::z, shiftCmd},
        {Key::f, cmd},
        {Key::g, cmd},
        {Key::g, shiftCmd},
        {Key::n, cmd},
        {Key::o, cmd},
        {Key::s, cmd},
        {Key::s, shiftCmd},
        {Key::s, optCmd},
        {Key::p, cmd},
        {Key::delete_, cmd},
        {Key::delete_, shiftCmd},
        {Key::upArrow, ctrl},
        {Key::downArrow, ctrl},
        {Key::leftArrow, ctrl},
        {Key::rightArrow, ctrl},
        {Key::f5, cmd},
        {Key::d, ctrlCmd},
        {Key::d, optCmd},
        {Key::escape, optCmd},
        {Key::q, shiftCmd},
        {Key::q, ctrlCmd},
        {Key::f, ctrlCmd},
    };
    std::vector<ShortcutSetting> settings;
    for (const Entry& entry : entries) {
        ShortcutsKit::KeyComboPtr combo = KeyCombo::fromRawModifiers(ShortcutsKit::keyCode(entry.key), entry.flags);
        if (!combo)
            continue;
        settings.push_back(ShortcutSetting{
            ShortcutActivationType::tap,
            std::move(combo),
            false,
            {ShortcutActivationType::hold, ShortcutActivationType::tap, ShortcutActivationType::doubleTap}});
    }
    return settings;
}
} // namespace

const std::vector<ShortcutSetting>& forbiddenShortcuts()
{
    static const std::vector<ShortcutSetting> list = buildForbiddenShortcuts();
    return list;
}

bool isForbiddenShortcut(qint64 keyCode, qint64 modifiers)
{
    for (const ShortcutSetting& setting : forbiddenShortcuts()) {
        if (setting.keyCombo->keyCode() == keyCode && setting.keyCombo->modifiers() == modifiers)
            return true;
    }
    return false;
}

bool shouldRegisterAsConsumed(const KeyCombo& combo, const fdn::Logger& logger)
{
    if (combo.isModifierOnly() || combo.doubledModifiers())
        return false;
    if (combo.keyCode() == 0 && combo.modifiers() == 0)
        return false;
    if (isForbiddenShortcut(combo.keyCode(), combo.modifiers())) {
        logger.warning(QStringLiteral("Refusing to consume forbidden combo keyCode=%1 modifiers=%2")
                           .arg(combo.keyCode())
                           .arg(combo.modifiers()));
        return false;
    }
    return true;
}

} // namespace vorela
