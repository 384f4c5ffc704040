#include "Composition/playback_registrations.h"
#include "Composition/network_registrations.h"
#include "Composition/speech_registrations.h"
#include "Composition/player_window_registrations.h"
#include "Composition/read_aloud_registrations.h"

#include "PerceivedLatency/latency_tracker.h"
#include "ReadAloud/Panels/player_window_manager.h"
#include "ReadAloud/Panels/tooltip_services.h"
#include "Analytics/analytics_service.h"
#include "Settings/playback_preferences.h"
#include "../../Settings/tests/fake_current_user_observer.h"

#include "Playback/audio_service.h"
#include "Playback/testing/playback_fakes.h"
#include "Playback/tts_fallback_banner_observer.h"

#include "Settings/current_user_observing_service.h"
#include "Banners/banner_service.h"
#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/network_request_engine.h"
#include "SpeechEngines/Cloud/network_stream_engine.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "SpeechEngines/SystemVoice/system_voice_engine.h"
#include "Network/network_monitoring.h"

#include "OnlineServiceStandIns/speech_service_fake.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults_key.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using playback::AudioService;
using playback::SynthesisMode;

// Signed in with a fixed ID token; nothing else is asked of it here.
class SignedInObserver final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *suite; }
    AuthenticationModule::UserPtr currentUser() const override { return nullptr; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return nullptr; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override { return {}; }
    QCoro::Task<QString> fetchIdToken() override
    {
        const QString token = QStringLiteral("registered-id-token");
        co_return token;
    }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override { return fetchIdToken(); }
    QCoro::Task<QString> forceRefreshIdToken() override { return fetchIdToken(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString>, std::stop_token) override { co_return true; }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.playback-registrations"));
};

class NoBanners final : public BannerServiceType
{
public:
    void show(BannerContent, std::optional<QString>, BannerPlacement) override {}
    bool showIfIdle(BannerContent, std::optional<QString>, BannerPlacement,
                    std::function<void(BannerDismissReason)>) override
    {
        return false;
    }
};

// The cloud client points at the loopback speech fake; the network monitor and telemetry are
// doubles, so nothing reaches the network.
class PlaybackRegistrationsTest : public ::testing::Test
{
public:
    PlaybackRegistrationsTest()
    {
        fdn::Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), fake.baseUrl().toString());
        container.replaceInstance<AppObservability>(appObservabilityKey,
                                                    std::make_shared<DefaultAppObservability>(telemetry));
        container.replaceInstance<speech::NetworkMonitoring>(networkMonitorKey, network);
        container.replaceInstance<BannerServiceType>(bannerServiceKey, std::make_shared<NoBanners>());
        container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey,
                                                               std::make_shared<SignedInObserver>());
        container.replaceInstance(fdn::standardDefaultsKey, fdn::testing::ownDefaults());
        container.replaceInstance(analyticsServiceKey, std::make_shared<AnalyticsService>());
        registerPlaybackServices(container);
    }
    ~PlaybackRegistrationsTest() override
    {
        container.reset();
        fdn::testing::runUntilIdle();
        fdn::Bundle::resetConfigForTesting();
    }

    // The service once its construction's token warm-up has reached the fake and ended.
    std::shared_ptr<AudioService> resolveService()
    {
        auto service = std::dynamic_pointer_cast<AudioService>(container.resolve(playback::audioServiceKey));
        EXPECT_TRUE(fake.waitForRequests(1));
        // Joins the warm-up exchange: the answer still in flight would outlive the test otherwise.
        const QString bearer = fdn::testing::runTask(container.resolve(audioAPIKey)->tokenProvider()->fetchToken());
        EXPECT_TRUE(bearer.startsWith(QStringLiteral("Bearer ")));
        fdn::testing::runUntilIdle();
        return service;
    }

    bool recorded(const QString& name) const
    {
        for (const auto& event : telemetry->events)
            if (event.name().rawValue == name)
                return true;
        return false;
    }

    Platform::ServiceFakes::SpeechServiceFake fake;
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<playback::testing::FakeNetworkMonitor> network =
        std::make_shared<playback::testing::FakeNetworkMonitor>();
    fdn::ServiceContainer container;
};

TEST_F(PlaybackRegistrationsTest, TheServiceIsMadeOnceFromTheFourRealEnginesAndWarmsTheCloudToken)
{
    // The token exchange runs once, at construction, against the configured service.
    const auto service = resolveService();
    ASSERT_TRUE(service);
    EXPECT_EQ(service, container.resolve(playback::audioServiceKey));
    EXPECT_EQ(fake.receivedIdTokens(), QStringList{QStringLiteral("registered-id-token")});

    const auto cloud = std::make_shared<const playback::testing::PlaybackTestVoice>(QStringLiteral("cloud-1"),
                                                                                    QStringLiteral("vorela"));
    const auto system = std::make_shared<const playback::testing::PlaybackTestVoice>(QStringLiteral("sys-1"),
                                                                                     QStringLiteral("system"));
    EXPECT_TRUE(dynamic_cast<speech::NetworkRequestEngine*>(service->engineFor(SynthesisMode::networkRequest, cloud)));
    EXPECT_TRUE(dynamic_cast<speech::NetworkStreamEngine*>(service->engineFor(SynthesisMode::networkStream, cloud)));
    EXPECT_TRUE(dynamic_cast<speech::LocalInferenceEngine*>(service->engineFor(SynthesisMode::localInference, cloud)));
    EXPECT_TRUE(dynamic_cast<speech::SystemVoiceEngine*>(service->engineFor(SynthesisMode::networkRequest, system)));
}

TEST_F(PlaybackRegistrationsTest, TheOnDeviceEnginesReportsReachTheService)
{
    const auto service = resolveService();
    ASSERT_TRUE(service);
    const auto voice = std::make_shared<const playback::testing::PlaybackTestVoice>(QStringLiteral("ml-1"),
                                                                                    QStringLiteral("vorela"));
    auto* local = dynamic_cast<speech::LocalInferenceEngine*>(service->engineFor(SynthesisMode::localInference, voice));
    ASSERT_TRUE(local);
    ASSERT_TRUE(local->onVoiceFallback);
    ASSERT_TRUE(local->onLanguageUnsupported);
    telemetry->events.clear();

    local->onVoiceFallback({QStringLiteral("ml-1"), QStringLiteral("vorela"), QStringLiteral("female"),
                            QStringLiteral("ml-1"), QStringLiteral("downloading"), QStringLiteral("ml-2"),
                            QStringLiteral("files_not_ready")});
    local->onLanguageUnsupported({QStringLiteral("ml-1"), QStringLiteral("vorela"), QStringLiteral("female"),
                                  QStringLiteral("ml-1"), QStringLiteral("ja"), QStringLiteral("0_99")});
    EXPECT_TRUE(recorded(QStringLiteral("tts.fallback")));
    EXPECT_TRUE(recorded(QStringLiteral("tts.local_inference.language_unsupported")));
}

TEST_F(PlaybackRegistrationsTest, TheFallbackBannerObserverWatchesTheSharedService)
{
    const auto service = resolveService();
    const auto observer = container.resolve(playback::ttsFallbackBannerObserverKey);
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer, container.resolve(playback::ttsFallbackBannerObserverKey));
    EXPECT_EQ(service, container.resolve(playback::audioServiceKey));
}

} // namespace
} // namespace vorela

namespace vorela {
namespace {

TEST_F(PlaybackRegistrationsTest, TheMiniPlayerManagerFollowsTheSharedServiceWithoutAWindowAtStart)
{
    const std::shared_ptr<AudioService> service = resolveService();
    // The settings come from a signed-in user's stored playback settings.
    settings_testing::ObserverContainer settings;
    container.replace<PlaybackPreferences>(playbackPreferencesKey, [&settings](fdn::ServiceContainer&) {
        return std::make_shared<PlaybackPreferences>(settings.currentUser(), settings.center());
    });
    const auto manager = container.resolve(playerWindowManagerKey);
    ASSERT_TRUE(manager);
    EXPECT_EQ(container.resolve(playerWindowManagerKey), manager);
    fdn::testing::runUntilIdle();
    // Idle playback: nothing on screen yet, and the player starts from the top-right corner.
    EXPECT_EQ(manager->panel(), nullptr);
    EXPECT_EQ(manager->subtitlesPanel(), nullptr);
    EXPECT_EQ(manager->currentCorner(), readaloud::ScreenCorner::topRight);
    container.reset();
    fdn::testing::runUntilIdle();
}

TEST_F(PlaybackRegistrationsTest, TheFirstAudioOfTheSharedServiceEndsTheSharedReadAloudMeasurement)
{
    const std::shared_ptr<AudioService> service = resolveService();
    readaloud::LatencyTrackerCore& core = container.resolve(readaloud::readAloudLatencyTrackerKey)->core();
    QSignalSpy published(&core, &readaloud::LatencyTrackerCore::latencySubject);
    core.start();

    ASSERT_NE(service->latencyTracker(), nullptr);
    service->latencyTracker()->complete();

    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(core.isPending());
}

TEST_F(PlaybackRegistrationsTest, TheLatencyTooltipIsMadeOnceAndShowsNothingWhileTheUsersSwitchIsOff)
{
    settings_testing::ObserverContainer settings;
    container.replace<PlaybackPreferences>(playbackPreferencesKey, [&settings](fdn::ServiceContainer&) {
        return std::make_shared<PlaybackPreferences>(settings.currentUser(), settings.center());
    });
    const auto made = container.resolve(latencyTooltipServiceKey);
    auto* tooltip = dynamic_cast<readaloud::LatencyTooltipService*>(made.get());
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(container.resolve(latencyTooltipServiceKey), made);
    ASSERT_FALSE(container.resolve(playbackPreferencesKey)->showLatencyTooltip());

    readaloud::LatencyTrackerCore& core = container.resolve(readaloud::readAloudLatencyTrackerKey)->core();
    core.start();
    ASSERT_TRUE(core.complete().has_value());

    EXPECT_EQ(tooltip->panel(), nullptr);
    container.reset();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
