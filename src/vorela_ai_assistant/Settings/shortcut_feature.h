#pragma once
// The application's shortcut features and how the shortcut dispatch asks who holds them.

#include "ShortcutsKit/shortcut_events.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

enum class ShortcutFeature {
    handsFreeMode,
    holdToDictate,
    pasteLastTranscript,
    play,
    pause,
    screenshot,
    decreaseSpeed,
    increaseSpeed,
    backward,
    forward,
};

const std::array<ShortcutFeature, 10>& allShortcutFeatures();
// The key that identifies the feature's shortcut, such as "handsFreeShortcut".
QString settingKey(ShortcutFeature feature);
// The localization key of its display name, such as "main.shortcuts.handsFreeMode".
QString displayNameKey(ShortcutFeature feature);
// The display name from the application's string table ("vorela"), English when it has none.
QString displayName(ShortcutFeature feature);
// What the shortcut does, in a sentence's words ("Read the selection aloud"), from the same table.
QString actionDescription(ShortcutFeature feature);
// The feature whose setting is stored under `key` ("dictation.holdToDictateShortcut" or the bare
// "holdToDictateShortcut"); none for another key.
std::optional<ShortcutFeature> featureOfSettingKey(const QString& key);
// What each combination of (setting key, combination) does, by (key code, Carbon modifier mask),
// for the desktop that lists the shortcuts; a combination of two features does both.
std::map<std::pair<int, int>, QString> shortcutDescriptions(
    const std::vector<std::pair<QString, ShortcutsKit::KeyComboPtr>>& shortcuts);

// Reports the shortcut it currently holds for a feature.
class ShortcutRegistrant
{
public:
    virtual ~ShortcutRegistrant() = default;
    // None for a feature this registrant does not own.
    virtual QCoro::Task<std::optional<ShortcutsKit::ShortcutSetting>> currentSetting(ShortcutFeature feature) = 0;
};

} // namespace vorela
