// The speed and language steps' adapters over a current-user observer whose interactor holds
// one user's settings.
#include "Onboarding/Adapters/app_onboarding_language_service.h"
#include "Onboarding/Adapters/app_onboarding_speed_service.h"

#include "Settings/playback_user_settings.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "AuthenticationModule/user.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using OnboardingFlow::OnboardingLanguageSelection;
using settings_testing::FakeCurrentUserObserver;

AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<const AuthenticationModule::User>(uid, uid + QStringLiteral("@example.com"), std::nullopt,
                                                              std::nullopt, false, false, nullptr);
}

// A task's outcome once it has run as far as it can without outside events.
template<typename R>
struct Started
{
    explicit Started(QCoro::Task<R> task)
    {
        [](QCoro::Task<R> running, std::shared_ptr<std::optional<R>> out) -> QCoro::Task<void> {
            *out = co_await std::move(running);
        }(std::move(task), result);
        runUntilIdle();
    }
    std::shared_ptr<std::optional<R>> result = std::make_shared<std::optional<R>>();
};

TEST(AppOnboardingSpeedService, ReadsAndWritesTheSignedInUsersSpeedUnchanged)
{
    auto users = std::make_shared<FakeCurrentUserObserver>();
    int resolutions = 0;
    AppOnboardingSpeedService speed([&] {
        ++resolutions;
        return users;
    });
    EXPECT_FLOAT_EQ(runTask(speed.loadSpeed()), 1.0F) << "the default before any choice";

    std::vector<float> announced;
    const fdn::TaskHandle<void> watch = users->interactor->playback()->speedRate->observe(
        [&](const float& v) { announced.push_back(v); });
    for (const float value : {0.25F, 4.0F, 1.7F}) {
        runTask(speed.saveSpeed(value));
        EXPECT_EQ(users->interactor->playback()->speedRate->value(), value);
        EXPECT_EQ(runTask(speed.loadSpeed()), value);
    }
    runUntilIdle();
    const std::size_t before = announced.size();
    runTask(speed.saveSpeed(1.7F));
    runUntilIdle();
    EXPECT_EQ(announced.size(), before) << "the same value again announces nothing";
    EXPECT_EQ(announced.back(), 1.7F);
    watch.cancel();
    EXPECT_EQ(resolutions, 1);
}

class AppOnboardingLanguageServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { users->followsSignedInUser = true; }

    std::shared_ptr<FakeCurrentUserObserver> users = std::make_shared<FakeCurrentUserObserver>();
    std::shared_ptr<AppOnboardingLanguageService> languages = std::make_shared<AppOnboardingLanguageService>(users);
};

TEST_F(AppOnboardingLanguageServiceTest, KeepsUnsetStoredAndEmptyChoicesApart)
{
    users->publish(user(QStringLiteral("ada")));
    EXPECT_EQ(runTask(languages->loadLanguages()), std::optional(OnboardingLanguageSelection::unset()));

    const QStringList two{QStringLiteral("fr"), QStringLiteral("en")};
    EXPECT_TRUE(runTask(languages->saveLanguages(two)));
    EXPECT_EQ(runTask(languages->loadLanguages()), std::optional(OnboardingLanguageSelection::storedCodes(two)));

    EXPECT_TRUE(runTask(languages->saveLanguages({})));
    EXPECT_EQ(runTask(languages->loadLanguages()), std::optional(OnboardingLanguageSelection::storedCodes({})));
}

TEST_F(AppOnboardingLanguageServiceTest, NeverTouchesAnotherUsersLanguages)
{
    users->publish(user(QStringLiteral("ada")));
    EXPECT_TRUE(runTask(languages->saveLanguages({QStringLiteral("de")})));
    users->publish(user(QStringLiteral("bob")));

    EXPECT_EQ(runTask(languages->loadLanguages()), std::nullopt);
    EXPECT_FALSE(runTask(languages->saveLanguages({QStringLiteral("it")})));
    EXPECT_EQ(users->interactor->dictation()->selectedLanguageCodes->value(),
              std::vector<QString>{QStringLiteral("de")});
    EXPECT_EQ(languages->ownerUserId(), std::optional<QString>(QStringLiteral("ada")));
}

TEST_F(AppOnboardingLanguageServiceTest, AFirstCallWaitsForTheFirstSignIn)
{
    Started<bool> save(languages->saveLanguages({QStringLiteral("es")}));
    EXPECT_FALSE(save.result->has_value()) << "waits while nobody is signed in";
    users->publish(user(QStringLiteral("cy")));
    runUntilIdle();
    EXPECT_EQ(*save.result, std::optional<bool>(true));
    EXPECT_EQ(languages->ownerUserId(), std::optional<QString>(QStringLiteral("cy")));
    EXPECT_EQ(users->interactor->dictation()->selectedLanguageCodes->value(),
              std::vector<QString>{QStringLiteral("es")});
}

TEST_F(AppOnboardingLanguageServiceTest, AWaitEndedByTheAdaptersEndBindsNobody)
{
    Started<std::optional<OnboardingLanguageSelection>> load(languages->loadLanguages());
    Started<bool> save(languages->saveLanguages({QStringLiteral("es")}));
    languages.reset();
    runUntilIdle();
    ASSERT_TRUE(load.result->has_value());
    EXPECT_EQ(**load.result, std::nullopt);
    EXPECT_EQ(*save.result, std::optional<bool>(false));
    users->publish(user(QStringLiteral("cy")));
    runUntilIdle();
    EXPECT_FALSE(users->interactor->dictation()->selectedLanguageCodes->isStored());
}

} // namespace
} // namespace vorela
