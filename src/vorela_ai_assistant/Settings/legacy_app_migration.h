#pragma once
// Carries the older application's settings (read, never changed, from the application's own
// settings store, which both applications share) into the current settings once per
// installation, and lets a user who finished onboarding there skip it here.

#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"

#include "Platform/LoginItem/login_item_service.h"

#include "Foundation/container.h"
#include "Foundation/json.h"
#include "Foundation/notification_center.h"
#include "Foundation/user_defaults.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class CurrentUserObservingService;
class UserPreferencesInteractor;

struct LegacyKeyCombo
{
    qint64 keyCode = 0;
    qint64 modifiers = 0;
    bool doubledModifiers = false;
};
FDN_JSON_FIELDS(LegacyKeyCombo, keyCode, modifiers, doubledModifiers)

struct LegacyFnShortcutConfiguration
{
    LegacyKeyCombo keyCombo;
    bool requiresFnModifier = false;
};
FDN_JSON_FIELDS(LegacyFnShortcutConfiguration, keyCombo, requiresFnModifier)

// Main thread only. `store` is the application's own settings store.
class LegacyAppMigration
{
public:
    static const QString completedKey; // "migration.legacyV2ToV3.completed"

    // Notice level, through the "LegacyMigration" logger.
    static void log(const QString& message);

    // The whole run, once the signed-in user's settings are active.
    static QCoro::Task<void> migrateSettingsIfNeeded(const UserPreferencesInteractor& interactor,
                                                     fdn::UserDefaults& store);

    static bool hasLegacySettings(const fdn::UserDefaults& store);
    // The observer is asked for only when the per-user flag is to be set.
    // The onboarding flag's change is posted on `center`.
    static void skipOnboardingForMigratedUserIfNeeded(
        fdn::UserDefaults& store,
        const std::function<std::shared_ptr<CurrentUserObservingService>()>& currentUserObserver,
        fdn::NotificationCenter& center);
    static void dumpLegacyShortcutKeys(const fdn::UserDefaults& store);
    static std::optional<LegacyKeyCombo> decodeLegacyKeyCombo(const QByteArray& data);
    static std::optional<LegacyFnShortcutConfiguration> decodeLegacyFnConfig(const QByteArray& data);
    static ShortcutsKit::KeyComboPtr convertKeyCombo(qint64 keyCode, qint64 modifiers, bool doubled);
    static std::optional<ShortcutSetting> legacyDictationHoldShortcut(const fdn::UserDefaults& store);
    static std::optional<ShortcutSetting> legacyDictationToggleShortcut(const fdn::UserDefaults& store);
    // A combination read in its old stored form is told of on `notices`, when given.
    static QCoro::Task<int> migratePlaybackShortcuts(const PlaybackUserSettings& playback,
                                                     const fdn::UserDefaults& store,
                                                     std::shared_ptr<fdn::NotificationCenter> notices = nullptr);
    static QCoro::Task<int> migrateDictationShortcuts(const DictationUserSettings& dictation,
                                                      const fdn::UserDefaults& store);
    static QCoro::Task<void> migrateDictationIndicatorAndSounds(const DictationUserSettings& dictation,
                                                                const fdn::UserDefaults& store);
    static void migrateMenuBarStyle(fdn::UserDefaults& store);
    static void preserveLaunchAtLogin(const Platform::LoginItemService& loginItem);

    // A data entry of the store: base64 text (the store's form of bytes) or a JSON object
    // written directly; none for anything else.
    static std::optional<QByteArray> legacyData(const fdn::UserDefaults& store, const QString& key);
};

} // namespace vorela
