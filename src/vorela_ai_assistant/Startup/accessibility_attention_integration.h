#pragma once

// Asks for the user's attention (the urgency hint of the application's windows) while a
// signed-in, onboarded user still has not granted accessibility and the application is in the
// background with no permission guidance showing, and withdraws the request as soon as any of
// these stops holding.

#include "Startup/app_integration.h"

#include "AuthenticationModule/user.h"

#include "Foundation/clock.h"
#include "Foundation/container.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace AccessibilityKit {
class AccessibilityTrust;
}
namespace Platform {
class WorkspaceNotifications;
}

namespace vorela {

// The application's attention requests. Main thread.
class DockAttentionRequesting
{
public:
    virtual ~DockAttentionRequesting() = default;
    // A critical request: it lasts until the application becomes active or it is cancelled.
    virtual int requestAttention() = 0;
    virtual void cancelAttentionRequest(int requestId) = 0;
};

// Marks every visible window of the application urgent until it is activated. The window system
// ends the urgency when a window is activated; a cancellation only forgets the request.
class ApplicationAttentionRequester final : public DockAttentionRequesting
{
public:
    int requestAttention() override;
    void cancelAttentionRequest(int requestId) override;

private:
    int m_nextId = 0;
};

// At most one outstanding request, and only while it is wanted. Main thread.
class DockAttentionNudge
{
public:
    explicit DockAttentionNudge(std::shared_ptr<DockAttentionRequesting> requester) : m_requester(std::move(requester))
    {
    }

    void update(bool accessibilityGranted, bool applicationActive, bool permissionAssistantActive, bool onboarded,
                bool signedIn);
    void cancel();
    std::optional<int> activeRequestID() const { return m_activeRequestID; }

private:
    std::shared_ptr<DockAttentionRequesting> m_requester;
    std::optional<int> m_activeRequestID;
};

struct AccessibilityAttentionEnvironment
{
    std::shared_ptr<AccessibilityKit::AccessibilityTrust> accessibilityMonitor;
    // A new stream of the current user, the present one first.
    std::function<fdn::AsyncStream<AuthenticationModule::UserPtr>()> currentUserStream;
    // The authentication module's signed-in user, read at each evaluation.
    std::function<AuthenticationModule::UserPtr()> signedInUser;
    std::shared_ptr<Platform::WorkspaceNotifications> workspace;
    fdn::NotificationCenter* center = nullptr;
    std::function<bool()> isApplicationActive;
    std::function<bool()> isPermissionAssistantActive;
    // "didFinishWithOnboarding" of the standard user defaults.
    std::function<bool()> isOnboarded;
    // Made on first use of the nudge.
    std::function<std::shared_ptr<DockAttentionRequesting>()> makeRequester;
    fdn::Clock* clock = nullptr;
    std::shared_ptr<fdn::LogHandler> logHandler;
};

// Main thread.
class AccessibilityAttentionIntegration final : public AppIntegration,
                                                public std::enable_shared_from_this<AccessibilityAttentionIntegration>
{
public:
    static constexpr std::chrono::seconds evaluationInterval{60};

    explicit AccessibilityAttentionIntegration(AccessibilityAttentionEnvironment environment);
    ~AccessibilityAttentionIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    void willTerminate() override;

    // Tests: the nudge, made on first use.
    DockAttentionNudge& nudge();
    std::size_t taskCount() const { return m_tasks.size() + m_subscriptions.size(); }

private:
    void reevaluate();

    fdn::Logger m_logger;
    AccessibilityAttentionEnvironment m_environment;
    std::optional<DockAttentionNudge> m_nudge;
    std::vector<fdn::TaskHandle<void>> m_tasks;
    // The application's activation notices, delivered on the main thread.
    std::vector<fdn::Subscription> m_subscriptions;
};

} // namespace vorela
