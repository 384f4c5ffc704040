#pragma once
// The dictation and playback shortcut settings as shortcut registrants, with main-thread copies
// that follow every change for code that must read them synchronously.

#include "Settings/user_preferences_interactor.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/shortcut_feature.h"

#include "Foundation/container.h"
#include "Foundation/lazy_value.h"
#include "Foundation/task.h"

#include <memory>
#include <optional>
#include <vector>

namespace vorela {

// Main thread only.
class ShortcutSettingsProvider : public ShortcutRegistrant,
                                 public std::enable_shared_from_this<ShortcutSettingsProvider>
{
public:
    using SettingSelector = SettingPtr<ShortcutSetting> (*)(const UserPreferencesProviding&);
    struct Slot
    {
        ShortcutFeature feature;
        SettingSelector select;
        ShortcutSetting initial;
    };

    ~ShortcutSettingsProvider() override;

    // The matching setting's current value, read from the setting (not from the copies).
    QCoro::Task<std::optional<ShortcutSetting>> currentSetting(ShortcutFeature feature) override;

protected:
    // The account session is asked for at first use, once.
    ShortcutSettingsProvider(std::vector<Slot> slots, fdn::Provider<CurrentUserObservingService> currentUser);
    // Starts the task that subscribes the copies to their settings.
    void startObserving();
    const ShortcutSetting& copy(ShortcutFeature feature) const;

private:
    const Slot* slot(ShortcutFeature feature) const;
    std::shared_ptr<UserPreferencesInteractor> interactor() const;

    const std::vector<Slot> m_slots;
    std::vector<ShortcutSetting> m_copies;
    std::vector<fdn::AnyTask> m_observeTasks;
    fdn::LazyValue<CurrentUserObservingService> m_currentUser;
};

class DictationShortcutSettingsProvider final : public ShortcutSettingsProvider
{
public:
    static std::shared_ptr<DictationShortcutSettingsProvider> create(
        fdn::Provider<CurrentUserObservingService> currentUser);

    const ShortcutSetting& handsFreeShortcut() const { return copy(ShortcutFeature::handsFreeMode); }
    const ShortcutSetting& pasteLastTranscriptShortcut() const { return copy(ShortcutFeature::pasteLastTranscript); }
    const ShortcutSetting& holdToDictateShortcut() const { return copy(ShortcutFeature::holdToDictate); }

    explicit DictationShortcutSettingsProvider(fdn::Provider<CurrentUserObservingService> currentUser);
};

class PlaybackShortcutSettingsProvider final : public ShortcutSettingsProvider
{
public:
    static std::shared_ptr<PlaybackShortcutSettingsProvider> create(
        fdn::Provider<CurrentUserObservingService> currentUser);

    const ShortcutSetting& playShortcut() const { return copy(ShortcutFeature::play); }
    const ShortcutSetting& pauseShortcut() const { return copy(ShortcutFeature::pause); }
    const ShortcutSetting& screenshotShortcut() const { return copy(ShortcutFeature::screenshot); }
    const ShortcutSetting& decreaseSpeedShortcut() const { return copy(ShortcutFeature::decreaseSpeed); }
    const ShortcutSetting& increaseSpeedShortcut() const { return copy(ShortcutFeature::increaseSpeed); }
    const ShortcutSetting& backwardShortcut() const { return copy(ShortcutFeature::backward); }
    const ShortcutSetting& forwardShortcut() const { return copy(ShortcutFeature::forward); }

    explicit PlaybackShortcutSettingsProvider(fdn::Provider<CurrentUserObservingService> currentUser);
};

// Both given their recipes by the composition root's account step.
inline const fdn::Key<DictationShortcutSettingsProvider> dictationShortcutSettingsProviderKey{
    QStringLiteral("dictationShortcutSettingsProvider"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

inline const fdn::Key<PlaybackShortcutSettingsProvider> playbackShortcutSettingsProviderKey{
    QStringLiteral("playbackShortcutSettingsProvider"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
