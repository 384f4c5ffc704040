#include "ShortcutsAdapters/text_to_speech_shortcut_service_adapter.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/raw_value.h"

namespace vorela {

using ShortcutsKit::ShortcutSetting;
using TextToSpeechFlow::TextToSpeechField;

namespace {

const QString domain = QStringLiteral("tts_settings");

} // namespace

TextToSpeechShortcutServiceAdapter::TextToSpeechShortcutServiceAdapter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

ShortcutsFlow::ShortcutsField TextToSpeechShortcutServiceAdapter::shortcutsField(TextToSpeechField field)
{
    // The seven listening shortcuts carry the same case names on both pages.
    return *fdn::fromRawValue<ShortcutsFlow::ShortcutsField>(fdn::rawValue(field));
}

QCoro::Task<TextToSpeechShortcutServiceAdapter::Advisory> TextToSpeechShortcutServiceAdapter::save(
    TextToSpeechField field, ShortcutSetting setting)
{
    const ShortcutsFlow::ShortcutsField same = shortcutsField(field);
    const SettingPtr<ShortcutSetting> stored = ShortcutsShortcutServiceAdapter::userSetting(
        *m_dependencies.currentUserObserver->preferencesInteractor(), same);
    const ShortcutsKit::KeyComboPtr combo = setting.keyCombo;
    bool showAdvisory = false;
    // Named, not braced into the call: g++ 12 destroys a braced coroutine argument twice.
    ShortcutSaveRequest request{domain, ShortcutsShortcutServiceAdapter::settingsKey(same),
                                ShortcutsShortcutServiceAdapter::telemetryName(same), fdn::rawValue(field),
                                [stored] { return stored; }};
    const std::optional<AppUI::ShortcutConflictKind> refused = co_await saveShortcut(
        *m_dependencies.mediator, *m_dependencies.observability, std::move(request), std::move(setting), showAdvisory);
    if (refused)
        throw TextToSpeechFlow::TextToSpeechConflict(field, *refused, combo);
    if (showAdvisory)
        co_return TextToSpeechFlow::TextToSpeechAdvisory(field, combo);
    co_return std::nullopt;
}

#define VORELA_TTS_SHORTCUT_UPDATE(name, field)                                                                        \
    QCoro::Task<TextToSpeechShortcutServiceAdapter::Advisory> TextToSpeechShortcutServiceAdapter::name(                \
        ShortcutSetting setting)                                                                                       \
    {                                                                                                                  \
        return save(TextToSpeechField::field, std::move(setting));                                                     \
    }
VORELA_TTS_SHORTCUT_UPDATE(updatePlayShortcut, play)
VORELA_TTS_SHORTCUT_UPDATE(updatePauseShortcut, pause)
VORELA_TTS_SHORTCUT_UPDATE(updateScreenshotShortcut, screenshot)
VORELA_TTS_SHORTCUT_UPDATE(updateDecreaseSpeedShortcut, decreaseSpeed)
VORELA_TTS_SHORTCUT_UPDATE(updateIncreaseSpeedShortcut, increaseSpeed)
VORELA_TTS_SHORTCUT_UPDATE(updateBackwardShortcut, backward)
VORELA_TTS_SHORTCUT_UPDATE(updateForwardShortcut, forward)
#undef VORELA_TTS_SHORTCUT_UPDATE

QCoro::Task<void> TextToSpeechShortcutServiceAdapter::resetShortcutsToDefaults()
{
    const std::shared_ptr<UserPreferencesInteractor> interactor =
        m_dependencies.currentUserObserver->preferencesInteractor();
    for (const SettingPtr<ShortcutSetting>& stored : interactor->playback()->shortcutSettings())
        co_await stored->set(stored->defaultValue());
    recordShortcutEvent(*m_dependencies.observability, QStringLiteral("shortcut.customized"), false,
                        {{QStringLiteral("shortcut.domain"), domain},
                         {QStringLiteral("shortcut.change_type"), QStringLiteral("reset_defaults")}});
}

void TextToSpeechShortcutServiceAdapter::setRecordingActive(bool active)
{
    m_dependencies.setProcessorRecordingActive(active);
}

} // namespace vorela
