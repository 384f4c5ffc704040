#include "Settings/shortcut_feature.h"

#include "Foundation/l10n.h"

namespace vorela {

namespace {
struct FeatureNames
{
    const char* settingKey;
    const char* displayNameKey;
    const char* englishName;
};

FeatureNames names(ShortcutFeature feature)
{
    switch (feature) {
    case ShortcutFeature::handsFreeMode:
        return {"handsFreeShortcut", "main.shortcuts.handsFreeMode", "Hands-free mode"};
    case ShortcutFeature::holdToDictate:
        return {"holdToDictateShortcut", "main.shortcuts.holdToDictate", "Hold to dictate"};
    case ShortcutFeature::pasteLastTranscript:
        return {"pasteLastTranscriptShortcut", "main.shortcuts.pasteLastTranscript", "Paste last transcript"};
    case ShortcutFeature::play:
        return {"playShortcut", "main.shortcuts.startAndStop", "Start and stop"};
    case ShortcutFeature::pause:
        return {"pauseShortcut", "main.shortcuts.playAndPause", "Play and pause"};
    case ShortcutFeature::screenshot:
        return {"screenshotShortcut", "main.shortcuts.screenshotAndListen", "Screenshot and listen"};
    case ShortcutFeature::decreaseSpeed:
        return {"decreaseSpeedShortcut", "main.shortcuts.listenSlower", "Listen slower"};
    case ShortcutFeature::increaseSpeed:
        return {"increaseSpeedShortcut", "main.shortcuts.listenFaster", "Listen faster"};
    case ShortcutFeature::backward:
        return {"backwardShortcut", "main.shortcuts.skipBack", "Skip back"};
    case ShortcutFeature::forward:
        return {"forwardShortcut", "main.shortcuts.skipForward", "Skip forward"};
    }
    return {"", "", ""};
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

QString displayName(ShortcutFeature feature)
{
    const QString key = displayNameKey(feature);
    const QString text = fdn::l10n::string(QStringLiteral("vorela"), key);
    // The table shows the key itself when it has no entry.
    if (text != key)
        return text;
    return QString::fromUtf8(names(feature).englishName);
}

} // namespace vorela
