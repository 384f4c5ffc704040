#include "Composition/player_window_registrations.h"
#include "Composition/voice_intent_reconciler_registrations.h"

#include "ReadAloud/tts_voice_intent_reconciler.h"

#include "ReadAloud/Panels/player_window_manager.h"
#include "Settings/playback_preferences.h"
#include "Settings/user_preferences_interactor.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/testing/stub_audio_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults_key.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;
using playback::AudioState;

// Only the state and its stream: what the window manager follows.
class StateOnlyAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(stateValue); }
    AudioState state() const override { return stateValue; }

    void changeState(AudioState next)
    {
        stateValue = next;
        states.send(next);
        runUntilIdle(clock);
    }

    AudioState stateValue = AudioState::idle;
    fdn::Broadcaster<AudioState> states;
    fdn::FakeClock* clock = nullptr;
};

// The test decides who is signed in and when the stream reports a change.
class ScriptedUsers final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *suite; }
    AuthenticationModule::UserPtr currentUser() const override { return user; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override { return users.subscribe(user); }
    QCoro::Task<QString> fetchIdToken() override { co_return QString(); }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override { co_return QString(); }
    QCoro::Task<QString> forceRefreshIdToken() override { co_return QString(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString>, std::stop_token) override { co_return true; }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override {}

    void change(AuthenticationModule::UserPtr next)
    {
        user = std::move(next);
        users.send(user);
        runUntilIdle(clock);
    }
    static AuthenticationModule::UserPtr make(const char* uid, bool anonymous)
    {
        return std::make_shared<AuthenticationModule::User>(QString::fromLatin1(uid), std::nullopt, std::nullopt,
                                                            std::nullopt, anonymous, false, nullptr);
    }

    AuthenticationModule::UserPtr user;
    mutable fdn::Broadcaster<AuthenticationModule::UserPtr> users;
    fdn::FakeClock* clock = nullptr;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.player-window-registrations"));
};

class PlayerWindowRegistrationsTest : public fdn::testing::FakeClockTest
{
protected:
    PlayerWindowRegistrationsTest()
    {
        container.replaceInstance<AppObservability>(appObservabilityKey,
                                                    std::make_shared<DefaultAppObservability>(telemetry));
        container.replaceInstance<playback::AudioServiceProtocol>(playback::audioServiceKey, audio);
        container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, users);
        container.replaceInstance(fdn::standardDefaultsKey, fdn::testing::ownDefaults());
        container.replace<PlaybackPreferences>(playbackPreferencesKey, [this](fdn::ServiceContainer& services) {
            return std::make_shared<PlaybackPreferences>(
                [users = users]() -> std::shared_ptr<CurrentUserObservingService> { return users; },
                services.resolve(fdn::notificationCenterKey));
        });
        audio->clock = &clock;
        users->clock = &clock;
    }
    ~PlayerWindowRegistrationsTest() override
    {
        container.reset();
        runUntilIdle(clock);
    }

    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<StateOnlyAudioService> audio = std::make_shared<StateOnlyAudioService>();
    std::shared_ptr<ScriptedUsers> users = std::make_shared<ScriptedUsers>();
    fdn::ServiceContainer container;
};

// With nothing playing and the hide-after-delay setting on, the manager holds an armed auto-hide:
// a sign-out closes the player for good, which also drops that timer.
TEST_F(PlayerWindowRegistrationsTest, TheUserStreamSignsTheManagerOut)
{
    users->user = ScriptedUsers::make("user-1", false);
    const auto manager = container.resolve(playerWindowManagerKey);
    runUntilIdle(clock);
    ASSERT_TRUE(manager->isAutoHideArmed());

    users->change(ScriptedUsers::make("user-2", false));
    EXPECT_TRUE(manager->isAutoHideArmed()) << "another signed-in user is no sign-out";
    users->change(ScriptedUsers::make("anonymous", true));
    EXPECT_FALSE(manager->isAutoHideArmed()) << "an anonymous user replacing a signed-in one signs out";

    audio->changeState(AudioState::paused);
    ASSERT_TRUE(manager->isAutoHideArmed());
    users->change(nullptr);
    EXPECT_TRUE(manager->isAutoHideArmed()) << "nobody signed in before: nothing to sign out";
    users->change(ScriptedUsers::make("user-3", false));
    audio->changeState(AudioState::idle);
    ASSERT_TRUE(manager->isAutoHideArmed());
    users->change(nullptr);
    EXPECT_FALSE(manager->isAutoHideArmed());
}

TEST_F(PlayerWindowRegistrationsTest, OneReconcilerIsShared)
{
    const auto reconciler = container.resolve(ttsVoiceIntentReconcilerKey);
    ASSERT_TRUE(reconciler);
    EXPECT_EQ(container.resolve(ttsVoiceIntentReconcilerKey), reconciler);
    EXPECT_FALSE(reconciler->tail().has_value());
}

TEST(VoiceForIdentifier, SystemVoicesAndOurOwn)
{
    struct Case
    {
        QString id;
        QString provider;
    };
    const std::vector<Case> cases{
        {QStringLiteral("espeak-ng:no-such-voice"), QStringLiteral("system")},
        {QStringLiteral("b7e1-cloud-voice"), QStringLiteral("vorela")},
    };
    for (const Case& c : cases) {
        const playback::VoiceRef voice = voiceForIdentifier(c.id);
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->id(), c.id);
        EXPECT_EQ(voice->provider(), c.provider);
        EXPECT_EQ(voice->locale().identifier(), QStringLiteral("en_US")) << c.id.toStdString();
    }
}

} // namespace
} // namespace vorela
