#include "Playback/tts_fallback_banner_observer.h"
#include "Playback/testing/playback_fakes.h"
#include "Playback/testing/stub_audio_service.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;

// The public face of the playback service, driven by hand.
class DrivenAudioService final : public StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(stateValue); }
    fdn::AsyncStream<TTSRoutingState> routingStatePublisher() override { return routings.subscribe(routing); }
    fdn::AsyncStream<TTSRoutingReason> fallbackRecoveryPublisher() override { return recoveries.subscribe(); }
    fdn::AsyncStream<std::monostate> fallbackUserResetPublisher() override { return resets.subscribe(); }
    fdn::AsyncStream<std::exception_ptr> playbackFailedPublisher() override { return failures.subscribe(); }
    AudioState state() const override { return stateValue; }
    VoiceRef currentVoice() const override { return voice; }
    TTSRoutingState routingState() const override { return routing; }
    bool isNetworkConnected() const override { return connected; }
    std::optional<QString> currentFullText() const override { return text; }
    void play(const QString& played, std::optional<TTSPlaybackTelemetryContext>) override { plays.append(played); }

    void setState(AudioState next)
    {
        stateValue = next;
        states.send(next);
        runUntilIdle();
    }
    void route(TTSRoutingReason reason)
    {
        routing = TTSRoutingState(routing.persistedEngine(), routing.activeMode(), reason, routing.substitutedVoiceId(),
                                  routing.substitutedVoiceName());
        routings.send(routing);
        runUntilIdle();
    }

    AudioState stateValue = AudioState::idle;
    TTSRoutingState routing{TTSEngine::vorelaCloud, SynthesisMode::networkRequest};
    bool connected = true;
    VoiceRef voice;
    std::optional<QString> text;
    QStringList plays;
    fdn::Broadcaster<AudioState> states;
    fdn::Broadcaster<TTSRoutingState> routings;
    fdn::Broadcaster<TTSRoutingReason> recoveries;
    fdn::Broadcaster<std::monostate> resets;
    fdn::Broadcaster<std::exception_ptr> failures;
};

class RecordingBanners final : public BannerServiceType
{
public:
    void show(BannerContent content, std::optional<QString> id, BannerPlacement placement) override
    {
        EXPECT_EQ(id, std::nullopt);
        EXPECT_EQ(placement, BannerPlacement::topRightOfCursorScreen);
        shown.push_back(std::move(content));
    }
    bool showIfIdle(BannerContent, std::optional<QString>, BannerPlacement,
                    std::function<void(BannerDismissReason)>) override
    {
        ADD_FAILURE() << "the fallback banners always queue";
        return false;
    }
    QStringList titles() const
    {
        QStringList list;
        for (const auto& content : shown)
            list.append(content.title);
        return list;
    }
    std::vector<BannerContent> shown;
};

class BannerObserverTest : public fdn::testing::FakeClockTest
{
public:
    BannerObserverTest()
    {
        observer->startObserving();
        runUntilIdle(clock);
    }

    std::shared_ptr<DrivenAudioService> audio = std::make_shared<DrivenAudioService>();
    std::shared_ptr<RecordingBanners> banners = std::make_shared<RecordingBanners>();
    std::shared_ptr<TTSFallbackBannerObserver> observer = std::make_shared<TTSFallbackBannerObserver>(banners, audio);
};

TEST_F(BannerObserverTest, OneOutageShowsOneBannerHoweverOftenItsRoutingArrives)
{
    audio->setState(AudioState::playing);
    audio->route(TTSRoutingReason::offlineAutoFallback);
    audio->route(TTSRoutingReason::offlineAutoFallback);
    audio->setState(AudioState::buffering);
    ASSERT_EQ(banners->titles(), QStringList{QStringLiteral("You're offline")});
    const BannerContent& content = banners->shown[0];
    EXPECT_EQ(content.body, QStringLiteral("Playing with Vorela On Device until your connection comes back."));
    ASSERT_TRUE(content.badge.has_value());
    EXPECT_EQ(content.badge->text, QStringLiteral("TTS"));
    EXPECT_EQ(content.badge->icon, QStringLiteral("speaker.wave.2"));
    EXPECT_EQ(content.autoDismissAfter, 6.0);
}

TEST_F(BannerObserverTest, FallbackWhileIdleIsAnnouncedWhenPlaybackStarts)
{
    audio->route(TTSRoutingReason::localUnavailableCascade);
    EXPECT_TRUE(banners->shown.empty());
    audio->setState(AudioState::buffering);
    ASSERT_EQ(banners->titles(), QStringList{QStringLiteral("Vorela On Device isn't available")});
    EXPECT_EQ(banners->shown[0].body,
              QStringLiteral("Playing with your computer's system voice so audio keeps going."));
}

TEST_F(BannerObserverTest, RecoveryAfterAnAnnouncedFallbackShowsTheBackBannerOnce)
{
    audio->setState(AudioState::playing);
    audio->route(TTSRoutingReason::offlineAutoFallback);
    audio->route(TTSRoutingReason::userSelection); // still playing: nothing changes
    EXPECT_EQ(observer->lastBanneredReason(), TTSRoutingReason::offlineAutoFallback);
    audio->recoveries.send(TTSRoutingReason::offlineAutoFallback);
    runUntilIdle(clock);
    EXPECT_EQ(banners->titles().last(), QStringLiteral("You're back online"));
    EXPECT_EQ(banners->shown.back().autoDismissAfter, 4.0);
    EXPECT_EQ(observer->lastBanneredReason(), TTSRoutingReason::userSelection);
    audio->recoveries.send(TTSRoutingReason::offlineAutoFallback);
    runUntilIdle(clock);
    EXPECT_EQ(banners->shown.size(), 2u);
}

TEST_F(BannerObserverTest, RecoveryWithASystemVoiceShowsNothingButResetsTheGate)
{
    audio->setState(AudioState::playing);
    audio->route(TTSRoutingReason::cloudFailureAutoFallback);
    audio->voice = std::make_shared<const PlaybackTestVoice>(QStringLiteral("s"), QStringLiteral("SYSTEM"));
    audio->recoveries.send(TTSRoutingReason::cloudFailureAutoFallback);
    runUntilIdle(clock);
    EXPECT_EQ(banners->shown.size(), 1u);
    EXPECT_EQ(observer->lastBanneredReason(), TTSRoutingReason::userSelection);
}

TEST_F(BannerObserverTest, StillOfflineTheGateHoldsAcrossIdleAndUserResets)
{
    audio->setState(AudioState::playing);
    audio->route(TTSRoutingReason::offlineAutoFallback);
    audio->connected = false;
    audio->setState(AudioState::idle);
    audio->route(TTSRoutingReason::userSelection);
    audio->resets.send(std::monostate{});
    runUntilIdle(clock);
    audio->setState(AudioState::playing);
    audio->route(TTSRoutingReason::offlineAutoFallback);
    EXPECT_EQ(banners->shown.size(), 1u);
    audio->connected = true;
    audio->resets.send(std::monostate{});
    runUntilIdle(clock);
    EXPECT_EQ(observer->lastBanneredReason(), TTSRoutingReason::userSelection);
}

TEST_F(BannerObserverTest, EveryPlaybackFailureAsksForTheTerminalBanner)
{
    audio->failures.send(nullptr);
    audio->failures.send(std::make_exception_ptr(std::runtime_error("no sound device")));
    runUntilIdle(clock);
    EXPECT_EQ(banners->titles(),
              (QStringList{QStringLiteral("Couldn't play audio"), QStringLiteral("Couldn't play audio")}));
    EXPECT_EQ(banners->shown[0].badge->icon, QStringLiteral("speaker.slash"));
}

// The cloud voice's credentials could not be read.
struct SignInUnreadable : std::runtime_error
{
    SignInUnreadable() : std::runtime_error("the sign-in could not be read") {}
};

// A reading fails while the keyring the sign-in is kept in is locked (the cloud voice has no
// token): the banner says so with a way to unlock it, not that the connection failed, and the
// reading plays once the keyring is unlocked; not when the wait is over or another reading came.
class KeyringBannerTest : public fdn::testing::FakeClockTest
{
protected:
    KeyringBannerTest()
    {
        observer->startObserving();
        runUntilIdle(clock);
        audio->text = QStringLiteral("The selected sentence.");
    }
    void fail(std::exception_ptr error = signInUnreadable())
    {
        audio->failures.send(std::move(error));
        runUntilIdle(clock);
    }
    static std::exception_ptr signInUnreadable() { return std::make_exception_ptr(SignInUnreadable()); }
    void setLocked(bool value)
    {
        locked = value;
        lockChanges.send(value);
        runUntilIdle(clock);
    }

    bool locked = true;
    int unlockRequests = 0;
    fdn::Broadcaster<bool> lockChanges;
    std::shared_ptr<DrivenAudioService> audio = std::make_shared<DrivenAudioService>();
    std::shared_ptr<RecordingBanners> banners = std::make_shared<RecordingBanners>();
    std::shared_ptr<TTSFallbackBannerObserver> observer = std::make_shared<TTSFallbackBannerObserver>(
        banners, audio,
        TTSFallbackBannerObserver::Keyring{[this] { return locked; },
                                           [this] { ++unlockRequests; },
                                           [this] { return lockChanges.subscribe(); },
                                           [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const SignInUnreadable&) {
            return true;
        } catch (...) {
        }
        return false;
                                           },
                                           {}},
        clock);
};

TEST_F(KeyringBannerTest, AReadingFailedOnALockedKeyringSaysSoAndPlaysOnceItIsUnlocked)
{
    fail();
    ASSERT_EQ(banners->titles(), QStringList{QStringLiteral("Your keyring is locked")});
    const BannerContent& content = banners->shown[0];
    ASSERT_TRUE(content.primaryAction.has_value());
    EXPECT_EQ(content.primaryAction->label, QStringLiteral("Unlock Keyring"));
    content.primaryAction->handler();
    EXPECT_EQ(unlockRequests, 1);
    EXPECT_TRUE(audio->plays.isEmpty());
    clock.advance(std::chrono::seconds(30));
    setLocked(false);
    EXPECT_EQ(audio->plays, QStringList{QStringLiteral("The selected sentence.")});
    // Once only.
    setLocked(true);
    setLocked(false);
    EXPECT_EQ(audio->plays.size(), 1);
}

TEST_F(KeyringBannerTest, NothingPlaysBehindTheUsersBackOnceTheWaitIsOverOrAnotherReadingCame)
{
    enum class Meanwhile { waitOver, anotherReading };
    for (const Meanwhile meanwhile : {Meanwhile::waitOver, Meanwhile::anotherReading}) {
        SCOPED_TRACE(meanwhile == Meanwhile::waitOver ? "the wait is over" : "another reading started");
        setLocked(true);
        fail();
        if (meanwhile == Meanwhile::waitOver) {
            clock.advance(TTSFallbackBannerObserver::keyringWait * 2);
        } else {
            audio->setState(AudioState::buffering);
            audio->setState(AudioState::idle);
        }
        setLocked(false);
        EXPECT_TRUE(audio->plays.isEmpty());
    }
}

// Only a failure the locked keyring caused is told as the keyring's and waits for it: another
// one is told as it is, locked keyring or not, and nothing plays once it is unlocked.
TEST_F(KeyringBannerTest, OnlyAFailureTheLockedKeyringCausedIsToldAsTheKeyrings)
{
    struct FailureCase
    {
        const char* name;
        bool locked;
        std::exception_ptr error;
        bool keyrings;
    };
    const FailureCase cases[] = {
        {"the sign-in could not be read, keyring locked", true, signInUnreadable(), true},
        {"the sound device failed, keyring locked", true,
         std::make_exception_ptr(std::runtime_error("no sound device")), false},
        {"no voice came in time, keyring locked", true, nullptr, false},
        {"the sign-in could not be read, keyring readable", false, signInUnreadable(), false},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        banners->shown.clear();
        audio->plays.clear();
        setLocked(failure.locked);
        fail(failure.error);
        ASSERT_EQ(banners->titles().join(u'|').toStdString(),
                  failure.keyrings ? "Your keyring is locked" : "Couldn't play audio");
        EXPECT_EQ(banners->shown[0].primaryAction.has_value(), failure.keyrings);
        setLocked(false);
        EXPECT_EQ(audio->plays.size(), failure.keyrings ? 1 : 0);
    }
}

} // namespace
} // namespace vorela::playback::testing
