#include "Analytics/user_attributes_provider.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AuthenticationModule::FakeCurrentUserInteractor;
using AuthenticationModule::User;
using AuthenticationModule::UserPtr;

UserPtr user(const char* uid, std::optional<QString> email, bool anonymous = false)
{
    return std::make_shared<User>(QString::fromUtf8(uid), std::move(email), std::nullopt, std::nullopt, anonymous,
                                  false, nullptr);
}

// Counts the values of one change stream as they arrive on the main thread.
class ChangeCounter
{
public:
    explicit ChangeCounter(fdn::AsyncStream<UserAttributesChange> stream) : m_stream(std::move(stream))
    {
        auto count = [this](std::stop_token token) -> QCoro::Task<void> {
            while (auto change = co_await m_stream.next(token))
                ++m_count;
            m_ended = true;
        };
        m_task = fdn::spawn(fdn::mainExecutor(), std::move(count));
        fdn::testing::runUntilIdle();
    }
    ~ChangeCounter()
    {
        m_task.cancel();
        fdn::testing::runUntilIdle();
    }

    int count() const { return m_count; }
    bool ended() const { return m_ended; }

private:
    fdn::AsyncStream<UserAttributesChange> m_stream;
    fdn::TaskHandle<void> m_task;
    int m_count = 0;
    bool m_ended = false;
};

TEST(AnonymousUserAttributesProviderTest, NobodyAndAStreamThatEndsAtOnce)
{
    AnonymousUserAttributesProvider provider;
    EXPECT_FALSE(provider.userId());
    EXPECT_FALSE(provider.isLoggedIn());
    EXPECT_FALSE(provider.email());
    ChangeCounter changes(provider.attributesDidChange());
    EXPECT_TRUE(changes.ended());
    EXPECT_EQ(changes.count(), 0);
}

class AuthUserAttributesProviderTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCurrentUserInteractor> interactor = std::make_shared<FakeCurrentUserInteractor>();
    int resolves = 0;
    AuthUserAttributesProvider provider{[this] {
        ++resolves;
        return interactor;
    }};
};

TEST_F(AuthUserAttributesProviderTest, ReadsTheCurrentUserEachTime)
{
    EXPECT_EQ(resolves, 0) << "resolved at the first read, not before";
    EXPECT_FALSE(provider.userId());
    EXPECT_FALSE(provider.isLoggedIn());
    interactor->signIn(user("u1", QStringLiteral("ana@example.com")));
    EXPECT_EQ(provider.userId(), QStringLiteral("u1"));
    EXPECT_TRUE(provider.isLoggedIn());
    EXPECT_EQ(provider.email(), QStringLiteral("ana@example.com"));

    // Anonymous: an id, but not signed in.
    interactor->signIn(user("anon-7", std::nullopt, true));
    EXPECT_EQ(provider.userId(), QStringLiteral("anon-7"));
    EXPECT_FALSE(provider.isLoggedIn());
    EXPECT_FALSE(provider.email());
    EXPECT_EQ(resolves, 1);
}

TEST_F(AuthUserAttributesProviderTest, FiresWhenTheIdOrTheEmailChanges)
{
    ChangeCounter changes(provider.attributesDidChange());
    EXPECT_EQ(changes.count(), 0) << "the present user is not a change";

    interactor->signIn(user("u1", QStringLiteral("ana@example.com")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changes.count(), 1);

    // The same account published again, as a new object.
    interactor->signIn(user("u1", QStringLiteral("ana@example.com")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changes.count(), 1);

    interactor->signIn(user("u1", QStringLiteral("ana@work.example")));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changes.count(), 2) << "the e-mail alone changed";

    interactor->signOut();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changes.count(), 3);
    interactor->signOut();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changes.count(), 3) << "still nobody";
    EXPECT_FALSE(changes.ended());
}

TEST_F(AuthUserAttributesProviderTest, EachStreamComparesFromItsOwnStart)
{
    interactor->signIn(user("u1", QStringLiteral("ana@example.com")));
    ChangeCounter early(provider.attributesDidChange());
    interactor->signIn(user("u2", std::nullopt));
    fdn::testing::runUntilIdle();
    ChangeCounter late(provider.attributesDidChange());
    interactor->signIn(user("u2", std::nullopt));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(early.count(), 1);
    EXPECT_EQ(late.count(), 0);
}

} // namespace
} // namespace vorela
