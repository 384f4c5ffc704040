#include "Composition/player_window_registrations.h"

#include "Composition/listening_registrations.h"
#include "Composition/playback_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"
#include "Composition/voice_store_registrations.h"

#include "ReadAloud/headless_interactor.h"
#include "ReadAloudPanels/audio_service_panels_source.h"
#include "ReadAloudPanels/mini_player_voice_lists.h"
#include "ReadAloudPanels/panel_geometry.h"
#include "ReadAloudPanels/player_window_manager.h"
#include "ReadAloudPanels/voice_menu_sections.h"

#include "Settings/current_user_observing_service.h"
#include "Database/Listening/listening_session_service.h"
#include "Settings/playback_preferences.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "SpeechEngines/OnDevice/ml_voice_catalog.h"
#include "Telemetry/Service/observability.h"
#include "VoiceStore/universal_voice_store.h"

#include "Foundation/notification_center.h"
#include "Foundation/user_defaults.h"

#include <QLocale>
#include <QScreen>

namespace vorela {

namespace {

using readaloud::PanelTelemetryEvent;

// The four settings the manager follows, from the signed-in user's playback settings.
class PreferencesPlayerWindowSettings final : public readaloud::PlayerWindowSettings
{
public:
    explicit PreferencesPlayerWindowSettings(std::shared_ptr<PlaybackPreferences> preferences)
        : m_preferences(std::move(preferences))
    {
        PlaybackPreferences* p = m_preferences.get();
        connect(p, &PlaybackPreferences::showMiniPlayerChanged, this, &PlayerWindowSettings::showMiniPlayerChanged);
        connect(p, &PlaybackPreferences::showSubtitlesChanged, this, &PlayerWindowSettings::showSubtitlesChanged);
        connect(p, &PlaybackPreferences::hideMiniPlayerChanged, this, &PlayerWindowSettings::hideMiniPlayerChanged);
        connect(p, &PlaybackPreferences::autoHideMiniPlayerDelayChanged, this,
                &PlayerWindowSettings::autoHideMiniPlayerDelayChanged);
    }

    bool showMiniPlayer() const override { return m_preferences->showMiniPlayer(); }
    bool showSubtitles() const override { return m_preferences->showSubtitles(); }
    void setShowSubtitles(bool value) override { m_preferences->setShowSubtitles(value); }
    bool hideMiniPlayer() const override { return m_preferences->hideMiniPlayer(); }
    double autoHideMiniPlayerDelay() const override { return m_preferences->autoHideMiniPlayerDelay(); }

private:
    std::shared_ptr<PlaybackPreferences> m_preferences;
};

// The interactor's playback controls, resolved at first use: the interactor is made over the
// content selection and its neighbours, which the player does not need before a click. From then
// on its suspension changes reach the player.
class InteractorMiniPlayerControls final : public readaloud::MiniPlayerControls
{
public:
    explicit InteractorMiniPlayerControls(fdn::ServiceContainer& container) : m_container(container) {}

    void changeVoice(playback::VoiceRef voice) { interactor().changeVoice(std::move(voice)); }

    bool isPlaybackSuspended() const override { return interactor().isPlaybackSuspended(); }
    void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) override
    {
        interactor().onMenuBarPlayPauseCommand(ignoreSuspension, checkSelectionWhilePaused);
    }
    void stopPlayback() override { interactor().stopPlayback(); }
    void increaseSpeed() override { interactor().increaseSpeed(); }
    void decreaseSpeed() override { interactor().decreaseSpeed(); }
    void changeSpeed(float rate) override { interactor().changeSpeed(rate); }

private:
    readaloud::HeadlessInteracting& interactor() const
    {
        if (!m_interactor) {
            m_interactor = m_container.resolve(playbackInteractorKey);
            if (readaloud::HeadlessInteractorState* state = m_interactor->state())
                connect(state, &readaloud::HeadlessInteractorState::isPlaybackSuspendedChanged, this,
                        &MiniPlayerControls::isPlaybackSuspendedChanged);
        }
        return *m_interactor;
    }

    fdn::ServiceContainer& m_container;
    mutable std::shared_ptr<readaloud::HeadlessInteracting> m_interactor;
};

TelemetryValue telemetryValueOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QStringList:
        return value.toStringList();
    default:
        return value.toString();
    }
}

TelemetryAttributes telemetryAttributesOf(const QVariantMap& attributes)
{
    TelemetryAttributes converted;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        converted.insert_or_assign(TelemetryAttributeKey(it.key()), telemetryValueOf(it.value()));
    return converted;
}

TelemetryFeatureArea featureAreaOf(const QString& area)
{
    return area == QLatin1String("subtitles") ? TelemetryFeatureArea::subtitles : TelemetryFeatureArea::miniPlayer;
}

// The voices the on-device engine speaks: system voices and voices with an on-device model.
QSet<QString> onDeviceVoiceIds(const readaloud::MiniPlayerVoiceLists& lists)
{
    QSet<QString> ids;
    for (const voicekit::VoiceList* list : {&lists.featuredVoices, &lists.defaultVoices, &lists.freeVoices})
        for (const voicekit::VoiceRef& voice : *list) {
            const bool system = voice->id().startsWith(voicekit::systemVoicePrefix())
                || voice->provider().toLower() == voicekit::systemVoiceProvider();
            if (system || speech::LocalInferenceEngine::tessalineVoice(*voice, speech::MLVoiceCatalog::voicesByID()))
                ids.insert(voice->id());
        }
    return ids;
}

// The voice lists of one mini player view, from the voice store: read when the view is made and
// again after catalogue changes (a burst during a read leads to one more read), until the view
// goes.
class MiniPlayerVoiceSource : public std::enable_shared_from_this<MiniPlayerVoiceSource>
{
public:
    explicit MiniPlayerVoiceSource(std::shared_ptr<voices::UniversalVoiceStore> store) : m_store(std::move(store)) {}
    ~MiniPlayerVoiceSource() { m_load.cancel(); }

    void start()
    {
        std::weak_ptr<MiniPlayerVoiceSource> weak = weak_from_this();
        m_changes = m_store->changesPublisher()([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
        reload();
    }
    const readaloud::MiniPlayerVoiceLists& lists() const { return m_lists; }
    voices::UniversalVoiceStore& store() const { return *m_store; }

private:
    void reload()
    {
        if (m_loading) {
            m_pending = true;
            return;
        }
        m_loading = true;
        std::weak_ptr<MiniPlayerVoiceSource> weak = weak_from_this();
        std::shared_ptr<voices::UniversalVoiceStore> store = m_store;
        m_load = fdn::spawn([weak, store]() -> QCoro::Task<void> {
            co_await store->onceAllDomainsRead();
            auto observable = std::make_shared<voicekit::VoiceObservable>(QStringLiteral("*"), QStringList(),
                                                                          std::nullopt);
            co_await store->populate(observable);
            auto self = weak.lock();
            if (!self)
                co_return;
            self->m_lists = readaloud::MiniPlayerVoiceLists::from(observable->featuredVoices(), observable->voices(),
                                                                  observable->freeVoices());
            self->m_loading = false;
            if (std::exchange(self->m_pending, false))
                self->reload();
        });
    }

    std::shared_ptr<voices::UniversalVoiceStore> m_store;
    readaloud::MiniPlayerVoiceLists m_lists;
    fdn::TaskHandle<void> m_load;
    fdn::Subscription m_changes;
    bool m_loading = false;
    bool m_pending = false;
};

// What the manager is built from, kept alive as long as the manager.
struct PlayerWindows
{
    std::shared_ptr<PlaybackPreferences> preferences;
    std::unique_ptr<readaloud::AudioServiceMiniPlayerPlayback> playback;
    std::unique_ptr<readaloud::AudioServiceSubtitlesSource> subtitles;
    std::unique_ptr<PreferencesPlayerWindowSettings> settings;
    std::unique_ptr<InteractorMiniPlayerControls> controls;
    std::unique_ptr<readaloud::PlayerWindowManager> manager;
    fdn::TaskHandle<void> signOutWatch;

    ~PlayerWindows()
    {
        signOutWatch.cancel();
        // The manager watches the sources: it goes first.
        manager.reset();
    }
};

} // namespace

std::shared_ptr<readaloud::PlayerWindowManager> makePlayerWindowManager(fdn::ServiceContainer& container)
{
    auto* services = &container;
    auto audio = container.resolve(playback::audioServiceKey);
    auto observability = container.resolve(appObservabilityKey);
    auto users = container.resolve(currentUserObserverKey);

    auto parts = std::make_shared<PlayerWindows>();
    PlayerWindows* p = parts.get();
    p->preferences = container.resolve(playbackPreferencesKey);
    p->playback = std::make_unique<readaloud::AudioServiceMiniPlayerPlayback>(audio);
    p->subtitles = std::make_unique<readaloud::AudioServiceSubtitlesSource>(audio);
    p->settings = std::make_unique<PreferencesPlayerWindowSettings>(p->preferences);
    p->controls = std::make_unique<InteractorMiniPlayerControls>(*services);

    auto send =
        [observability](const QString& event, const QString& area, const QVariantMap& attributes, bool warning) {
        const ObservabilityEventSpec spec{
            TelemetryEventName(event), warning ? TelemetrySeverity::warning : TelemetrySeverity::info,
            TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
        observability->makeScope(featureAreaOf(area)).emit(spec, telemetryAttributesOf(attributes));
    };

    readaloud::PlayerWindowManager::Dependencies d{
        .audioService = *p->playback,
        .subtitlesSource = *p->subtitles,
        .settings = *p->settings,
        .defaults = fdn::UserDefaults::standard(),
        .makeMiniPlayer = {},
    };
    p->playback->voiceSelector = [audio](const QString& voiceId) { audio->setVoice(voiceForIdentifier(voiceId)); };
    auto listening = [services] { return services->resolve(listeningSessionServiceKey); };
    d.trackSubtitlesClosed = [listening] { listening()->trackSubtitlesClosed(); };
    d.makeMiniPlayer = [p, send, services, audio, listening](std::function<void()> onClose,
                                                             std::function<void(bool)> onSubtitlesToggle) {
        readaloud::MiniPlayerViewModel::Services s{.audioService = *p->playback, .interactor = *p->controls};
        std::shared_ptr<PlaybackPreferences> preferences = p->preferences;
        s.prefs.increaseSpeedShortcut = [preferences] { return preferences->increaseSpeedShortcut(); };
        s.prefs.decreaseSpeedShortcut = [preferences] { return preferences->decreaseSpeedShortcut(); };
        s.prefs.backwardShortcut = [preferences] { return preferences->backwardShortcut(); };
        s.prefs.forwardShortcut = [preferences] { return preferences->forwardShortcut(); };
        s.trackPlayPauseControl = [listening](bool pause) {
            listening()->tracker().trackPlayPauseControl(
                PlayPauseControlType::toolbar, pause ? PlayPauseControlMode::pause : PlayPauseControlMode::play);
        };
        s.trackSubtitlesModeChanged = [listening](bool on) {
            listening()->trackSubtitlesModeChanged(on ? QStringLiteral("on") : QStringLiteral("off"));
        };
        s.trackVoicePickerOpened = [listening] {
            listening()->trackVoicePickerOpened(ListeningActionSource::miniPlayer);
        };
        s.trackSpeedPickerOpened = [listening] {
            listening()->trackSpeedPickerOpened(ListeningActionSource::miniPlayer);
        };
        s.postPlayerShouldDismiss = [] {
            fdn::NotificationCenter::defaultCenter().post(readaloud::playerShouldDismissNotification);
        };

        auto voices = std::make_shared<MiniPlayerVoiceSource>(services->resolve(voiceStoreKey));
        voices->start();
        s.voices.sections = [voices, audio](const QString& currentVoiceId) {
            const readaloud::MiniPlayerVoiceLists& lists = voices->lists();
            std::optional<QSet<QString>> offline;
            if (audio->synthesisMode() == playback::SynthesisMode::localInference)
                offline = onDeviceVoiceIds(lists);
            std::optional<double> maxMenuHeight;
            if (QScreen* screen = readaloud::mainScreen())
                maxMenuHeight = 0.8 * screen->availableGeometry().height();
            return readaloud::makeVoiceMenuSections(lists.featuredVoices, lists.defaultVoices, lists.freeVoices,
                                                    currentVoiceId, offline,
                                                    readaloud::preferredLanguageCodes(QLocale::system().uiLanguages()),
                                                    maxMenuHeight, vms::Locale(QLocale().name()));
        };
        s.voices.changeToListedVoice = [voices, controls = p->controls.get()](const QString& voiceId) {
            voicekit::VoiceRef voice = voices->lists().voice(voiceId);
            if (!voice)
                return false;
            controls->changeVoice(std::move(voice));
            return true;
        };
        s.voices.refreshCatalog = [voices] { voices->store().refreshCatalog(); };
        s.prefs.voiceId = [preferences] { return preferences->voiceId(); };
        s.prefs.setVoiceId = [preferences](const QString& id) { preferences->setVoiceId(id); };
        s.prefs.showSpeedAsWPM = [preferences] { return preferences->showSpeedAsWPM(); };
        s.prefs.showMiniPlayer = [preferences] { return preferences->showMiniPlayer(); };
        s.prefs.setShowMiniPlayer = [preferences](bool value) { preferences->setShowMiniPlayer(value); };
        s.prefs.showSubtitles = [preferences] { return preferences->showSubtitles(); };
        s.prefs.setShowSubtitles = [preferences](bool value) { preferences->setShowSubtitles(value); };
        s.telemetry = [send](const QString& event, const QVariantMap& attributes) {
            send(event, QStringLiteral("miniPlayer"), attributes, false);
        };
        return std::make_unique<readaloud::MiniPlayerViewModel>(std::move(s), std::move(onClose),
                                                                std::move(onSubtitlesToggle));
    };
    d.isLoggedIn = [users] {
        const AuthenticationModule::UserPtr user = users->currentUser();
        return user && !user->isAnonymous();
    };
    d.telemetry = [send](const PanelTelemetryEvent& event) {
        send(event.name, event.featureArea, event.attributes, event.warning);
    };
    p->manager = std::make_unique<readaloud::PlayerWindowManager>(std::move(d));

    // Sign-out closes the player: the user stream gives the present user first, then each change.
    std::weak_ptr<PlayerWindows> weak = parts;
    p->signOutWatch = fdn::spawn(
        [weak, stream = users->currentUserStream()](std::stop_token token) mutable -> QCoro::Task<void> {
            while (true) {
                std::optional<AuthenticationModule::UserPtr> user = co_await stream.next(token);
                if (!user)
                    co_return;
                auto windows = weak.lock();
                if (!windows)
                    co_return;
                windows->manager->setSignedIn(*user && !(*user)->isAnonymous());
            }
        });
    return std::shared_ptr<readaloud::PlayerWindowManager>(parts, p->manager.get());
}

} // namespace vorela
