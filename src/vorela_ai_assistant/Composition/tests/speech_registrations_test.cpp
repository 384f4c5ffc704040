#include "Composition/speech_registrations.h"

#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/audio_server_token_provider.h"

#include "Settings/current_user_observing_service.h"
#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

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
        QStringLiteral("com.vorela.speech-registrations"));
};

TEST(SpeechRegistrations, TheAudioAPIExchangesTheSignedInUsersTokenAtTheConfiguredService)
{
    Platform::ServiceFakes::SpeechServiceFake fake;
    fdn::Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), fake.baseUrl().toString());
    fdn::ServiceContainer container;
    container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey,
                                                           std::make_shared<SignedInObserver>());

    const auto api = container.resolve(audioAPIKey);
    EXPECT_EQ(api, container.resolve(audioAPIKey));
    ASSERT_TRUE(std::dynamic_pointer_cast<speech::AudioServerTokenProvider>(api->tokenProvider()));
    api->prewarmToken();
    EXPECT_TRUE(fake.waitForRequests(1));
    // Joins the warm-up's exchange, so the test returns only once it has ended.
    const QString token = fdn::testing::runTask(api->tokenProvider()->fetchToken());
    fdn::testing::runUntilIdle();
    EXPECT_EQ(fake.receivedIdTokens(), QStringList{QStringLiteral("registered-id-token")});
    ASSERT_EQ(fake.issuedTokens().size(), 1);
    EXPECT_TRUE(token.endsWith(fake.issuedTokens().constFirst()));
    fdn::Bundle::resetConfigForTesting();
}

TEST(SpeechRegistrationsDeathTest, ABaseURLThatIsNoURLStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fdn::Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("not a url"));
            fdn::ServiceContainer container;
            container.resolve(audioAPIKey);
        },
        "Invalid AUDIO_API_BASE_URL: 'not a url'");
}

} // namespace
} // namespace vorela
