#pragma once
// The shortcuts page's shortcut service over the signed-in user's shortcut settings: every save
// is checked and stored by the shortcut mediator, one save after another, and its answer becomes
// the page's conflict or advisory; clears and resets write the settings directly. Telemetry in
// the "shortcuts" area. Main thread.

#include "ShortcutsFlow/shortcuts_flow_types.h"
#include "Settings/setting.h"
#include "Shortcuts/shortcuts_mediator.h"

#include <functional>
#include <map>
#include <memory>

namespace Platform::Keyboard {
class KeyboardLayer;
}

namespace vorela {

class AppObservability;
class CurrentUserObservingService;
class UserPreferencesInteractor;

// What a refused save tells the page.
AppUI::ShortcutConflictKind conflictKind(const ShortcutCheckError& error);
// "reservedBySystem", or the case name with its values: "usedByFeature(name: Play, activationType: tap)".
QString conflictReason(const AppUI::ShortcutConflictKind& kind);

// One shortcut save as the mediator and telemetry see it.
struct ShortcutSaveRequest
{
    QString domain; // "shortcut.domain"
    QString settingsKey;
    QString telemetryName;
    QString fieldName; // "shortcut.conflict_field"
    std::function<SettingPtr<ShortcutsKit::ShortcutSetting>()> target;
};
// Checks and stores through the mediator, in its queue, and records the outcome: the refused
// kind, or none with `showAdvisory` set from the mediator's answer.
QCoro::Task<std::optional<AppUI::ShortcutConflictKind>> saveShortcut(ShortcutsMediator& mediator,
                                                                     const AppObservability& observability,
                                                                     ShortcutSaveRequest request,
                                                                     ShortcutsKit::ShortcutSetting setting,
                                                                     bool& showAdvisory);
// An event of the "shortcuts" area with string attributes; warning or info.
void recordShortcutEvent(const AppObservability& observability, const QString& name, bool warning,
                         std::map<QString, QString> attributes);

class ShortcutsShortcutServiceAdapter final : public ShortcutsFlow::ShortcutsShortcutServiceType
{
public:
    struct Dependencies
    {
        std::shared_ptr<ShortcutsMediator> mediator;
        std::shared_ptr<CurrentUserObservingService> currentUserObserver;
        std::shared_ptr<AppObservability> observability;
        // The shortcut processor's flag, which it passes on to global shortcut delivery.
        std::function<void(bool)> setProcessorRecordingActive;
        // The process's key labels. Required.
        std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = nullptr;
        // Which keys set the shortcuts off in this session; without it their own keys are shown.
        std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = nullptr;
    };

    explicit ShortcutsShortcutServiceAdapter(Dependencies dependencies);

    using Advisory = std::optional<ShortcutsFlow::ShortcutsAdvisory>;
    QCoro::Task<Advisory> updateHoldToDictateShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateHandsFreeShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updatePasteLastTranscriptShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updatePlayShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updatePauseShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateScreenshotShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateDecreaseSpeedShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateIncreaseSpeedShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateBackwardShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateForwardShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<void> clearShortcutSetting(ShortcutsFlow::ShortcutsField field) override;
    QCoro::Task<void> resetAllShortcutSettings() override;
    void setRecordingActive(bool active) override;
    ShortcutsKit::KeyCodeTransformer& keyLabels() override { return *m_dependencies.keyLabels; }
    ShortcutsKit::SessionShortcutKeys sessionKeys() override
    {
        return {m_dependencies.keyLabels, m_dependencies.keyboard};
    }

    // The setting of `field` in `interactor`.
    static SettingPtr<ShortcutsKit::ShortcutSetting> userSetting(const UserPreferencesInteractor& interactor,
                                                                 ShortcutsFlow::ShortcutsField field);
    // The name the mediator knows the field's shortcut by ("holdToDictateShortcut").
    static QString settingsKey(ShortcutsFlow::ShortcutsField field);
    // The value of "shortcut.name" ("hold_to_dictate").
    static QString telemetryName(ShortcutsFlow::ShortcutsField field);

private:
    QCoro::Task<Advisory> save(ShortcutsFlow::ShortcutsField field, ShortcutsKit::ShortcutSetting setting);

    Dependencies m_dependencies;
};

} // namespace vorela
