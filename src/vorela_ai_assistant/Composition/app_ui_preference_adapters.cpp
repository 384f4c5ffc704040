#include "Composition/app_ui_adapters.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/playback_preferences.h"
#include "Settings/playback_user_settings.h"
#include "Settings/shortcut_settings_providers.h"
#include "Settings/user_preferences_interactor.h"

#include "Composition/key_code_transformer_key.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

namespace {

QString shortcutText(const ShortcutsKit::ShortcutSetting& setting, ShortcutsKit::KeyCodeTransformer& keyLabels)
{
    return setting.keyCombo ? setting.keyCombo->displayString(keyLabels) : QString();
}

} // namespace

std::shared_ptr<UIPreferencingAdapter> UIPreferencingAdapter::create(fdn::ServiceContainer& container)
{
    auto adapter = std::make_shared<UIPreferencingAdapter>(Passkey{}, container);
    adapter->startObserving();
    return adapter;
}

UIPreferencingAdapter::UIPreferencingAdapter(Passkey, fdn::ServiceContainer& container)
    : m_container(container)
    , m_keyLabels(container.resolve(ShortcutsKit::keyCodeTransformerKey))
    , m_cachedPlaySetting(PlaybackUserSettings::defaultPlayShortcut())
    , m_cachedScreenshotSetting(PlaybackUserSettings::defaultScreenshotShortcut())
{
    m_playbackPrefs = container.resolve(playbackPreferencesKey);
}

UIPreferencingAdapter::~UIPreferencingAdapter()
{
    for (const auto& task : m_observeTasks)
        task.cancel();
}

void UIPreferencingAdapter::startObserving()
{
    const auto preferences = m_container.resolve(currentUserObserverKey)->preferencesInteractor();
    if (!preferences)
        return;
    const std::shared_ptr<PlaybackUserSettings> playback = preferences->playback();
    std::weak_ptr<UIPreferencingAdapter> weak = weak_from_this();
    auto follow = [weak](fdn::AsyncStream<ShortcutsKit::ShortcutSetting> values,
                         ShortcutsKit::ShortcutSetting UIPreferencingAdapter::*cache) {
        auto store = [cache](UIPreferencingAdapter& self, const ShortcutsKit::ShortcutSetting& value) {
            self.*cache = value;
        };
        return fdn::followWhileAlive(fdn::mainExecutor(), weak, std::move(values), store);
    };
    m_observeTasks.push_back(follow(playback->playShortcut->stream(), &UIPreferencingAdapter::m_cachedPlaySetting));
    m_observeTasks.push_back(
        follow(playback->screenshotShortcut->stream(), &UIPreferencingAdapter::m_cachedScreenshotSetting));
}

QString UIPreferencingAdapter::voiceId() const
{
    return m_playbackPrefs->voiceId();
}

void UIPreferencingAdapter::setVoiceId(const QString& id)
{
    m_playbackPrefs->updateVoiceId(id);
}

float UIPreferencingAdapter::speedRate() const
{
    return m_playbackPrefs->speedRate();
}

void UIPreferencingAdapter::setSpeedRate(float rate)
{
    m_playbackPrefs->updateSpeedRate(rate);
}

QString UIPreferencingAdapter::dictationShortcutText() const
{
    return shortcutText(m_container.resolve(dictationShortcutSettingsProviderKey)->handsFreeShortcut(), *m_keyLabels);
}

QString UIPreferencingAdapter::playShortcutText() const
{
    return shortcutText(m_cachedPlaySetting, *m_keyLabels);
}

QString UIPreferencingAdapter::screenshotShortcutText() const
{
    return shortcutText(m_cachedScreenshotSetting, *m_keyLabels);
}

} // namespace vorela
