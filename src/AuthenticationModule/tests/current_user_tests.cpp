#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include <gtest/gtest.h>

namespace AuthenticationModule {
namespace {

UserPtr makeUser(const QString& uid, std::shared_ptr<UserTokenSource> tokens = std::make_shared<FakeUserTokenSource>())
{
    return std::make_shared<const User>(uid, QStringLiteral("a@example.com"), std::nullopt, std::nullopt, false, true,
                                        std::move(tokens));
}

TEST(CurrentUserTest, SubscribersGetThePresentUserFirstThenChanges)
{
    FakeCurrentUserInteractor interactor(makeUser("u1"));
    std::vector<QString> seen;
    auto subscription = interactor.currentUserSubject().subscribe(
        [&](const UserPtr& user) { seen.push_back(user ? user->uid() : QStringLiteral("none")); });
    interactor.signIn(makeUser("u1"));
    interactor.signOut();
    EXPECT_EQ(seen, (std::vector<QString>{"u1", "u1", "none"}));
    EXPECT_EQ(interactor.currentUser(), nullptr);
    EXPECT_EQ(interactor.signOutCount(), 1);
}

TEST(CurrentUserTest, TokenRequestsGoToTheUsersSource)
{
    auto tokens = std::make_shared<FakeUserTokenSource>();
    const UserPtr user = makeUser("u2", tokens);
    // The fake answers without suspending, so the tasks are already finished.
    QString token;
    QString refreshed;
    [](UserPtr u, QString& t, QString& r) -> QCoro::Task<> {
        t = co_await u->getIdToken();
        r = co_await u->refreshIdToken();
    }(user, token, refreshed);
    EXPECT_EQ(token, QStringLiteral("token"));
    EXPECT_EQ(refreshed, QStringLiteral("refreshed-token"));
    EXPECT_EQ(tokens->refreshCount, 1);
}

} // namespace
} // namespace AuthenticationModule
