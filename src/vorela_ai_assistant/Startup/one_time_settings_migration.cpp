#include "Startup/one_time_settings_migration.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/legacy_app_migration.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/actor.h"
#include "Foundation/clock.h"

#include <chrono>

namespace vorela {

namespace {

QString playShortcutLine(const char* stage, const UserPreferencesInteractor& interactor)
{
    const ShortcutsKit::ShortcutSetting setting = interactor.playback()->playShortcut->value();
    return QString(QLatin1String("[Migration] ") + QLatin1String(stage) + QLatin1String(": playShortcut keyCode=")
                   + QString::number(setting.keyCombo->keyCode()) + QLatin1String(", mods=")
                   + QString::number(setting.keyCombo->modifiers()));
}

QString failureLine(const std::exception& error)
{
    return QString(QLatin1String("=== FAILED: ") + QString::fromUtf8(error.what()) + QLatin1String(" ==="));
}

} // namespace

QCoro::Task<void> runOneTimeSettingsMigration(std::shared_ptr<UserPreferencesInteractor> interactor,
                                              std::shared_ptr<fdn::UserDefaults> defaults, fdn::Logger logger,
                                              fdn::Clock& clock)
{
    fdn::MainActor::assertIsolated();
    if (!interactor || !defaults)
        co_return;
    logger.info("[Migration] Waiting for preferences activation...");
    co_await interactor->awaitActivation();
    logger.info("[Migration] First activation done - waiting for user DB to open...");
    co_await clock.sleep(std::chrono::seconds(3));
    co_await interactor->awaitActivation();
    logger.info("[Migration] Second activation done - DB should be ready");

    logger.info(playShortcutLine("BEFORE", *interactor));
    std::optional<QString> failure;
    try {
        co_await LegacyAppMigration::migrateSettingsIfNeeded(*interactor, *defaults);
    } catch (const std::exception& error) {
        failure = failureLine(error);
    }
    if (failure)
        LegacyAppMigration::log(*failure);
    logger.info(playShortcutLine("AFTER", *interactor));
    co_await clock.sleep(std::chrono::seconds(1));
    logger.info(playShortcutLine("VERIFY (1s later)", *interactor));
}

} // namespace vorela
