#include "ShortcutsFlow/shortcuts_flow_types.h"

#include <QStringList>

namespace ShortcutsFlow {

QString displayEventName(const QString& rawName)
{
    QStringList words = rawName.split(u'_');
    for (QString& word : words) {
        word = word.toLower();
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(u' ');
}

QString eventName(ShortcutsAnalyticEvent event)
{
    return displayEventName(fdn::rawValue(event));
}

QCoro::Task<std::optional<ShortcutsAdvisory>> ShortcutsShortcutServiceType::update(
    ShortcutsField field, ShortcutsKit::ShortcutSetting setting)
{
    switch (field) {
    case ShortcutsField::holdToDict:
        return updateHoldToDictateShortcut(std::move(setting));
    case ShortcutsField::handsFree:
        return updateHandsFreeShortcut(std::move(setting));
    case ShortcutsField::pasteLastTranscript:
        return updatePasteLastTranscriptShortcut(std::move(setting));
    case ShortcutsField::play:
        return updatePlayShortcut(std::move(setting));
    case ShortcutsField::pause:
        return updatePauseShortcut(std::move(setting));
    case ShortcutsField::screenshot:
        return updateScreenshotShortcut(std::move(setting));
    case ShortcutsField::decreaseSpeed:
        return updateDecreaseSpeedShortcut(std::move(setting));
    case ShortcutsField::increaseSpeed:
        return updateIncreaseSpeedShortcut(std::move(setting));
    case ShortcutsField::backward:
        return updateBackwardShortcut(std::move(setting));
    case ShortcutsField::forward:
        return updateForwardShortcut(std::move(setting));
    }
    Q_UNREACHABLE();
}

} // namespace ShortcutsFlow
