#pragma once
// The application's shortcut features and how the shortcut dispatch asks who holds them.

#include "ShortcutsKit/shortcut_events.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <optional>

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

// Reports the shortcut it currently holds for a feature.
class ShortcutRegistrant
{
public:
    virtual ~ShortcutRegistrant() = default;
    // None for a feature this registrant does not own.
    virtual QCoro::Task<std::optional<ShortcutsKit::ShortcutSetting>> currentSetting(ShortcutFeature feature) = 0;
};

} // namespace vorela
