#include "Startup/accessibility_attention_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Platform/Workspace/fake_workspace_notifications.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;
using namespace std::chrono_literals;

class RecordingRequester final : public DockAttentionRequesting
{
public:
    int requestAttention() override
    {
        ++requests;
        return ++lastId;
    }
    void cancelAttentionRequest(int id) override { cancelled.push_back(id); }

    int requests = 0;
    int lastId = 0;
    std::vector<int> cancelled;
};

class ScriptedTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(granted);
        continuations.push_back(continuation);
        return std::move(stream);
    }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    void set(bool value)
    {
        granted = value;
        for (const auto& c : continuations)
            c.yield(value);
        runUntilIdle();
    }

    bool granted = false;
    std::vector<fdn::StreamContinuation<bool>> continuations;
};

TEST(DockAttentionNudge, OneRequestWhileEveryConditionHoldsAndItsCancellationOtherwise)
{
    struct Case
    {
        bool granted, active, assistant, onboarded, signedIn;
        bool wanted;
    };
    for (const Case& c :
         {Case{false, false, false, true, true, true}, Case{true, false, false, true, true, false},
          Case{false, true, false, true, true, false}, Case{false, false, true, true, true, false},
          Case{false, false, false, false, true, false}, Case{false, false, false, true, false, false}}) {
        auto requester = std::make_shared<RecordingRequester>();
        DockAttentionNudge nudge(requester);
        nudge.update(false, false, false, true, true);
        nudge.update(c.granted, c.active, c.assistant, c.onboarded, c.signedIn);
        nudge.update(c.granted, c.active, c.assistant, c.onboarded, c.signedIn);
        EXPECT_EQ(requester->requests, 1);
        EXPECT_EQ(nudge.activeRequestID().has_value(), c.wanted);
        EXPECT_EQ(requester->cancelled, c.wanted ? std::vector<int>{} : std::vector<int>{1});
    }
}

struct AccessibilityAttentionTest : ::testing::Test
{
    AccessibilityAttentionTest()
    {
        AccessibilityAttentionEnvironment environment;
        environment.accessibilityMonitor = trust;
        environment.currentUserStream = [this] {
            auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
            continuation.yield(user);
            users.push_back(continuation);
            return std::move(stream);
        };
        environment.signedInUser = [this] { return user; };
        environment.workspace = workspace;
        environment.center = &center;
        environment.isApplicationActive = [this] { return active; };
        environment.isPermissionAssistantActive = [this] { return assistantActive; };
        environment.isOnboarded = [this] { return onboarded; };
        environment.makeRequester = [this] { return requester; };
        environment.clock = &clock;
        integration = std::make_shared<AccessibilityAttentionIntegration>(std::move(environment));
    }
    ~AccessibilityAttentionTest() override
    {
        integration->willTerminate();
        integration.reset();
        runUntilIdle();
    }

    void start()
    {
        fdn::testing::runTask(integration->onDelayedInit());
        runUntilIdle();
    }
    void post(Platform::WorkspaceNotification notice)
    {
        workspace->post(notice);
        runUntilIdle();
    }

    static AuthenticationModule::UserPtr makeUser(bool anonymous)
    {
        return std::make_shared<const AuthenticationModule::User>(QStringLiteral("uid"), std::nullopt, std::nullopt,
                                                                  std::nullopt, anonymous, false, nullptr);
    }

    std::shared_ptr<ScriptedTrust> trust = std::make_shared<ScriptedTrust>();
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
    std::shared_ptr<Platform::FakeWorkspaceNotifications> workspace =
        std::make_shared<Platform::FakeWorkspaceNotifications>();
    fdn::NotificationCenter center;
    fdn::FakeClock clock;
    AuthenticationModule::UserPtr user = makeUser(false);
    std::vector<fdn::StreamContinuation<AuthenticationModule::UserPtr>> users;
    bool active = false;
    bool assistantActive = false;
    bool onboarded = true;
    std::shared_ptr<AccessibilityAttentionIntegration> integration;
};

TEST_F(AccessibilityAttentionTest, InTheBackgroundWithoutTrustOneRequestThatEvaluationsDoNotRepeat)
{
    start();
    EXPECT_EQ(requester->requests, 1);
    clock.advance(AccessibilityAttentionIntegration::evaluationInterval);
    runUntilIdle();
    clock.advance(AccessibilityAttentionIntegration::evaluationInterval);
    runUntilIdle();
    post(Platform::WorkspaceNotification::applicationDidResignActive);
    EXPECT_EQ(requester->requests, 1);
    EXPECT_TRUE(requester->cancelled.empty());
}

TEST_F(AccessibilityAttentionTest, ActivationCancelsAndTheNextResignationAsksAgain)
{
    start();
    active = true;
    post(Platform::WorkspaceNotification::applicationDidBecomeActive);
    EXPECT_EQ(requester->cancelled, std::vector<int>{1});
    active = false;
    post(Platform::WorkspaceNotification::applicationDidResignActive);
    EXPECT_EQ(requester->requests, 2);
}

TEST_F(AccessibilityAttentionTest, GuidanceOnboardingAndTrustEachWithdrawTheRequest)
{
    start();
    assistantActive = true;
    center.post(QStringLiteral("PermissionAssistant.stateDidChange"));
    runUntilIdle();
    EXPECT_EQ(requester->cancelled, std::vector<int>{1});

    assistantActive = false;
    onboarded = false;
    center.post(QString::fromLatin1(AuthOnboardingLifecycleGate::onboardingChangedNotification));
    runUntilIdle();
    EXPECT_EQ(requester->requests, 1) << "not onboarded: no request";

    onboarded = true;
    clock.advance(AccessibilityAttentionIntegration::evaluationInterval);
    runUntilIdle();
    EXPECT_EQ(requester->requests, 2);
    trust->set(true);
    EXPECT_EQ(requester->cancelled, (std::vector<int>{1, 2}));
}

TEST_F(AccessibilityAttentionTest, AnAnonymousOrMissingUserGetsNoRequest)
{
    user = makeUser(true);
    start();
    user = nullptr;
    for (const auto& stream : users)
        stream.yield(user);
    runUntilIdle();
    EXPECT_EQ(requester->requests, 0);
}

TEST_F(AccessibilityAttentionTest, TerminationWithdrawsTheRequestAndEndsEveryTask)
{
    start();
    EXPECT_GT(integration->taskCount(), 0u);
    integration->willTerminate();
    EXPECT_EQ(integration->taskCount(), 0u);
    EXPECT_EQ(requester->cancelled, std::vector<int>{1});
    post(Platform::WorkspaceNotification::applicationDidResignActive);
    clock.advance(AccessibilityAttentionIntegration::evaluationInterval);
    runUntilIdle();
    EXPECT_EQ(requester->requests, 1);
}

} // namespace
} // namespace vorela
