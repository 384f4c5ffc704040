#include "Shortcuts/shortcut_feature.h"

namespace vorela {

namespace {
struct FeatureNames
{
    const char* settingKey;
    const char* displayNameKey;
};

FeatureNames names(ShortcutFeature feature)
{
    switch (feature) {
    case ShortcutFeature::handsFreeMode:
        return {"handsFreeShortcut", "main.shortcuts.handsFreeMode"};
    case ShortcutFeature::holdToDictate:
        return {"holdToDictateShortcut", "main.shortcuts.holdToDictate"};
    case ShortcutFeature::pasteLastTranscript:
        return {"pasteLastTranscriptShortcut", "main.shortcuts.pasteLastTranscript"};
    case ShortcutFeature::play:
        return {"playShortcut", "main.shortcuts.startAndStop"};
    case ShortcutFeature::pause:
        return {"pauseShortcut", "main.shortcuts.playAndPause"};
    case ShortcutFeature::screenshot:
        return {"screenshotShortcut", "main.shortcuts.screenshotAndListen"};
    case ShortcutFeature::decreaseSpeed:
        return {"decreaseSpeedShortcut", "main.shortcuts.listenSlower"};
    case ShortcutFeature::increaseSpeed:
        return {"increaseSpeedShortcut", "main.shortcuts.listenFaster"};
    case ShortcutFeature::backward:
        return {"backwardShortcut", "main.shortcuts.skipBack"};
    case ShortcutFeature::forward:
        return {"forwardShortcut", "main.shortcuts.skipForward"};
    }
    return {"", ""};
}
} // namespace

const std::array<ShortcutFeature, 10>& allShortcutFeatures()
{
    static const std::array<ShortcutFeature, 10> all{
        ShortcutFeature::handsFreeMode, ShortcutFeature::holdToDictate, ShortcutFeature::pasteLastTranscript,
        ShortcutFeature::play,          ShortcutFeature::pause,         ShortcutFeature::screenshot,
        ShortcutFeature::decreaseSpeed, ShortcutFeature::increaseSpeed, ShortcutFeature::backward,
        ShortcutFeature::forward};
    return all;
}

QString settingKey(ShortcutFeature feature)
{
    return QString::fromLatin1(names(feature).settingKey);
}

QString displayNameKey(ShortcutFeature feature)
{
    return QString::fromLatin1(names(feature).displayNameKey);
}

} // namespace vorela
