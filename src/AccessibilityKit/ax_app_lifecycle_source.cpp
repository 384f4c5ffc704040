#include "AccessibilityKit/ax_app_lifecycle_source.h"

#include "Foundation/actor.h"

namespace AccessibilityKit {

namespace {

using Platform::RunningApplication;
using Platform::WorkspaceApplicationNotification;

// The token is checked before each event: a stopped source hands on nothing it still buffered.
QCoro::Task<void> consume(fdn::AsyncStream<AXApplicationLifecycleEvent> events,
                          AXApplicationLifecycleSource::Handler handler, std::stop_token token)
{
    while (auto event = co_await events.next()) {
        if (token.stop_requested())
            co_return;
        co_await handler(std::move(*event));
    }
}

} // namespace

AXWorkspaceLifecycleSource::AXWorkspaceLifecycleSource(
    std::shared_ptr<Platform::WorkspaceApplicationNotifications> applications,
    std::shared_ptr<Platform::WorkspaceNotifications> workspace)
    : m_applications(std::move(applications))
    , m_workspace(std::move(workspace))
{
}

// The registrations end with their subscriptions; the consumer is left to drain what its stream
// still holds, as the owner stops the source first when it wants nothing more handed on.
AXWorkspaceLifecycleSource::~AXWorkspaceLifecycleSource() = default;

void AXWorkspaceLifecycleSource::start(Handler handler)
{
    fdn::MainActor::assertIsolated();
    stop();
    auto [stream, continuation] = fdn::makeStream<AXApplicationLifecycleEvent>(fdn::Buffering::unbounded());
    m_continuation = std::move(continuation);
    m_consumer = fdn::spawn(fdn::mainExecutor(),
                            [stream = std::move(stream), handler = std::move(handler)](std::stop_token token) mutable {
        return consume(std::move(stream), std::move(handler), std::move(token));
    });
    m_registrations.push_back(
        m_applications->observe(WorkspaceApplicationNotification::didActivateApplication,
                                [this](const std::optional<RunningApplication>& app) { applicationDidActivate(app); }));
    m_registrations.push_back(m_applications->observe(WorkspaceApplicationNotification::didTerminateApplication,
                                                      [this](const std::optional<RunningApplication>& app) {
        applicationDidTerminate(app);
    }));
    m_registrations.push_back(
        m_workspace->observe(Platform::WorkspaceNotification::didWake, [this] { systemDidWake(); }));
}

void AXWorkspaceLifecycleSource::stop()
{
    fdn::MainActor::assertIsolated();
    m_registrations.clear();
    if (m_continuation) {
        m_continuation->finish();
        m_continuation.reset();
    }
    if (m_consumer) {
        m_consumer->cancel();
        m_consumer.reset();
    }
}

void AXWorkspaceLifecycleSource::applicationDidActivate(const std::optional<RunningApplication>& application)
{
    if (application)
        yield(AXApplicationActivated{application->processIdentifier, application->applicationId});
}

void AXWorkspaceLifecycleSource::applicationDidTerminate(const std::optional<RunningApplication>& application)
{
    if (application)
        yield(AXApplicationTerminated{application->processIdentifier});
}

void AXWorkspaceLifecycleSource::systemDidWake()
{
    yield(AXSystemDidWake{});
}

void AXWorkspaceLifecycleSource::yield(AXApplicationLifecycleEvent event)
{
    if (m_continuation)
        m_continuation->yield(std::move(event));
}

} // namespace AccessibilityKit
