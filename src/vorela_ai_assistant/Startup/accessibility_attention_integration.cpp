#include "Startup/accessibility_attention_integration.h"

#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/Workspace/workspace_notifications.h"

#include "Foundation/actor.h"
#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/user_defaults.h"

#include <QGuiApplication>
#include <QWindow>

namespace vorela {

namespace {

const QString permissionAssistantStateDidChange = QStringLiteral("PermissionAssistant.stateDidChange");

fdn::Logger makeLogger(std::shared_ptr<fdn::LogHandler> handler)
{
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("AccessibilityAttentionIntegration"));
    return handler ? fdn::Logger(label, std::move(handler)) : fdn::Logger(label);
}

} // namespace

int ApplicationAttentionRequester::requestAttention()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            window->alert(0);
    }
    return ++m_nextId;
}

void ApplicationAttentionRequester::cancelAttentionRequest(int) {}

void DockAttentionNudge::update(bool accessibilityGranted, bool applicationActive, bool permissionAssistantActive,
                                bool onboarded, bool signedIn)
{
    if (accessibilityGranted || applicationActive || permissionAssistantActive || !onboarded || !signedIn) {
        cancel();
        return;
    }
    if (!m_activeRequestID)
        m_activeRequestID = m_requester->requestAttention();
}

void DockAttentionNudge::cancel()
{
    if (const auto id = std::exchange(m_activeRequestID, std::nullopt))
        m_requester->cancelAttentionRequest(*id);
}

AccessibilityAttentionIntegration::AccessibilityAttentionIntegration(AccessibilityAttentionEnvironment environment)
    : m_logger(makeLogger(environment.logHandler))
    , m_environment(std::move(environment))
{
}

AccessibilityAttentionIntegration::~AccessibilityAttentionIntegration()
{
    for (const auto& task : m_tasks)
        task.cancel();
}

DockAttentionNudge& AccessibilityAttentionIntegration::nudge()
{
    if (!m_nudge)
        m_nudge.emplace(m_environment.makeRequester());
    return *m_nudge;
}

QCoro::Task<void> AccessibilityAttentionIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    std::weak_ptr<AccessibilityAttentionIntegration> weak = weak_from_this();
    auto evaluate = [weak] {
        if (auto self = weak.lock())
            self->reevaluate();
    };

    m_subscriptions.push_back(
        m_environment.workspace->observe(Platform::WorkspaceNotification::applicationDidBecomeActive, evaluate));
    m_subscriptions.push_back(
        m_environment.workspace->observe(Platform::WorkspaceNotification::applicationDidResignActive, evaluate));

    auto followNotifications = [evaluate](fdn::AsyncStream<fdn::Notification> notes) {
        auto body = [evaluate, notes = std::move(notes)](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto note = co_await notes.next(token))
                evaluate();
        };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    };
    m_tasks.push_back(followNotifications(m_environment.center->notifications(permissionAssistantStateDidChange)));
    m_tasks.push_back(followNotifications(m_environment.center->notifications(
        QString::fromLatin1(AuthOnboardingLifecycleGate::onboardingChangedNotification))));

    auto trust = [evaluate, updates = m_environment.accessibilityMonitor->trustUpdates()](
                     std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto granted = co_await updates.next(token))
            evaluate();
    };
    m_tasks.push_back(fdn::spawn(fdn::mainExecutor(), std::move(trust)));

    auto users = [evaluate,
                  stream = m_environment.currentUserStream()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto user = co_await stream.next(token))
            evaluate();
    };
    m_tasks.push_back(fdn::spawn(fdn::mainExecutor(), std::move(users)));

    auto periodic = [evaluate, clock = m_environment.clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            try {
                co_await clock->sleep(evaluationInterval, token);
            } catch (const fdn::CancellationError&) {
                co_return;
            }
            evaluate();
        }
    };
    m_tasks.push_back(fdn::spawn(fdn::mainExecutor(), std::move(periodic)));

    reevaluate();
    m_logger.info("AccessibilityAttentionIntegration started");
    co_return;
}

void AccessibilityAttentionIntegration::willTerminate()
{
    for (const auto& task : m_tasks)
        task.cancel();
    m_tasks.clear();
    m_subscriptions.clear();
    nudge().cancel();
}

void AccessibilityAttentionIntegration::reevaluate()
{
    const bool granted = m_environment.accessibilityMonitor->accessGranted();
    const bool active = m_environment.isApplicationActive();
    const bool assistantActive = m_environment.isPermissionAssistantActive();
    const bool onboarded = m_environment.isOnboarded();
    const auto user = m_environment.signedInUser();
    const bool signedIn = user && !user->isAnonymous();
    nudge().update(granted, active, assistantActive, onboarded, signedIn);
}

} // namespace vorela
