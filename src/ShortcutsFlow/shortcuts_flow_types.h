#pragma once
// The shortcuts page's vocabulary: its ten fields, its analytics events and the two contracts
// through which it changes stored shortcuts and reports what the user changed. The application
// implements both contracts. Main thread.

#include "AppUI/shortcut_conflict.h"
#include "ShortcutsKit/session_shortcut_keys.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/raw_value.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace ShortcutsFlow {

enum class ShortcutsField {
    holdToDict,
    handsFree,
    pasteLastTranscript,
    play,
    pause,
    screenshot,
    decreaseSpeed,
    increaseSpeed,
    backward,
    forward,
};
inline constexpr std::array allShortcutsFields{
    ShortcutsField::holdToDict,    ShortcutsField::handsFree,     ShortcutsField::pasteLastTranscript,
    ShortcutsField::play,          ShortcutsField::pause,         ShortcutsField::screenshot,
    ShortcutsField::decreaseSpeed, ShortcutsField::increaseSpeed, ShortcutsField::backward,
    ShortcutsField::forward,
};

// The name in log lines and analytics values is the case name.
constexpr std::array<std::string_view, 10> fdnRawValues(const ShortcutsField*)
{
    return {"holdToDict", "handsFree",     "pasteLastTranscript", "play",     "pause",
            "screenshot", "decreaseSpeed", "increaseSpeed",       "backward", "forward"};
}

enum class ShortcutsAnalyticEvent { shortcutChanged, shortcutsReset };
constexpr std::array<std::string_view, 2> fdnRawValues(const ShortcutsAnalyticEvent*)
{
    return {"shortcut_changed", "shortcuts_reset"};
}
// The raw value with blanks for underscores, every word capitalised: "Shortcut Changed".
QString eventName(ShortcutsAnalyticEvent event);
// The same transformation of any snake-case name.
QString displayEventName(const QString& rawName);

enum class ShortcutsResetSource { mainShortcuts };
constexpr std::array<std::string_view, 1> fdnRawValues(const ShortcutsResetSource*)
{
    return {"main_shortcuts"};
}

struct ShortcutsAnalyticsEvent
{
    QString name;
    QHash<QString, QString> properties;
    bool operator==(const ShortcutsAnalyticsEvent&) const = default;
};

using ShortcutsConflict = AppUI::ShortcutConflict<ShortcutsField>;
using ShortcutsAdvisory = AppUI::ShortcutAdvisory<ShortcutsField>;

class ShortcutsShortcutServiceType
{
public:
    virtual ~ShortcutsShortcutServiceType() = default;

    // Each stores `setting` as the field's shortcut and answers an advisory or none, or stores
    // nothing and throws ShortcutsConflict.
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateHoldToDictateShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateHandsFreeShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updatePasteLastTranscriptShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updatePlayShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updatePauseShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateScreenshotShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateDecreaseSpeedShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateIncreaseSpeedShortcut(
        ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateBackwardShortcut(ShortcutsKit::ShortcutSetting) = 0;
    virtual QCoro::Task<std::optional<ShortcutsAdvisory>> updateForwardShortcut(ShortcutsKit::ShortcutSetting) = 0;
    // The stored combination becomes empty; the rest of the setting stays.
    virtual QCoro::Task<void> clearShortcutSetting(ShortcutsField field) = 0;
    // Every stored shortcut back at its default when it returns.
    virtual QCoro::Task<void> resetAllShortcutSettings() = 0;
    // While true the global shortcuts let key presses pass, so none fires while one is recorded.
    virtual void setRecordingActive(bool active) = 0;
    // Labels the shortcuts' keys and the messages' combinations. Main thread.
    virtual ShortcutsKit::KeyCodeTransformer& keyLabels() = 0;
    // Which keys set the shortcuts off in this session (the desktop may bind others, or none);
    // the shortcuts' own unless the host knows the session.
    virtual ShortcutsKit::SessionShortcutKeys sessionKeys()
    {
        return {std::shared_ptr<ShortcutsKit::KeyCodeTransformer>(std::shared_ptr<void>(), &keyLabels()), nullptr};
    }

    // The update requirement of `field`.
    QCoro::Task<std::optional<ShortcutsAdvisory>> update(ShortcutsField field, ShortcutsKit::ShortcutSetting setting);
};

class ShortcutsAnalyticsService
{
public:
    virtual ~ShortcutsAnalyticsService() = default;
    virtual void track(const QString& name, const QHash<QString, QString>& properties) = 0;
};

} // namespace ShortcutsFlow
