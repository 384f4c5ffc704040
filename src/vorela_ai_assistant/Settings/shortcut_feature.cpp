#include "Settings/shortcut_feature.h"

#include "Foundation/l10n.h"

namespace vorela {

namespace {
struct FeatureNames
{
    const char* settingKey;
    const char* displayNameKey;
    const char* englishName;
    const char* englishDescription;
};

FeatureNames names(ShortcutFeature feature)
{
    switch (feature) {
    case ShortcutFeature::handsFreeMode:
        return {"handsFreeShortcut", "main.shortcuts.handsFreeMode", "Hands-free mode",
                "Start or stop hands-free dictation"};
    case ShortcutFeature::holdToDictate:
        return {"holdToDictateShortcut", "main.shortcuts.holdToDictate", "Hold to dictate",
                "Dictate while the keys are held"};
    case ShortcutFeature::pasteLastTranscript:
        return {"pasteLastTranscriptShortcut", "main.shortcuts.pasteLastTranscript", "Paste last transcript",
                "Paste the last transcript"};
    case ShortcutFeature::play:
        return {"playShortcut", "main.shortcuts.startAndStop", "Start and stop", "Read the selection aloud"};
    case ShortcutFeature::pause:
        return {"pauseShortcut", "main.shortcuts.playAndPause", "Play and pause", "Pause or resume the reading"};
    case ShortcutFeature::screenshot:
        return {"screenshotShortcut", "main.shortcuts.screenshotAndListen", "Screenshot and listen",
                "Read a region of the screen aloud"};
    case ShortcutFeature::decreaseSpeed:
        return {"decreaseSpeedShortcut", "main.shortcuts.listenSlower", "Listen slower", "Read slower"};
    case ShortcutFeature::increaseSpeed:
        return {"increaseSpeedShortcut", "main.shortcuts.listenFaster", "Listen faster", "Read faster"};
    case ShortcutFeature::backward:
        return {"backwardShortcut", "main.shortcuts.skipBack", "Skip back", "Skip back in the reading"};
    case ShortcutFeature::forward:
        return {"forwardShortcut", "main.shortcuts.skipForward", "Skip forward", "Skip forward in the reading"};
    }
    return {"", "", "", ""};
}

// The application's string table's text for `key`, `english` when it has none.
QString tableText(const QString& key, const char* english)
{
    const QString text = fdn::l10n::string(QStringLiteral("vorela"), key);
    // The table shows the key itself when it has no entry.
    return text != key ? text : QString::fromUtf8(english);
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
    return tableText(displayNameKey(feature), names(feature).englishName);
}

QString actionDescription(ShortcutFeature feature)
{
    return tableText(displayNameKey(feature) + QStringLiteral(".description"), names(feature).englishDescription);
}

std::optional<ShortcutFeature> featureOfSettingKey(const QString& key)
{
    // Stored keys carry their area: "dictation.holdToDictateShortcut".
    const QString name = key.mid(key.lastIndexOf(QLatin1Char('.')) + 1);
    for (const ShortcutFeature feature : allShortcutFeatures()) {
        if (settingKey(feature) == name)
            return feature;
    }
    return std::nullopt;
}

std::map<std::pair<int, int>, QString> shortcutDescriptions(
    const std::vector<std::pair<QString, ShortcutsKit::KeyComboPtr>>& shortcuts)
{
    std::map<std::pair<int, int>, QString> descriptions;
    for (const auto& [key, combo] : shortcuts) {
        const std::optional<ShortcutFeature> feature = featureOfSettingKey(key);
        if (!combo || !feature)
            continue;
        QString& description = descriptions[{combo->keyCode(), combo->modifiers()}];
        // One combination set to two features (hold and hands-free on one key) does both.
        const QString text = actionDescription(*feature);
        if (description.isEmpty())
            description = text;
        else if (!description.split(QStringLiteral("; ")).contains(text))
            description += QStringLiteral("; ") + text;
    }
    return descriptions;
}

} // namespace vorela
