#include "Composition/player_window_registrations.h"

#include "Composition/app_ui_bootstrap.h"
#include "Composition/listening_registrations.h"
#include "Composition/mini_player_registrations.h"
#include "Composition/playback_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"

#include "ReadAloud/Panels/audio_service_panels_source.h"
#include "ReadAloud/Panels/player_window_manager.h"

#include "Settings/current_user_observing_service.h"
#include "Database/Listening/listening_session_service.h"
#include "Settings/playback_preferences.h"
#include "Telemetry/Service/observability.h"

#include "AppUI/floating_panel.h"

#include "Foundation/follow.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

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
        .defaults = *services->resolve(fdn::standardDefaultsKey),
        .center = *services->resolve(fdn::notificationCenterKey),
        .makeMiniPlayer = {},
    };
    p->playback->voiceSelector = [audio](const QString& voiceId) { audio->setVoice(voiceForIdentifier(voiceId)); };
    auto listening = [services] { return services->resolve(listeningSessionServiceKey); };
    d.trackSubtitlesClosed = [listening] { listening()->trackSubtitlesClosed(); };
    d.makeMiniPlayer =
        [p, send, services, audio](std::function<void()> onClose, std::function<void(bool)> onSubtitlesToggle) {
        const MiniPlayerParts miniPlayer{*p->playback, *p->controls, p->preferences, *services, audio, send};
        return makeMiniPlayerViewModel(miniPlayer, std::move(onClose), std::move(onSubtitlesToggle));
    };
    d.isLoggedIn = [users] {
        const AuthenticationModule::UserPtr user = users->currentUser();
        return user && !user->isAnonymous();
    };
    d.panelsTakeTheKeyboard = !AppUI::floatingPanelsShowHere();
    d.telemetry = [send](const PanelTelemetryEvent& event) {
        send(event.name, event.featureArea, event.attributes, event.warning);
    };
    std::shared_ptr<AppUI::DockReveal> dock = container.resolve(dockRevealKey);
    d.forms = processPanelForms(container);
    d.canShowPanel = AppUI::canShowFloatingPanel;
    d.usableFrame = [dock](const QScreen& screen) {
        return dock->dockFrame(AppUI::ScreenFrames{QRectF(screen.geometry()), AppUI::panelUsableArea(screen)});
    };
    d.dockClient = [dock](bool shown) {
        if (shown)
            dock->acquire(AppUI::DockRevealClient::miniPlayer);
        else
            dock->release(AppUI::DockRevealClient::miniPlayer);
    };
    p->manager = std::make_unique<readaloud::PlayerWindowManager>(std::move(d));

    // Sign-out closes the player: the user stream gives the present user first, then each change.
    std::weak_ptr<PlayerWindows> weak = parts;
    p->signOutWatch = fdn::followWhileAlive(weak, users->currentUserStream(),
                                            [](PlayerWindows& windows, const AuthenticationModule::UserPtr& user) {
        windows.manager->setSignedIn(user && !user->isAnonymous());
    });
    return std::shared_ptr<readaloud::PlayerWindowManager>(parts, p->manager.get());
}

} // namespace vorela
