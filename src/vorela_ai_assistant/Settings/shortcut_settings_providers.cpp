#include "Settings/shortcut_settings_providers.h"

#include "Foundation/executor.h"
#include "Foundation/actor.h"

namespace vorela {

ShortcutSettingsProvider::ShortcutSettingsProvider(std::vector<Slot> slots,
                                                   fdn::Provider<CurrentUserObservingService> currentUser)
    : m_slots(std::move(slots))
    , m_currentUser(std::move(currentUser))
{
    for (const Slot& s : m_slots)
        m_copies.push_back(s.initial);
}

ShortcutSettingsProvider::~ShortcutSettingsProvider()
{
    for (const auto& task : m_observeTasks)
        task.cancel();
}

const ShortcutSettingsProvider::Slot* ShortcutSettingsProvider::slot(ShortcutFeature feature) const
{
    for (const Slot& s : m_slots) {
        if (s.feature == feature)
            return &s;
    }
    return nullptr;
}

const ShortcutSetting& ShortcutSettingsProvider::copy(ShortcutFeature feature) const
{
    fdn::MainActor::assertIsolated();
    return m_copies.at(static_cast<std::size_t>(slot(feature) - m_slots.data()));
}

std::shared_ptr<UserPreferencesInteractor> ShortcutSettingsProvider::interactor() const
{
    return m_currentUser->preferencesInteractor();
}

void ShortcutSettingsProvider::startObserving()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<ShortcutSettingsProvider> weak = shared_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        const auto preferences = self->interactor();
        std::vector<fdn::AnyTask> tasks;
        for (std::size_t i = 0; i < self->m_slots.size(); ++i) {
            const SettingPtr<ShortcutSetting> setting = self->m_slots[i].select(*preferences);
            tasks.push_back(setting->observe([weak, i](const ShortcutSetting& value) {
                if (auto provider = weak.lock())
                    provider->m_copies[i] = value;
            }));
        }
        self->m_observeTasks = std::move(tasks);
    });
}

QCoro::Task<std::optional<ShortcutSetting>> ShortcutSettingsProvider::currentSetting(ShortcutFeature feature)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    const Slot* s = slot(feature);
    if (!s)
        co_return std::nullopt;
    const SettingPtr<ShortcutSetting> setting = s->select(*interactor());
    ShortcutSetting value = co_await setting->currentValue();
    co_await fdn::resumeOn(fdn::mainExecutor());
    co_return value;
}

namespace {
template<const SettingPtr<ShortcutSetting> DictationUserSettings::*member>
SettingPtr<ShortcutSetting> dictationShortcut(const UserPreferencesProviding& p)
{
    return (*p.dictation()).*member;
}
template<const SettingPtr<ShortcutSetting> PlaybackUserSettings::*member>
SettingPtr<ShortcutSetting> playbackShortcut(const UserPreferencesProviding& p)
{
    return (*p.playback()).*member;
}
} // namespace

DictationShortcutSettingsProvider::DictationShortcutSettingsProvider(
    fdn::Provider<CurrentUserObservingService> currentUser)
    : ShortcutSettingsProvider(
        {{ShortcutFeature::handsFreeMode, &dictationShortcut<&DictationUserSettings::handsFreeShortcut>,
          DictationUserSettings::defaultHandsFreeShortcut()},
         {ShortcutFeature::pasteLastTranscript, &dictationShortcut<&DictationUserSettings::pasteLastTranscriptShortcut>,
          DictationUserSettings::defaultPasteLastTranscriptShortcut()},
         {ShortcutFeature::holdToDictate, &dictationShortcut<&DictationUserSettings::holdToDictateShortcut>,
          DictationUserSettings::defaultHoldToDictateShortcut()}},
        std::move(currentUser))
{
}

std::shared_ptr<DictationShortcutSettingsProvider> DictationShortcutSettingsProvider::create(
    fdn::Provider<CurrentUserObservingService> currentUser)
{
    auto provider = std::make_shared<DictationShortcutSettingsProvider>(std::move(currentUser));
    provider->startObserving();
    return provider;
}

PlaybackShortcutSettingsProvider::PlaybackShortcutSettingsProvider(
    fdn::Provider<CurrentUserObservingService> currentUser)
    : ShortcutSettingsProvider(
        {{ShortcutFeature::play, &playbackShortcut<&PlaybackUserSettings::playShortcut>,
          PlaybackUserSettings::defaultPlayShortcut()},
         {ShortcutFeature::pause, &playbackShortcut<&PlaybackUserSettings::pauseShortcut>,
          PlaybackUserSettings::defaultPauseShortcut()},
         {ShortcutFeature::screenshot, &playbackShortcut<&PlaybackUserSettings::screenshotShortcut>,
          PlaybackUserSettings::defaultScreenshotShortcut()},
         {ShortcutFeature::decreaseSpeed, &playbackShortcut<&PlaybackUserSettings::decreaseSpeedShortcut>,
          PlaybackUserSettings::defaultDecreaseSpeedShortcut()},
         {ShortcutFeature::increaseSpeed, &playbackShortcut<&PlaybackUserSettings::increaseSpeedShortcut>,
          PlaybackUserSettings::defaultIncreaseSpeedShortcut()},
         {ShortcutFeature::backward, &playbackShortcut<&PlaybackUserSettings::backwardShortcut>,
          PlaybackUserSettings::defaultBackwardShortcut()},
         {ShortcutFeature::forward, &playbackShortcut<&PlaybackUserSettings::forwardShortcut>,
          PlaybackUserSettings::defaultForwardShortcut()}},
        std::move(currentUser))
{
}

std::shared_ptr<PlaybackShortcutSettingsProvider> PlaybackShortcutSettingsProvider::create(
    fdn::Provider<CurrentUserObservingService> currentUser)
{
    auto provider = std::make_shared<PlaybackShortcutSettingsProvider>(std::move(currentUser));
    provider->startObserving();
    return provider;
}

} // namespace vorela
