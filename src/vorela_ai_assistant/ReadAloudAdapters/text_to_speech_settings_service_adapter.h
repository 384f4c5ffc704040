#pragma once
// The listening page's settings service over the signed-in user's playback settings: it copies
// them into the page's state and keeps each field current through the setting's value stream,
// stores the page's edits, routes voice, speed and engine changes through playback, fills the
// three voice lists and avatar closures from the voice catalogue, replaces a voice the on-device
// engine cannot play, reports the page's analytics and counts and clears the listening history.
// Main thread; nothing here fails towards the page.

#include "ReadAloudAdapters/on_device_voice_substitution.h"

#include "Playback/playback_types.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"
#include "Foundation/value.h"
#include "TextToSpeechFlow/text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include <functional>
#include <memory>

namespace AppUI {
class VoiceAvatarCache;
}

namespace fdn {
class UserDefaults;
}

namespace vorela {

class CurrentUserObservingService;
class DatabaseAccessor;
class ListeningSessionService;
class PlaybackUserSettings;

namespace playback {
class AudioServiceProtocol;
}
namespace readaloud {
class TTSVoiceIntentReconciling;
}
namespace voices {
class UniversalVoiceStore;
}

class TextToSpeechSettingsServiceAdapter final : public TextToSpeechFlow::TextToSpeechSettingsServiceType,
                                                 public OnDeviceVoiceSubstitution,
                                                 public std::enable_shared_from_this<TextToSpeechSettingsServiceAdapter>
{
public:
    struct Dependencies
    {
        std::shared_ptr<CurrentUserObservingService> currentUserObserver;
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<playback::AudioServiceProtocol> audioService;
        std::shared_ptr<voices::UniversalVoiceStore> voiceStore;
        std::shared_ptr<readaloud::TTSVoiceIntentReconciling> voiceIntentReconciler;
        // The read-aloud interactor's speed change: clamped, stored and applied for a signed-in user.
        std::function<void(float)> changeSpeed;
        // A voice known by its identifier alone, for an id the catalogue lacks.
        std::function<voicekit::VoiceRef(const QString&)> minimalVoice;
        std::shared_ptr<ListeningSessionService> listeningSessionService;
        // Where the screenshot service keeps its capture method.
        // Required: where the screenshot method is kept, the application's own settings store.
        fdn::UserDefaults* defaults = nullptr;
        fdn::Clock* clock = nullptr; // null: the default clock
        AppUI::VoiceAvatarCache* avatarCache = nullptr; // required; outlives the adapter
        const speech::MLVoiceCatalogMap* onDeviceCatalog = nullptr; // null: the engine's
        // Whose language names the voices; empty: the user's locale.
        QString displayLocale;
        // Where the cleared history is announced and `defaults` posts its changes; required.
        std::shared_ptr<fdn::NotificationCenter> center;
        // False where floating panels would take the keyboard as they map (no mini player there).
        bool miniPlayerShownHere = true;
        fdn::Logger logger{QStringLiteral("TextToSpeechFlowIntegration.TextToSpeechSettingsServiceAdapter")};
    };

    explicit TextToSpeechSettingsServiceAdapter(Dependencies dependencies);
    ~TextToSpeechSettingsServiceAdapter() override;
    TextToSpeechSettingsServiceAdapter(const TextToSpeechSettingsServiceAdapter&) = delete;
    TextToSpeechSettingsServiceAdapter& operator=(const TextToSpeechSettingsServiceAdapter&) = delete;

    using State = TextToSpeechFlow::TextToSpeechSettingsState;

    QCoro::Task<void> bind(std::shared_ptr<State> state) override;
    QCoro::Task<void> setDoubleTapOptionEnabled(bool enabled) override;
    QCoro::Task<void> selectVoice(QString id) override;
    QCoro::Task<void> setSpeed(float speed) override;
    void voicePickerOpened() override;
    void pauseActivePlayback() override;
    void speedPickerOpened() override;
    void trackSubtitlesModeChanged(const QString& status) override;
    void trackSettingChanged(TextToSpeechFlow::ListeningSettingName setting, const QString& previousValue,
                             const QString& currentValue) override;
    QCoro::Task<void> setEngine(TextToSpeechFlow::TTSEngine engine) override;
    QCoro::Task<void> setShowMiniPlayer(bool show) override;
    QCoro::Task<void> setShowSubtitles(bool show) override;
    QCoro::Task<void> setHideMiniPlayer(bool hide) override;
    QCoro::Task<void> setAutoHideDelay(int seconds) override;
    QCoro::Task<void> setShowPlayPauseInMenuBar(bool show) override;
    QCoro::Task<void> setShowSpeedInMenuBar(bool show) override;
    QCoro::Task<void> setShowSpeedAsWPM(bool show) override;
    QCoro::Task<void> setEnqueueSelectedText(bool enqueue) override;
    QCoro::Task<void> setSaveListeningHistoryEnabled(bool enabled) override;
    QCoro::Task<int> historyCount() override;
    QCoro::Task<void> clearAllHistory() override;

    // The voice lists from the catalogue, written into `state` with the avatar closures.
    QCoro::Task<TextToSpeechVoiceLists> loadVoiceLists(std::shared_ptr<State> state);
    TextToSpeechFlow::VoiceOption makeVoiceOption(const voicekit::VoiceRepresentable& voice, bool isSystemVoice) const;
    // The store's voice in its default, then free lists; null when none or the look-up fails.
    QCoro::Task<voicekit::VoiceRef> resolveVoice(QString id);

    // A stored delay that is not above 0 (NaN included) gives 5; one beyond a minute 60; else
    // its whole seconds.
    static int autoHideDelaySeconds(double stored);
    // "screencaptureProcess" is the screen recording; anything else the system shortcut.
    static TextToSpeechFlow::ScreenshotMethod screenshotMethod(const std::optional<QString>& stored);
    static TextToSpeechFlow::TTSEngine engine(qint64 raw);

    // The running observations of stored settings.
    std::size_t observationCount() const { return m_observer.tasks.size(); }

private:
    std::shared_ptr<PlaybackUserSettings> settings() const;
    template<typename T>
    QCoro::Task<void> store(const SettingPtr<T> PlaybackUserSettings::*setting, T value);
    void loadStoredSettings(State& state) const;
    void observeStoredSettings(const std::shared_ptr<State>& state);
    void observeScreenshotMethod(const std::shared_ptr<State>& state);
    void observeVoiceCatalog(const std::shared_ptr<State>& state);
    QCoro::Task<void> replaceVoiceForOnDevice(std::shared_ptr<State> state, TextToSpeechVoiceLists lists);
    TextToSpeechFlow::ScreenshotMethod storedScreenshotMethod() const;
    AppUI::VoiceAvatarCache& avatarCache() const;
    const speech::MLVoiceCatalogMap& onDeviceCatalog() const;

    Dependencies m_deps;
    SettingsObserver m_observer;
    // The user-defaults and catalogue subscriptions.
    fdn::NotificationToken m_defaultsChanged;
    fdn::Subscription m_catalogChanges;
    fdn::TaskSlot m_screenshotDebounce;
};

} // namespace vorela
