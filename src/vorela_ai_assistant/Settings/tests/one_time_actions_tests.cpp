#include "Settings/launch_at_login_service.h"
#include "Settings/one_time_actions.h"

#include "Platform/LoginItem/fake_login_item_service.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/own_defaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vorela;

namespace {

class OneTimeActionsTest : public ::testing::Test
{
protected:
    fdn::UserDefaults& defaults() const { return *store; }
    std::shared_ptr<fdn::UserDefaults> store = fdn::testing::ownDefaults();
    fdn::NotificationCenter center;
};

TEST_F(OneTimeActionsTest, AbsentFlagReadsFalse)
{
    EXPECT_FALSE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, defaults()));
    EXPECT_EQ(UserDefaultsReference<bool>::optionalBool(defaults(), QStringLiteral("didFinishWithOnboarding")),
              std::nullopt);
    EXPECT_EQ(OneTimeActions::reference(OneTimeAction::didSeeGrammarPolishAnnouncement).key(),
              QStringLiteral("didSeeGrammarPolishAnnouncement"));
}

TEST_F(OneTimeActionsTest, EverySetPostsTheFlagsNotification)
{
    int posts = 0;
    auto token = center.addObserver(QStringLiteral("OneTimeActions.Notification.didFinishWithOnboardingChanged"),
                                    nullptr, [&](const fdn::Notification& n) {
                                        EXPECT_EQ(n.object, nullptr);
                                        EXPECT_TRUE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding,
                                                                           defaults())); // stored before the post
                                        ++posts;
                                    });
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, defaults(), center);
    OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, defaults(), center);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(defaults().persistedObject(QStringLiteral("didFinishWithOnboarding")), QJsonValue(true));
}

TEST_F(OneTimeActionsTest, ResetOfAnAbsentFlagStoresFalseAndPosts)
{
    int posts = 0;
    auto token = center.addObserver(OneTimeActions::changedNotification(OneTimeAction::didSeeGrammarPolishAnnouncement),
                                    nullptr, [&](const fdn::Notification&) { ++posts; });
    OneTimeActions::reset(OneTimeAction::didSeeGrammarPolishAnnouncement, defaults(), center);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(defaults().persistedObject(QStringLiteral("didSeeGrammarPolishAnnouncement")), QJsonValue(false));
}

TEST_F(OneTimeActionsTest, ForeignEntriesUseTheStoresOwnReadings)
{
    const QString key = QStringLiteral("didSeeGrammarPolishAnnouncement");
    defaults().set(key, QStringLiteral("1"));
    EXPECT_EQ(UserDefaultsReference<bool>::optionalBool(defaults(), key), true);
    defaults().set(key, 2);
    EXPECT_EQ(UserDefaultsReference<bool>::optionalBool(defaults(), key), true);
    defaults().set(key, QStringLiteral("7"));
    EXPECT_EQ(UserDefaultsReference<qint64>::optionalInt(defaults(), key), 7);
    defaults().set(key, QStringLiteral("many"));
    EXPECT_EQ(UserDefaultsReference<qint64>::optionalInt(defaults(), key), 0);
    EXPECT_EQ(UserDefaultsReference<qint64>::optionalInt(defaults(), QStringLiteral("absent.key")), std::nullopt);
}

TEST_F(OneTimeActionsTest, ReferenceReadsWritesAndModifies)
{
    const UserDefaultsReference<qint64> counter(QStringLiteral("count"), QStringLiteral("test."), 5);
    EXPECT_EQ(counter.key(), QStringLiteral("test.count"));
    EXPECT_EQ(counter.value(defaults()), 5);
    counter.modify([](qint64& v) { v += 1; }, defaults());
    EXPECT_EQ(counter.value(defaults()), 6);

    const UserDefaultsReference<QString> text(QStringLiteral("text"), QStringLiteral("test."), QStringLiteral("none"));
    defaults().set(text.key(), QJsonValue(QJsonArray{1}));
    EXPECT_EQ(text.value(defaults()), QStringLiteral("none"));
    defaults().set(text.key(), 12);
    EXPECT_EQ(text.value(defaults()), QStringLiteral("12"));
}

TEST(OnceGuardTest, ExactlyOneOfTwoRacingClaimsWins)
{
    for (int round = 0; round < 50; ++round) {
        OnceGuard guard;
        std::atomic<int> wins{0};
        std::thread a([&] { wins += guard.claim() ? 1 : 0; });
        std::thread b([&] { wins += guard.claim() ? 1 : 0; });
        a.join();
        b.join();
        EXPECT_EQ(wins.load(), 1);
        EXPECT_FALSE(guard.claim());
    }
}

TEST(OnboardingDemoContextTest, PropertiesHoldOnlyWhatIsSet)
{
    EXPECT_EQ(OnboardingDemoContext{}.analyticsProperties(),
              (std::map<QString, QString>{{QStringLiteral("is_onboarding"), QStringLiteral("true")}}));
    const OnboardingDemoContext both{QStringLiteral("full"), QStringLiteral("org.gnome.TextEditor")};
    EXPECT_EQ(both.analyticsProperties(),
              (std::map<QString, QString>{{QStringLiteral("is_onboarding"), QStringLiteral("true")},
                                          {QStringLiteral("onboarding_path"), QStringLiteral("full")},
                                          {QStringLiteral("demo_app"), QStringLiteral("org.gnome.TextEditor")}}));
}

TEST(LaunchAtLoginServiceTest, RefusalIsWrittenToStandardOutputOnly)
{
    auto loginItem = std::make_shared<Platform::FakeLoginItemService>();
    LaunchAtLoginService service(loginItem);
    service.setEnabled(true);
    EXPECT_EQ(loginItem->status(), Platform::LoginItemStatus::enabled);

    loginItem->failure = QStringLiteral("Operation not permitted");
    ::testing::internal::CaptureStdout();
    service.setEnabled(false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[LaunchAtLogin] Failed to unregister: Operation not permitted\n");
    ::testing::internal::CaptureStdout();
    service.setEnabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[LaunchAtLogin] Failed to register: Operation not permitted\n");
    EXPECT_EQ(loginItem->registerCalls, 2);
}

TEST(LaunchAtLoginServiceTest, ApprovalPendingDoesNotCountAsOn)
{
    auto loginItem = std::make_shared<Platform::FakeLoginItemService>();
    loginItem->statusAfterRegister = Platform::LoginItemStatus::requiresApproval;
    LaunchAtLoginService(loginItem).setEnabled(true);
    EXPECT_NE(loginItem->status(), Platform::LoginItemStatus::enabled);
}

} // namespace
