#include "Settings/legacy_app_migration.h"

#include "Settings/launch_at_login_service.h"
#include "Settings/one_time_actions.h"
#include "Settings/user_preferences_interactor.h"

#include "AppUI/menu_bar_icon_style.h"
#include "Settings/current_user_observing_service.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/log.h"
#include "Foundation/actor.h"

#include <QStringDecoder>

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutActivationType;

const QString LegacyAppMigration::completedKey = QStringLiteral("migration.legacyV2ToV3.completed");

namespace {

constexpr int kFunctionKeyMask = 0x20000;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(LoggingSupport::LogLabel::qualified(QStringLiteral("LegacyMigration")));
    return instance;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolText(value.toBool());
    case QJsonValue::Double:
        return fdn::formatJsonDouble(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    default:
        return QString::fromUtf8(fdn::JsonWriter().write(value));
    }
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("Bool");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d)) ? QStringLiteral("Int") : QStringLiteral("Double");
    }
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Dictionary");
    default:
        return QStringLiteral("Null");
    }
}

QString storedText(const fdn::UserDefaults& store, const QString& key)
{
    const auto value = store.object(key);
    return value ? valueText(*value) : QStringLiteral("nil");
}

std::optional<QString> utf8Text(const QByteArray& data)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool storedBool(const fdn::UserDefaults& store, const QString& key)
{
    return store.boolValue(key);
}

template<typename T>
std::optional<T> decodeLegacy(const QByteArray& data, const char* failureLabel)
{
    try {
        return fdn::JsonDecoder{}.decode<T>(data);
    } catch (const fdn::DecodingError& e) {
        LegacyAppMigration::log(
            QLatin1String(failureLabel) + QStringLiteral(" FAILED: ") + e.fullDescription() + QStringLiteral(" - ")
            + utf8Text(data).value_or(QLatin1Char('<') + QString::number(data.size()) + QStringLiteral("b>")));
        return std::nullopt;
    }
}

// The combination of a legacy configuration, with the function key added when it requires it.
KeyComboPtr configuredCombo(const LegacyFnShortcutConfiguration& config)
{
    KeyComboPtr combo = LegacyAppMigration::convertKeyCombo(config.keyCombo.keyCode, config.keyCombo.modifiers,
                                                            config.keyCombo.doubledModifiers);
    if (config.requiresFnModifier) {
        if (auto withFn = KeyCombo::make(combo->keyCode(), combo->modifiers() | kFunctionKeyMask))
            combo = withFn;
    }
    return combo;
}

QString comboText(const KeyComboPtr& combo)
{
    return QStringLiteral("keyCode=") + QString::number(combo->keyCode()) + QStringLiteral(" mods=")
        + QString::number(combo->modifiers());
}

// Kept out of the coroutines: g++ 12 miscompiles brace lists inside them.
ShortcutSetting tapSetting(const KeyComboPtr& combo)
{
    return {ShortcutActivationType::tap, combo, false, {ShortcutActivationType::tap}};
}

ShortcutSetting doubleTapSetting(const KeyComboPtr& combo)
{
    return {ShortcutActivationType::doubleTap,
            combo,
            false,
            {ShortcutActivationType::tap, ShortcutActivationType::doubleTap}};
}

KeyComboPtr directKeyCombo(const QByteArray& data)
{
    try {
        return fdn::JsonDecoder{}.decode<KeyComboPtr>(data);
    } catch (const fdn::DecodingError&) {
        return nullptr;
    }
}

// A flag that is present and false switches its shortcut off; absent means enabled.
bool isSwitchedOff(const fdn::UserDefaults& store, const QString& key)
{
    return store.object(key).has_value() && !storedBool(store, key);
}

} // namespace

void LegacyAppMigration::log(const QString& message)
{
    FDN_LOG(logger(), fdn::LogLevel::notice, message);
}

std::optional<QByteArray> LegacyAppMigration::legacyData(const fdn::UserDefaults& store, const QString& key)
{
    const auto value = store.object(key);
    if (!value)
        return std::nullopt;
    if (value->isObject())
        return fdn::JsonWriter().write(*value);
    if (value->isString()) {
        auto decoded = QByteArray::fromBase64Encoding(value->toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    return std::nullopt;
}

bool LegacyAppMigration::hasLegacySettings(const fdn::UserDefaults& store)
{
    static const QStringList sentinels{
        QStringLiteral("isOnboarded"), QStringLiteral("voiceDictationActivated"), QStringLiteral("shortcutsEnabled"),
        QStringLiteral("onboardingWasPresentedFirstTime"), QStringLiteral("currentOnboardingStep")};
    for (const QString& key : sentinels) {
        const auto value = store.object(key);
        log(QStringLiteral("  sentinel '") + key + QStringLiteral("' = ")
            + (value ? valueText(*value) : QStringLiteral("nil")));
    }
    for (const QString& key : sentinels) {
        if (store.object(key))
            return true;
    }
    return false;
}

void LegacyAppMigration::skipOnboardingForMigratedUserIfNeeded(
    fdn::UserDefaults& store, const std::function<std::shared_ptr<CurrentUserObservingService>()>& currentUserObserver,
    fdn::NotificationCenter& center)
{
    fdn::MainActor::assertIsolated();
    log(QStringLiteral("=== skipOnboardingForMigratedUserIfNeeded START ==="));
    const bool completed = storedBool(store, completedKey);
    log(QStringLiteral("isMigrationCompleted = ") + boolText(completed));
    if (completed) {
        log(QStringLiteral("Migration already completed - skipping onboarding check"));
        return;
    }
    const bool wasOnboarded = hasLegacySettings(store) && storedBool(store, QStringLiteral("isOnboarded"));
    log(QStringLiteral("wasOnboardedInLegacyApp = ") + boolText(wasOnboarded));
    if (!wasOnboarded)
        return;
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, store, center);
    log(QStringLiteral("Global onboarding flag set"));
    currentUserObserver()->userDefaults().set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    log(QStringLiteral("Per-user onboarding flag set"));
    log(QStringLiteral("=== skipOnboardingForMigratedUserIfNeeded END ==="));
}

namespace {
const QStringList& playbackKeys()
{
    static const QStringList keys{QStringLiteral("playShortcut"),          QStringLiteral("pauseShortcut"),
                                  QStringLiteral("screenshotShortcut"),    QStringLiteral("decreaseSpeedShortcut"),
                                  QStringLiteral("increaseSpeedShortcut"), QStringLiteral("backwardShortcut"),
                                  QStringLiteral("forwardShortcut"),       QStringLiteral("playPauseShortcut")};
    return keys;
}
} // namespace

void LegacyAppMigration::dumpLegacyShortcutKeys(const fdn::UserDefaults& store)
{
    log(QStringLiteral("--- Legacy Shortcut Keys Dump ---"));
    QStringList keys = playbackKeys();
    keys << QStringLiteral("fnHoldEnabled") << QStringLiteral("fnHoldMode") << QStringLiteral("fnHoldCustomShortcut")
         << QStringLiteral("fnHoldShortcutConfiguration") << QStringLiteral("fnToggleEnabled")
         << QStringLiteral("fnToggleMode") << QStringLiteral("fnToggleCustomShortcut")
         << QStringLiteral("fnToggleShortcutConfiguration");
    for (const QString& key : keys) {
        const QString prefix = QStringLiteral("  [") + key + QLatin1Char(']');
        if (const auto data = legacyData(store, key)) {
            const QString size = QString::number(data->size());
            log(prefix + QStringLiteral(" Data(") + size + QStringLiteral("b): ")
                + utf8Text(*data).value_or(QStringLiteral("<binary ") + size + QStringLiteral("b>")));
        } else if (const auto value = store.object(key)) {
            log(prefix + QStringLiteral(" type=") + typeName(*value) + QStringLiteral(": ") + valueText(*value));
        } else {
            log(prefix + QStringLiteral(" = nil"));
        }
    }
    for (const char* key : {"shouldShowDictationIndicator", "dictationNetworkMode", "menuBarItemComponents"})
        log(QStringLiteral("  [") + QLatin1String(key) + QStringLiteral("] = ")
            + storedText(store, QLatin1String(key)));
    log(QStringLiteral("--- End Dump ---"));
}

std::optional<LegacyKeyCombo> LegacyAppMigration::decodeLegacyKeyCombo(const QByteArray& data)
{
    return decodeLegacy<LegacyKeyCombo>(data, "decodeLegacyKeyCombo");
}

std::optional<LegacyFnShortcutConfiguration> LegacyAppMigration::decodeLegacyFnConfig(const QByteArray& data)
{
    return decodeLegacy<LegacyFnShortcutConfiguration>(data, "decodeLegacyFnConfig");
}

KeyComboPtr LegacyAppMigration::convertKeyCombo(qint64 keyCode, qint64 modifiers, bool)
{
    KeyComboPtr combo;
    if (keyCode >= 0 && keyCode <= 127 && modifiers >= 0 && modifiers <= std::numeric_limits<int>::max())
        combo = KeyCombo::make(static_cast<int>(keyCode), static_cast<int>(modifiers));
    if (combo)
        return combo;
    log(QStringLiteral("convertKeyCombo FALLBACK for keyCode=") + QString::number(keyCode) + QStringLiteral(" mods=")
        + QString::number(modifiers));
    return KeyCombo::make(49, 0);
}

std::optional<ShortcutSetting> LegacyAppMigration::legacyDictationHoldShortcut(const fdn::UserDefaults& store)
{
    if (isSwitchedOff(store, QStringLiteral("fnHoldEnabled")))
        return std::nullopt;
    const QString mode = store.string(QStringLiteral("fnHoldMode")).value_or(QStringLiteral("fnOnly"));
    KeyComboPtr combo;
    if (mode == QLatin1String("fnOnly")) {
        combo = KeyCombo::make(63, 0);
    } else if (mode == QLatin1String("shortcut")) {
        const auto configData = legacyData(store, QStringLiteral("fnHoldShortcutConfiguration"));
        const auto config = configData ? decodeLegacyFnConfig(*configData) : std::nullopt;
        if (config) {
            combo = configuredCombo(*config);
        } else {
            const auto customData = legacyData(store, QStringLiteral("fnHoldCustomShortcut"));
            const auto custom = customData ? decodeLegacyKeyCombo(*customData) : std::nullopt;
            if (!custom)
                return std::nullopt;
            combo = convertKeyCombo(custom->keyCode, custom->modifiers, custom->doubledModifiers);
        }
    } else {
        return std::nullopt;
    }
    return ShortcutSetting{ShortcutActivationType::hold, combo, false, {ShortcutActivationType::hold}};
}

std::optional<ShortcutSetting> LegacyAppMigration::legacyDictationToggleShortcut(const fdn::UserDefaults& store)
{
    if (isSwitchedOff(store, QStringLiteral("fnToggleEnabled")))
        return std::nullopt;
    const QString mode = store.string(QStringLiteral("fnToggleMode")).value_or(QStringLiteral("shortcut"));
    if (mode == QLatin1String("doubleFn"))
        return doubleTapSetting(KeyCombo::make(63, 0));
    if (mode != QLatin1String("shortcut"))
        return std::nullopt;
    const auto configData = legacyData(store, QStringLiteral("fnToggleShortcutConfiguration"));
    const auto config = configData ? decodeLegacyFnConfig(*configData) : std::nullopt;
    const KeyComboPtr combo = config ? configuredCombo(*config) : KeyCombo::make(49, kFunctionKeyMask);
    ShortcutSetting setting = doubleTapSetting(combo);
    setting.activationType = ShortcutActivationType::tap;
    return setting;
}

QCoro::Task<int> LegacyAppMigration::migratePlaybackShortcuts(const PlaybackUserSettings& playback,
                                                              const fdn::UserDefaults& store,
                                                              std::shared_ptr<fdn::NotificationCenter> notices)
{
    const std::vector<SettingPtr<ShortcutSetting>> settings = playback.shortcutSettings(); // same order as the keys
    int count = 0;
    for (int i = 0; i < playbackKeys().size(); ++i) {
        const QString& key = playbackKeys()[i];
        const SettingPtr<ShortcutSetting>& setting = settings[static_cast<std::size_t>(i)];
        const auto data = legacyData(store, key);
        if (!data) {
            log(QStringLiteral("Shortcut '") + key + QStringLiteral("': rawData=nil"));
            log(QStringLiteral("  Not in UserDefaults (never customized)"));
            continue;
        }
        log(QStringLiteral("Shortcut '") + key + QStringLiteral("': rawData=") + QString::number(data->size())
            + QLatin1Char('b'));
        log(QStringLiteral("  JSON: ") + utf8Text(*data).value_or(QStringLiteral("<non-utf8>")));
        // Locals rather than temporaries inside co_await: g++ 12 destroys some of those twice.
        const std::optional<LegacyKeyCombo> legacy = decodeLegacyKeyCombo(*data);
        ShortcutSetting next;
        if (legacy) {
            log(QStringLiteral("  Decoded: keyCode=") + QString::number(legacy->keyCode) + QStringLiteral(" mods=")
                + QString::number(legacy->modifiers) + QStringLiteral(" doubled=")
                + boolText(legacy->doubledModifiers));
            const KeyComboPtr combo = convertKeyCombo(legacy->keyCode, legacy->modifiers, legacy->doubledModifiers);
            log(QStringLiteral("  Converted: ") + comboText(combo) + QStringLiteral(" isModOnly=")
                + boolText(combo->isModifierOnly()));
            const ShortcutSetting before = co_await setting->currentValue();
            log(QStringLiteral("  BEFORE set: ") + comboText(before.keyCombo));
            next = legacy->doubledModifiers ? doubleTapSetting(combo) : tapSetting(combo);
        } else {
            log(QStringLiteral("  DECODE FAILED - trying direct KeyCombo decode"));
            const KeyComboPtr combo = directKeyCombo(*data);
            if (!combo) {
                log(QStringLiteral("  BOTH DECODES FAILED"));
                continue;
            }
            log(QStringLiteral("  Direct decode OK: ") + comboText(combo));
            if (notices && combo->readFromLegacyForm())
                KeyCombo::postMigrationEncountered(*notices);
            next = tapSetting(combo);
        }
        co_await setting->set(next);
        const ShortcutSetting after = co_await setting->currentValue();
        log(QStringLiteral("  AFTER set: ") + comboText(after.keyCombo));
        ++count;
    }
    const std::optional<QByteArray> playPauseData = legacyData(store, QStringLiteral("playPauseShortcut"));
    const std::optional<LegacyKeyCombo> playPause = playPauseData ? decodeLegacyKeyCombo(*playPauseData) : std::nullopt;
    if (playPause && playPause->doubledModifiers) {
        const ShortcutSetting doubled = doubleTapSetting(
            convertKeyCombo(playPause->keyCode, playPause->modifiers, true));
        co_await playback.playPauseShortcut->set(doubled);
        log(QStringLiteral("playPause overridden as doubleTap"));
    }
    co_return count;
}

QCoro::Task<int> LegacyAppMigration::migrateDictationShortcuts(const DictationUserSettings& dictation,
                                                               const fdn::UserDefaults& store)
{
    using ShortcutsKit::rawValue;
    log(QStringLiteral("--- Dictation Shortcut Migration ---"));
    log(QStringLiteral("fnHoldEnabled=") + storedText(store, QStringLiteral("fnHoldEnabled"))
        + QStringLiteral(" fnHoldMode=") + store.string(QStringLiteral("fnHoldMode")).value_or(QStringLiteral("nil")));
    int count = 0;
    const std::optional<ShortcutSetting> hold = legacyDictationHoldShortcut(store);
    if (hold) {
        co_await dictation.holdToDictateShortcut->set(*hold);
        log(QStringLiteral("SET dictation HOLD: type=") + rawValue(hold->activationType) + QStringLiteral(" keyCode=")
            + QString::number(hold->keyCombo->keyCode()));
        ++count;
    } else {
        log(QStringLiteral("No dictation hold to migrate"));
    }
    log(QStringLiteral("fnToggleEnabled=") + storedText(store, QStringLiteral("fnToggleEnabled"))
        + QStringLiteral(" fnToggleMode=")
        + store.string(QStringLiteral("fnToggleMode")).value_or(QStringLiteral("nil")));
    const std::optional<ShortcutSetting> toggle = legacyDictationToggleShortcut(store);
    if (toggle) {
        co_await dictation.handsFreeShortcut->set(*toggle);
        log(QStringLiteral("SET dictation TOGGLE: type=") + rawValue(toggle->activationType)
            + QStringLiteral(" keyCode=") + QString::number(toggle->keyCombo->keyCode()));
        ++count;
    } else {
        log(QStringLiteral("No dictation toggle to migrate"));
    }
    co_return count;
}

QCoro::Task<void> LegacyAppMigration::migrateDictationIndicatorAndSounds(const DictationUserSettings& dictation,
                                                                         const fdn::UserDefaults& store)
{
    const QString key = QStringLiteral("shouldShowDictationIndicator");
    if (store.object(key)) {
        const bool show = storedBool(store, key);
        const auto mode = show ? DictationFlow::DictationPillMode::showAlways
                               : DictationFlow::DictationPillMode::showDuringDictation;
        co_await dictation.pillMode->set(mode);
        log(QStringLiteral("SET pillMode=")
            + (show ? QStringLiteral("showAlways") : QStringLiteral("showDuringDictation")));
    }
    co_await dictation.soundEffects->set(true);
}

void LegacyAppMigration::migrateMenuBarStyle(fdn::UserDefaults& store)
{
    const auto value = store.object(QStringLiteral("menuBarItemComponents"));
    const bool isInteger = value && value->isDouble() && value->toDouble() == static_cast<double>(value->toInteger());
    if (!isInteger) {
        log(QStringLiteral("menuBarItemComponents not set - using new app default"));
        return;
    }
    const qint64 n = value->toInteger();
    AppUI::MenuBarIconStyle style = AppUI::MenuBarIconStyle::plain;
    if (n == 0)
        style = AppUI::MenuBarIconStyle::withWPM;
    else if (n == 1)
        style = AppUI::MenuBarIconStyle::withSpeed;
    else if (n == 2)
        style = AppUI::MenuBarIconStyle::withPlay;
    store.set(QStringLiteral("settings.general.menuBarIconStyle"), AppUI::rawValue(style));
    log(QStringLiteral("SET menuBarIconStyle=") + AppUI::rawValue(style) + QStringLiteral(" (from old value ")
        + QString::number(n) + QLatin1Char(')'));
}

void LegacyAppMigration::preserveLaunchAtLogin(const Platform::LoginItemService& loginItem)
{
    const auto status = loginItem.status();
    log(QStringLiteral("SMAppService.mainApp.status = ") + QString::number(static_cast<int>(status)));
    if (status == Platform::LoginItemStatus::enabled)
        log(QStringLiteral("Launch at login already enabled from old app - preserving"));
    else
        log(QStringLiteral("Launch at login not enabled - skipping"));
}

QCoro::Task<void> LegacyAppMigration::migrateSettingsIfNeeded(const UserPreferencesInteractor& interactor,
                                                              fdn::UserDefaults& store)
{
    fdn::MainActor::assertIsolated();
    log(QStringLiteral("=== migrateSettingsIfNeeded START ==="));
    const bool completed = storedBool(store, completedKey);
    log(QStringLiteral("isMigrationCompleted = ") + boolText(completed));
    if (completed) {
        log(QStringLiteral("Already completed - SKIPPING"));
        co_return;
    }
    const bool hasLegacy = hasLegacySettings(store);
    log(QStringLiteral("hasLegacySettings = ") + boolText(hasLegacy));
    if (!hasLegacy) {
        log(QStringLiteral("No legacy settings - fresh install"));
        store.set(completedKey, true);
        log(QStringLiteral("Migration flag set to COMPLETED"));
        co_return;
    }
    log(QStringLiteral("Starting settings migration"));
    dumpLegacyShortcutKeys(store);
    const int playbackCount = co_await migratePlaybackShortcuts(*interactor.playback(), store, interactor.notices());
    const int dictationCount = co_await migrateDictationShortcuts(*interactor.dictation(), store);
    co_await migrateDictationIndicatorAndSounds(*interactor.dictation(), store);
    migrateMenuBarStyle(store);
    preserveLaunchAtLogin(*LaunchAtLoginService::mainApplicationLoginItem());
    store.set(completedKey, true);
    log(QStringLiteral("Migration flag set to COMPLETED"));
    log(QStringLiteral("=== COMPLETE - ") + QString::number(playbackCount) + QStringLiteral(" playback, ")
        + QString::number(dictationCount) + QStringLiteral(" dictation shortcuts ==="));
}

} // namespace vorela
