#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/Service/observability.h"

namespace vorela {

namespace {

using ShortcutsFlow::ShortcutsField;
using ShortcutsKit::ShortcutSetting;

const QString domain = QStringLiteral("shortcuts_settings");

} // namespace

AppUI::ShortcutConflictKind conflictKind(const ShortcutCheckError& error)
{
    using K = AppUI::ShortcutConflictKind;
    switch (error.kind()) {
    case ShortcutCheckError::Kind::conflict:
        return K{K::UsedByFeature{error.featureName(),
                                  error.activationType().value_or(ShortcutsKit::ShortcutActivationType::tap)}};
    case ShortcutCheckError::Kind::forbidden:
        return K{K::Forbidden{error.reason()}};
    case ShortcutCheckError::Kind::precedenceBlocked:
        return K{K::PrecedenceBlocked{error.featureName()}};
    case ShortcutCheckError::Kind::reservedBySystem:
        break;
    }
    return K{K::ReservedBySystem{}};
}

QString conflictReason(const AppUI::ShortcutConflictKind& kind)
{
    using K = AppUI::ShortcutConflictKind;
    if (const auto* used = std::get_if<K::UsedByFeature>(&kind.value))
        return QStringLiteral("usedByFeature(name: %1, activationType: %2)")
            .arg(used->name, ShortcutsKit::rawValue(used->activationType));
    if (const auto* forbidden = std::get_if<K::Forbidden>(&kind.value))
        return QStringLiteral("forbidden(name: %1)").arg(forbidden->name);
    if (const auto* blocked = std::get_if<K::PrecedenceBlocked>(&kind.value))
        return QStringLiteral("precedenceBlocked(by: %1)").arg(blocked->by);
    return QStringLiteral("reservedBySystem");
}

ShortcutsShortcutServiceAdapter::ShortcutsShortcutServiceAdapter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

SettingPtr<ShortcutSetting> ShortcutsShortcutServiceAdapter::userSetting(const UserPreferencesInteractor& interactor,
                                                                         ShortcutsField field)
{
    const DictationUserSettings& dictation = *interactor.dictation();
    const PlaybackUserSettings& playback = *interactor.playback();
    switch (field) {
    case ShortcutsField::holdToDict:
        return dictation.holdToDictateShortcut;
    case ShortcutsField::handsFree:
        return dictation.handsFreeShortcut;
    case ShortcutsField::pasteLastTranscript:
        return dictation.pasteLastTranscriptShortcut;
    case ShortcutsField::play:
        return playback.playShortcut;
    case ShortcutsField::pause:
        return playback.pauseShortcut;
    case ShortcutsField::screenshot:
        return playback.screenshotShortcut;
    case ShortcutsField::decreaseSpeed:
        return playback.decreaseSpeedShortcut;
    case ShortcutsField::increaseSpeed:
        return playback.increaseSpeedShortcut;
    case ShortcutsField::backward:
        return playback.backwardShortcut;
    case ShortcutsField::forward:
        return playback.forwardShortcut;
    }
    Q_UNREACHABLE();
}

QString ShortcutsShortcutServiceAdapter::settingsKey(ShortcutsField field)
{
    switch (field) {
    case ShortcutsField::holdToDict:
        return QStringLiteral("holdToDictateShortcut");
    case ShortcutsField::pasteLastTranscript:
        return QStringLiteral("pasteLastTranscriptShortcut");
    default:
        return fdn::rawValue(field) + QStringLiteral("Shortcut");
    }
}

QString ShortcutsShortcutServiceAdapter::telemetryName(ShortcutsField field)
{
    switch (field) {
    case ShortcutsField::holdToDict:
        return QStringLiteral("hold_to_dictate");
    case ShortcutsField::handsFree:
        return QStringLiteral("hands_free");
    case ShortcutsField::pasteLastTranscript:
        return QStringLiteral("paste_last_transcript");
    case ShortcutsField::decreaseSpeed:
        return QStringLiteral("decrease_speed");
    case ShortcutsField::increaseSpeed:
        return QStringLiteral("increase_speed");
    case ShortcutsField::backward:
        return QStringLiteral("skip_backward");
    case ShortcutsField::forward:
        return QStringLiteral("skip_forward");
    default:
        return fdn::rawValue(field);
    }
}

QCoro::Task<std::optional<AppUI::ShortcutConflictKind>> saveShortcut(ShortcutsMediator& mediator,
                                                                     const AppObservability& observability,
                                                                     ShortcutSaveRequest request,
                                                                     ShortcutSetting setting, bool& showAdvisory)
{
    const ShortcutsKit::KeyComboPtr combo = setting.keyCombo;
    const QString activation = ShortcutsKit::rawValue(setting.activationType);
    ShortcutsMediator::PersistAction store = [target = request.target, setting]() -> QCoro::Task<void> {
        co_await target()->set(setting);
    };
    // The mediator's own task runs the save to its end even when this caller stops waiting.
    const ShortcutSaveResult result = co_await mediator.save(combo, request.settingsKey, store);

    if (const std::optional<ShortcutCheckError>& error = result.error()) {
        AppUI::ShortcutConflictKind kind = conflictKind(*error);
        recordShortcutEvent(observability, QStringLiteral("shortcut.conflict.detected"), true,
                            {{QStringLiteral("shortcut.name"), request.telemetryName},
                             {QStringLiteral("shortcut.domain"), request.domain},
                             {QStringLiteral("shortcut.activation_type"), activation},
                             {QStringLiteral("shortcut.conflict_field"), request.fieldName},
                             {QStringLiteral("shortcut.conflict_reason"), conflictReason(kind)}});
        co_return kind;
    }
    recordShortcutEvent(observability, QStringLiteral("shortcut.customized"), false,
                        {{QStringLiteral("shortcut.name"), request.telemetryName},
                         {QStringLiteral("shortcut.domain"), request.domain},
                         {QStringLiteral("shortcut.activation_type"), activation},
                         {QStringLiteral("shortcut.change_type"), QStringLiteral("saved")}});
    showAdvisory = result.showAdvisory();
    co_return std::nullopt;
}

void recordShortcutEvent(const AppObservability& observability, const QString& name, bool warning,
                         std::map<QString, QString> attributes)
{
    TelemetryAttributes values;
    for (auto& [key, value] : attributes)
        values.emplace(TelemetryAttributeKey(key), TelemetryValue(std::move(value)));
    const ObservabilityScope scope = observability.makeScope(TelemetryFeatureArea::shortcuts);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(name),
                                      warning ? TelemetrySeverity::warning : TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium},
               values);
}

QCoro::Task<ShortcutsShortcutServiceAdapter::Advisory> ShortcutsShortcutServiceAdapter::save(ShortcutsField field,
                                                                                             ShortcutSetting setting)
{
    const std::shared_ptr<UserPreferencesInteractor> interactor =
        m_dependencies.currentUserObserver->preferencesInteractor();
    // Dictation shortcuts are looked up when the store runs, playback ones now.
    std::function<SettingPtr<ShortcutSetting>()> target;
    if (field == ShortcutsField::holdToDict || field == ShortcutsField::handsFree
        || field == ShortcutsField::pasteLastTranscript) {
        target = [observer = m_dependencies.currentUserObserver, field] {
            return userSetting(*observer->preferencesInteractor(), field);
        };
    } else {
        target = [stored = userSetting(*interactor, field)] { return stored; };
    }
    const ShortcutsKit::KeyComboPtr combo = setting.keyCombo;
    bool showAdvisory = false;
    // Named, not braced into the call: g++ 12 destroys a braced coroutine argument twice.
    ShortcutSaveRequest request{domain, settingsKey(field), telemetryName(field), fdn::rawValue(field), target};
    const std::optional<AppUI::ShortcutConflictKind> refused = co_await saveShortcut(
        *m_dependencies.mediator, *m_dependencies.observability, std::move(request), std::move(setting), showAdvisory);
    if (refused)
        throw ShortcutsFlow::ShortcutsConflict(field, *refused, combo);
    if (showAdvisory)
        co_return ShortcutsFlow::ShortcutsAdvisory(field, combo);
    co_return std::nullopt;
}

#define VORELA_SHORTCUTS_UPDATE(name, field)                                                                           \
    QCoro::Task<ShortcutsShortcutServiceAdapter::Advisory> ShortcutsShortcutServiceAdapter::name(                      \
        ShortcutSetting setting)                                                                                       \
    {                                                                                                                  \
        return save(ShortcutsField::field, std::move(setting));                                                        \
    }
VORELA_SHORTCUTS_UPDATE(updateHoldToDictateShortcut, holdToDict)
VORELA_SHORTCUTS_UPDATE(updateHandsFreeShortcut, handsFree)
VORELA_SHORTCUTS_UPDATE(updatePasteLastTranscriptShortcut, pasteLastTranscript)
VORELA_SHORTCUTS_UPDATE(updatePlayShortcut, play)
VORELA_SHORTCUTS_UPDATE(updatePauseShortcut, pause)
VORELA_SHORTCUTS_UPDATE(updateScreenshotShortcut, screenshot)
VORELA_SHORTCUTS_UPDATE(updateDecreaseSpeedShortcut, decreaseSpeed)
VORELA_SHORTCUTS_UPDATE(updateIncreaseSpeedShortcut, increaseSpeed)
VORELA_SHORTCUTS_UPDATE(updateBackwardShortcut, backward)
VORELA_SHORTCUTS_UPDATE(updateForwardShortcut, forward)
#undef VORELA_SHORTCUTS_UPDATE

QCoro::Task<void> ShortcutsShortcutServiceAdapter::clearShortcutSetting(ShortcutsField field)
{
    const SettingPtr<ShortcutSetting> stored = userSetting(*m_dependencies.currentUserObserver->preferencesInteractor(),
                                                           field);
    ShortcutSetting value = stored->value();
    if (value.keyCombo->isEmpty())
        co_return;
    value.keyCombo = ShortcutsKit::KeyCombo::empty();
    co_await stored->set(value);
    recordShortcutEvent(*m_dependencies.observability, QStringLiteral("shortcut.customized"), false,
                        {{QStringLiteral("shortcut.domain"), domain},
                         {QStringLiteral("shortcut.change_type"), QStringLiteral("cleared")}});
}

QCoro::Task<void> ShortcutsShortcutServiceAdapter::resetAllShortcutSettings()
{
    const std::shared_ptr<UserPreferencesInteractor> interactor =
        m_dependencies.currentUserObserver->preferencesInteractor();
    std::vector<SettingPtr<ShortcutSetting>> settings = interactor->dictation()->shortcutSettings();
    const auto& playback = interactor->playback()->shortcutSettings();
    settings.insert(settings.end(), playback.begin(), playback.end());
    for (const SettingPtr<ShortcutSetting>& stored : settings)
        co_await stored->set(stored->defaultValue());
    recordShortcutEvent(*m_dependencies.observability, QStringLiteral("shortcut.customized"), false,
                        {{QStringLiteral("shortcut.domain"), domain},
                         {QStringLiteral("shortcut.change_type"), QStringLiteral("reset_defaults")}});
}

void ShortcutsShortcutServiceAdapter::setRecordingActive(bool active)
{
    m_dependencies.setProcessorRecordingActive(active);
}

} // namespace vorela
