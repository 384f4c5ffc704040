#include "Composition/app_ui_adapters.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/secure_input_registrations.h"
#include "Composition/voice_store_registrations.h"
#include "Startup/onboarding_window_shell.h"

#include "Database/Listening/tests/listening_test_support.h"
#include "Playback/testing/stub_audio_service.h"
#include "ReadAloud/browser_permission_service.h"
#include "Settings/playback_preferences.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "VoiceStore/tests/test_catalogue.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/app_ui_container.h"
#include "AuthenticationModule/user.h"

#include "Foundation/fake_clock.h"
#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include "Composition/key_code_transformer_key.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace vorela {
namespace {

using AppUI::AudioPlaybackState;
using fdn::testing::runUntilIdle;
using namespace std::chrono_literals;

TEST(AudioPlayingAdapter, PlaybackStatesReachTheUIWithBufferingShownAsPlayingUntilUnsubscribed)
{
    auto service = std::make_shared<tests::FakeAudioService>();
    AudioPlayingAdapter adapter(service, [] { return QList<speech::SystemVoiceInfo>{}; });
    std::vector<AudioPlaybackState> seen;
    auto subscription = adapter.onPlaybackState([&seen](const AudioPlaybackState& state) { seen.push_back(state); });
    runUntilIdle();
    for (auto state : {playback::AudioState::buffering, playback::AudioState::paused, playback::AudioState::playing,
                       playback::AudioState::idle})
        service->changeState(state);
    EXPECT_EQ(seen,
              (std::vector<AudioPlaybackState>{AudioPlaybackState::idle, AudioPlaybackState::playing,
                                               AudioPlaybackState::paused, AudioPlaybackState::playing,
                                               AudioPlaybackState::idle}));

    subscription.cancel();
    runUntilIdle();
    service->changeState(playback::AudioState::paused);
    EXPECT_EQ(seen.size(), 5u);
}

// Keeps the voice it was last given; everything else answers nothing.
class VoiceRecordingAudio final : public playback::testing::StubAudioService
{
public:
    speech::VoiceRef currentVoice() const override { return voice; }
    void setVoice(speech::VoiceRef next) override { voice = std::move(next); }
    void setVoice(speech::VoiceRef next, playback::SynthesisMode) override { voice = std::move(next); }

    speech::VoiceRef voice;
};

TEST(AudioPlayingAdapter, ASelectedIdIsASystemVoiceInItsLanguageOrOurOwnInAmericanEnglish)
{
    auto service = std::make_shared<VoiceRecordingAudio>();
    int listings = 0;
    AudioPlayingAdapter adapter(service, [&listings] {
        ++listings;
        speech::SystemVoiceInfo french;
        french.identifier = speech::systemVoicePrefix() + QStringLiteral("roa/fr");
        french.languages = {QStringLiteral("fr-fr")};
        return QList<speech::SystemVoiceInfo>{french};
    });
    struct Case
    {
        QString id;
        QString provider;
        QString locale;
    };
    for (const Case& c : {Case{speech::systemVoicePrefix() + QStringLiteral("roa/fr"), speech::systemVoiceProvider(),
                               QStringLiteral("fr_FR")},
                          Case{speech::systemVoicePrefix() + QStringLiteral("gone"), speech::systemVoiceProvider(),
                               QStringLiteral("en_US")},
                          Case{QStringLiteral("ann"), QStringLiteral("vorela"), QStringLiteral("en_US")}}) {
        adapter.setVoice(c.id);
        ASSERT_TRUE(service->voice);
        EXPECT_EQ(service->voice->id(), c.id);
        EXPECT_EQ(service->voice->provider(), c.provider) << c.id.toStdString();
        EXPECT_EQ(service->voice->locale().identifier(), c.locale) << c.id.toStdString();
    }
    EXPECT_EQ(listings, 2) << "only system voice ids look at the installed voices";
}

TEST(AppVoiceConversion, LanguageAndRegionComeFromTheVoicesLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case
    {
        QString locale;
        QString languageCode;
        QString languageName;
        QString subtitle;
    };
    for (const Case& c :
         {Case{QStringLiteral("fr_CA"), QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("Canada")},
          Case{QStringLiteral("de"), QStringLiteral("de"), QStringLiteral("German"), QString()}}) {
        const tests::TestVoice voice(QStringLiteral("v"), QStringLiteral("Vera"), QStringLiteral("vorela"), c.locale);
        const AppUI::AppVoice converted = makeAppVoice(voice, true);
        EXPECT_EQ(converted.id, QStringLiteral("v")) << c.locale.toStdString();
        EXPECT_EQ(converted.name, QStringLiteral("Vera"));
        EXPECT_EQ(converted.languageCode, c.languageCode) << c.locale.toStdString();
        EXPECT_EQ(converted.languageDisplayName, c.languageName) << c.locale.toStdString();
        EXPECT_EQ(converted.subtitle, c.subtitle) << c.locale.toStdString();
        EXPECT_FALSE(converted.previewURL) << "a missing sample gives no preview";
        EXPECT_TRUE(converted.isSystemVoice);
    }
    QLocale::setDefault(QLocale::c());
}

struct VoiceProvidingAdapterTest : ::testing::Test
{
    void TearDown() override
    {
        clock.advance(30s);
        runUntilIdle();
        catalogue->finishInitializing();
        runUntilIdle();
    }

    std::shared_ptr<voices::UniversalVoiceStore> makeStore(const QList<vms::VMSVoice>& main,
                                                           const QList<vms::VMSVoice>& featured)
    {
        catalogue->setVoices(main, vms::VMSScope::defaultScope());
        catalogue->setVoices(featured, vms::VMSScope::recommended());
        catalogue->finishInitializing();
        voices::UniversalVoiceStoreSetup setup;
        setup.makeCatalogueStore = [c = catalogue](std::shared_ptr<VMSNetworking::TokenProviding>) { return c; };
        setup.systemVoices = system;
        setup.freeVoicesBackground = [](std::function<void()> job) { job(); };
        setup.clock = &clock;
        setup.fallbackLocale = [] { return vms::Locale(QStringLiteral("en_US")); };
        auto store = voices::UniversalVoiceStore::create(std::move(setup));
        runUntilIdle();
        return store;
    }

    static QStringList ids(const QList<AppUI::AppVoice>& list)
    {
        QStringList out;
        for (const auto& voice : list)
            out << voice.id + (voice.isSystemVoice ? QStringLiteral("(system)") : QString());
        return out;
    }

    fdn::FakeClock clock;
    std::shared_ptr<voices::testing::FakeCatalogueStore> catalogue =
        std::make_shared<voices::testing::FakeCatalogueStore>();
    std::shared_ptr<voices::testing::FakeSystemVoices> system = std::make_shared<voices::testing::FakeSystemVoices>();
};

TEST_F(VoiceProvidingAdapterTest, ListsTheCatalogueThenTheFreeSystemVoicesAndTheFeaturedOnesApart)
{
    auto store = makeStore(
        {voices::testing::catalogueVoice(QStringLiteral("a")), voices::testing::catalogueVoice(QStringLiteral("b"))},
        {voices::testing::catalogueVoice(QStringLiteral("f"))});
    auto adapter = VoiceProvidingAdapter::create(store);
    EXPECT_EQ(adapter->voices().size(), AppUI::AppVoice::sampleVoices().size()) << "the first reload waits a turn";
    std::vector<QStringList> published;
    auto subscription = adapter->onVoices([&](const QList<AppUI::AppVoice>& list) { published.push_back(ids(list)); });
    runUntilIdle();

    const QStringList expected{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("sys:alex(system)")};
    EXPECT_EQ(ids(adapter->voices()), expected);
    EXPECT_EQ(ids(adapter->featuredVoices()), QStringList{QStringLiteral("f")});
    ASSERT_GE(published.size(), 2u);
    EXPECT_EQ(published.front(), ids(AppUI::AppVoice::sampleVoices()));
    EXPECT_EQ(published.back(), expected);
}

TEST_F(VoiceProvidingAdapterTest, AnEmptyCatalogueKeepsTheSampleVoicesWithoutPublishing)
{
    auto store = makeStore({}, {voices::testing::catalogueVoice(QStringLiteral("f"))});
    auto adapter = VoiceProvidingAdapter::create(store);
    int voiceLists = 0;
    int featuredLists = 0;
    auto voicesSubscription = adapter->onVoices([&](const QList<AppUI::AppVoice>&) { ++voiceLists; });
    auto featuredSubscription = adapter->onFeaturedVoices([&](const QList<AppUI::AppVoice>&) { ++featuredLists; });
    runUntilIdle();
    adapter->reload();
    EXPECT_EQ(ids(adapter->voices()), ids(AppUI::AppVoice::sampleVoices()));
    EXPECT_TRUE(adapter->featuredVoices().isEmpty());
    EXPECT_EQ(voiceLists, 1);
    EXPECT_EQ(featuredLists, 1);
}

struct PreferencesTest : ::testing::Test
{
    PreferencesTest()
    {
        services.container.replaceInstance(
            playbackPreferencesKey, std::make_shared<PlaybackPreferences>(services.currentUser(), services.center()));
        runUntilIdle();
    }
    ~PreferencesTest() override
    {
        services.container.reset();
        runUntilIdle();
    }
    settings_testing::ObserverContainer services;
};

TEST_F(PreferencesTest, ShortcutTextsStartAtTheDefaultsAndFollowTheUsersSettings)
{
    auto adapter = UIPreferencingAdapter::create(services.container);
    ShortcutsKit::KeyCodeTransformer& keyLabels = *services.container.resolve(ShortcutsKit::keyCodeTransformerKey);
    const QString defaultPlay = PlaybackUserSettings::defaultPlayShortcut().keyCombo->displayString(keyLabels);
    EXPECT_EQ(adapter->playShortcutText(), defaultPlay);
    EXPECT_EQ(adapter->screenshotShortcutText(),
              PlaybackUserSettings::defaultScreenshotShortcut().keyCombo->displayString(keyLabels));

    auto changed = PlaybackUserSettings::defaultPlayShortcut();
    changed.keyCombo = ShortcutsKit::KeyCombo::fromSpecs(
        0, {ShortcutsKit::ModifierSpec(ShortcutsKit::Modifier::command, ShortcutsKit::KeySide::right)}, std::nullopt,
        false);
    ASSERT_NE(changed.keyCombo->displayString(keyLabels), defaultPlay);
    fdn::testing::runTask(services.observer->interactor->playback()->playShortcut->set(changed));
    runUntilIdle();
    EXPECT_EQ(adapter->playShortcutText(), changed.keyCombo->displayString(keyLabels));
}

TEST_F(PreferencesTest, ASpeedChangeIsAnnouncedOnceAndAnEqualOneNotAtAll)
{
    auto adapter = UIPreferencingAdapter::create(services.container);
    int announced = 0;
    auto token = services.container.resolve(fdn::notificationCenterKey)
                     ->addObserver(PlaybackPreferences::didChangeNotification, nullptr,
                                   [&announced](const fdn::Notification&) { ++announced; });
    const float speed = adapter->speedRate() + 0.5f;
    adapter->setSpeedRate(speed);
    adapter->setSpeedRate(speed);
    runUntilIdle();
    EXPECT_EQ(announced, 1);
    EXPECT_FLOAT_EQ(adapter->speedRate(), speed);
    EXPECT_FLOAT_EQ(services.observer->interactor->playback()->speedRate->value(), speed);

    adapter->modifyVoiceId([](QString& id) { id = QStringLiteral("voice-2"); });
    EXPECT_EQ(services.observer->interactor->playback()->voiceId->value(), QStringLiteral("voice-2"));
}

TEST_F(PreferencesTest, SecureInputHintQualifiesTheModifiersOfTheUsersPlaybackShortcuts)
{
    const screenshot::QualifyingModifier rightCommand{0x100, 0x10, 0x18};
    auto before = fdn::testing::runTask(playbackQualifyingModifiers(services.container));
    EXPECT_FALSE(before.contains(rightCommand));

    auto changed = PlaybackUserSettings::defaultScreenshotShortcut();
    changed.keyCombo = ShortcutsKit::KeyCombo::fromSpecs(
        3, {ShortcutsKit::ModifierSpec(ShortcutsKit::Modifier::command, ShortcutsKit::KeySide::right)}, std::nullopt,
        false);
    fdn::testing::runTask(services.observer->interactor->playback()->screenshotShortcut->set(changed));
    auto after = fdn::testing::runTask(playbackQualifyingModifiers(services.container));
    EXPECT_TRUE(after.contains(rightCommand));
}

// The signed-in user as a test scripts it.
class ScriptedUsers final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *defaults; }
    AuthenticationModule::UserPtr currentUser() const override { return user; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return nullptr; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        continuation.yield(user);
        streams.push_back(continuation);
        return std::move(stream);
    }
    QCoro::Task<QString> fetchIdToken() override { co_return QString(); }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override { co_return QString(); }
    QCoro::Task<QString> forceRefreshIdToken() override { co_return QString(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString>, std::stop_token) override { co_return false; }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override { ++signOuts; }

    void publish(AuthenticationModule::UserPtr next)
    {
        user = std::move(next);
        for (const auto& stream : streams)
            stream.yield(user);
        runUntilIdle();
    }

    AuthenticationModule::UserPtr user;
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    mutable std::vector<fdn::StreamContinuation<AuthenticationModule::UserPtr>> streams;
    int signOuts = 0;
};

AuthenticationModule::UserPtr makeUser(bool anonymous)
{
    return std::make_shared<const AuthenticationModule::User>(
        QStringLiteral("uid-1"), QStringLiteral("ann@example.com"), QStringLiteral("Ann"),
        QUrl(QStringLiteral("https://example.com/ann.png")), anonymous, false, nullptr);
}

TEST(UserAccountAdapter, AccountUpdatesFollowTheUserWithoutEndingAndStopWithTheirConsumer)
{
    auto users = std::make_shared<ScriptedUsers>();
    UserAccountAdapter adapter(users, [users] { return users->user; });
    std::vector<std::optional<AppUI::UserAccountSnapshot>> seen;
    auto consume = [&seen](fdn::AsyncStream<std::optional<AppUI::UserAccountSnapshot>> updates,
                           std::stop_token token) -> QCoro::Task<void> {
        while (auto snapshot = co_await updates.next(token))
            seen.push_back(*snapshot);
    };
    auto consumer = fdn::spawn([&consume, updates = adapter.accountUpdates()](std::stop_token token) mutable {
        return consume(std::move(updates), token);
    });
    runUntilIdle();
    users->publish(makeUser(true));
    users->publish(makeUser(false));
    users->publish(nullptr);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0]);
    ASSERT_TRUE(seen[1]);
    EXPECT_FALSE(seen[1]->isAuthenticated);
    ASSERT_TRUE(seen[2]);
    EXPECT_TRUE(seen[2]->isAuthenticated);
    EXPECT_EQ(seen[2]->email, QStringLiteral("ann@example.com"));
    EXPECT_EQ(seen[2]->displayName, QStringLiteral("Ann"));
    EXPECT_FALSE(seen[3]);
    EXPECT_FALSE(consumer.isFinished()) << "no user is a value, not the end";

    consumer.cancel();
    runUntilIdle();
    EXPECT_TRUE(users->streams.front().isTerminated()) << "the feeding task ends with its consumer";
}

TEST(UserAccountAdapter, AnAnonymousUserIsNotAuthenticatedAndSignOutGoesToTheService)
{
    auto users = std::make_shared<ScriptedUsers>();
    UserAccountAdapter adapter(users, [users] { return users->user; });
    EXPECT_FALSE(adapter.isAuthenticated());
    EXPECT_FALSE(adapter.email());
    users->user = makeUser(true);
    EXPECT_FALSE(adapter.isAuthenticated());
    users->user = makeUser(false);
    EXPECT_TRUE(adapter.isAuthenticated());
    EXPECT_EQ(adapter.photoURL(), QUrl(QStringLiteral("https://example.com/ann.png")));
    adapter.signOut();
    EXPECT_EQ(users->signOuts, 1);
}

TEST(UIContainerBootstrap, EveryResolutionMakesANewAdapterOverTheOneSharedService)
{
    fdn::ServiceContainer services;
    int storesMade = 0;
    services.replace(voiceStoreKey, fdn::Recipe<voices::UniversalVoiceStore>([&storesMade](fdn::ServiceContainer&) {
                         ++storesMade;
                         voices::UniversalVoiceStoreSetup setup;
                         setup.makeCatalogueStore = [](std::shared_ptr<VMSNetworking::TokenProviding>) {
                             auto catalogue = std::make_shared<voices::testing::FakeCatalogueStore>();
                             catalogue->finishInitializing();
                             return catalogue;
                         };
                         setup.systemVoices = std::make_shared<voices::testing::FakeSystemVoices>();
                         setup.freeVoicesBackground = [](std::function<void()> job) { job(); };
                         return voices::UniversalVoiceStore::create(std::move(setup));
                     }));
    auto audio = std::make_shared<tests::FakeAudioService>();
    services.replaceInstance<playback::AudioServiceProtocol>(playback::audioServiceKey, audio);
    AppUI::UIContainer ui;

    UIContainerBootstrap::registerAdapters(services, ui);
    EXPECT_EQ(storesMade, 1) << "the voice store exists from the bootstrap on";
    const auto first = ui.resolve(AppUI::UIContainer::voiceProvider);
    const auto second = ui.resolve(AppUI::UIContainer::voiceProvider);
    EXPECT_NE(first, second);
    EXPECT_EQ(storesMade, 1);
    EXPECT_NE(ui.resolve(AppUI::UIContainer::audioService), ui.resolve(AppUI::UIContainer::audioService));
    for (const char* key : {"audioService", "accessibilityMonitor", "browserPermissionService", "microphoneRecorder",
                            "dictationOrchestrator", "preferences", "userAccount", "playbackCommander",
                            "screenshotPermission", "voiceProvider"})
        EXPECT_TRUE(ui.isRegistered(QString::fromLatin1(key))) << key;
    runUntilIdle();
}

TEST(BrowserPermissionsAdapter, TheSharedServiceShowsEveryBrowserNotInstalledAndNeverEnablesOne)
{
    fdn::ServiceContainer services;
    const auto service = services.resolve(browserPermissionServiceKey);
    ASSERT_TRUE(service);
    EXPECT_EQ(services.resolve(browserPermissionServiceKey), service);
    BrowserPermissionsAdapter adapter(service);

    fdn::testing::runTask(adapter.refreshState());
    for (const AppUI::SupportedBrowser browser :
         {AppUI::SupportedBrowser::chrome, AppUI::SupportedBrowser::edge, AppUI::SupportedBrowser::safari})
        EXPECT_FALSE(fdn::testing::runTask(adapter.enablePermission(browser))) << static_cast<int>(browser);
    EXPECT_EQ(adapter.chromeState(), AppUI::BrowserPermissionState::notInstalled);
    EXPECT_EQ(adapter.edgeState(), AppUI::BrowserPermissionState::notInstalled);
    EXPECT_EQ(adapter.safariState(), AppUI::BrowserPermissionState::notInstalled);
}

TEST(RecordLastOnboardedUser, StoresTheEmailOrTheUidWithoutOne)
{
    auto defaults = fdn::UserDefaults::suite(QStringLiteral("com.vorela.ai-assistant.tests.last-onboarded"));
    const QString key = QStringLiteral("lastOnboardedUserIdentifier");
    struct Case
    {
        std::optional<QString> email;
        QString stored;
    };
    for (const Case& c : {Case{std::nullopt, QStringLiteral("uid-1")}, Case{QString(), QStringLiteral("uid-1")},
                          Case{QStringLiteral("ann@example.com"), QStringLiteral("ann@example.com")}}) {
        recordLastOnboardedUser(c.email, QStringLiteral("uid-1"), *defaults);
        EXPECT_EQ(defaults->string(key), c.stored);
    }
    defaults->remove(key);
}

} // namespace
} // namespace vorela
