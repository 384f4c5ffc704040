#include "ShortcutsFlow/shortcuts_settings_state.h"

namespace ShortcutsFlow {

using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

ShortcutsSettingsState::ShortcutsSettingsState(QObject* parent) : QObject(parent)
{
    for (const ShortcutsField field : allShortcutsFields)
        m_settings[std::size_t(field)] = defaultSetting(field);
}

ShortcutSetting ShortcutsSettingsState::defaultSetting(ShortcutsField field)
{
    switch (field) {
    case ShortcutsField::holdToDict:
        return {ShortcutActivationType::hold, ShortcutsKit::KeyCombo::empty(), false, {ShortcutActivationType::hold}};
    case ShortcutsField::handsFree:
        return {ShortcutActivationType::doubleTap,
                ShortcutsKit::KeyCombo::empty(),
                true,
                {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
    case ShortcutsField::pasteLastTranscript:
        return {ShortcutActivationType::tap, ShortcutsKit::KeyCombo::empty(), false, {ShortcutActivationType::tap}};
    default:
        return ShortcutSetting::empty();
    }
}

const ShortcutSetting& ShortcutsSettingsState::setting(ShortcutsField field) const
{
    return m_settings[std::size_t(field)];
}

void ShortcutsSettingsState::setSetting(ShortcutsField field, const ShortcutSetting& setting)
{
    ShortcutSetting& stored = m_settings[std::size_t(field)];
    if (stored == setting)
        return;
    stored = setting;
    Q_EMIT settingChanged(field);
}

void ShortcutsSettingsState::setShowSpeedAsWPM(bool show)
{
    if (m_showSpeedAsWPM == show)
        return;
    m_showSpeedAsWPM = show;
    Q_EMIT showSpeedAsWPMChanged();
}

} // namespace ShortcutsFlow
