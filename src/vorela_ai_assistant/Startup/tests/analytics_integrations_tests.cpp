#include "Startup/analytics_integrations.h"

#include "Analytics/analytics_session_service.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using AuthenticationModule::FakeCurrentUserInteractor;
using fdn::testing::runUntilIdle;

namespace {

class RecordingBackend final : public AnalyticsBackend
{
public:
    QString anonymousId() const override { return QStringLiteral("anon"); }
    void track(const QString& name, const AnalyticsProperties&) override { calls.push_back("track " + name); }
    void identify(const QString& userId, const AnalyticsTraits& traits) override
    {
        calls.push_back("identify " + userId);
        lastTraits = traits;
    }
    void setTraits(const AnalyticsTraits& traits) override
    {
        calls.push_back(QStringLiteral("traits"));
        lastTraits = traits;
    }
    void reset() override { calls.push_back(QStringLiteral("reset")); }
    QCoro::Task<void> flush() override { co_return; }

    std::vector<QString> calls;
    AnalyticsTraits lastTraits;
};

AuthenticationModule::UserPtr user(bool anonymous)
{
    return std::make_shared<AuthenticationModule::User>(QStringLiteral("u1"), QStringLiteral("a@example.com"),
                                                        std::nullopt, std::nullopt, anonymous, false, nullptr);
}

class AnalyticsIntegrationTest : public ::testing::Test
{
protected:
    bool called(const QString& call) const
    {
        return std::find(backend->calls.begin(), backend->calls.end(), call) != backend->calls.end();
    }

    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<AnalyticsSessionService> sessions = std::make_shared<AnalyticsSessionService>(
        analytics, std::make_shared<Platform::FakeWorkspaceNotifications>());
    std::shared_ptr<FakeCurrentUserInteractor> users = std::make_shared<FakeCurrentUserInteractor>();
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<AnalyticsIntegration> integration = std::make_shared<AnalyticsIntegration>(
        analytics, sessions, [this] { return users; }, QStringLiteral("vendor-1"), backend);
};

} // namespace

TEST_F(AnalyticsIntegrationTest, EarlyEventsReachTheBackendAtStartAndTheUserIsFollowedFromTheDelayedStart)
{
    analytics->logRawEvent(QStringLiteral("Early Event"), {});
    integration->onInit();
    runUntilIdle();
    ASSERT_FALSE(backend->calls.empty());
    EXPECT_EQ(backend->calls.front().toStdString(), "track Early Event");

    users->signIn(user(false));
    fdn::testing::runTask(integration->onDelayedInit());
    runUntilIdle();
    EXPECT_TRUE(called(QStringLiteral("identify u1")));
    EXPECT_EQ(backend->lastTraits[QStringLiteral("anonymous_user_id")].toStdString(), "u1");
    EXPECT_EQ(backend->lastTraits[QStringLiteral("email")].toStdString(), "a@example.com");
    EXPECT_FALSE(backend->lastTraits.contains(QStringLiteral("name")));
    EXPECT_FALSE(backend->lastTraits[QStringLiteral("preferredLanguage")].isEmpty());

    users->signIn(user(true)); // anonymous: traits only
    runUntilIdle();
    EXPECT_EQ(backend->calls.back().toStdString(), "traits");

    users->signOut();
    runUntilIdle();
    EXPECT_EQ(backend->calls.back().toStdString(), "reset");

    integration->willTerminate();
    runUntilIdle();
    EXPECT_EQ(backend->calls.back().toStdString(), "track App Terminated");
    users->signIn(user(false)); // no longer followed
    runUntilIdle();
    EXPECT_EQ(backend->calls.back().toStdString(), "track App Terminated");
}
