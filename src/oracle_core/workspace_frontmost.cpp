#include "oracle_core/workspace_frontmost.h"

namespace oracle_core {

std::shared_ptr<WorkspaceFrontmost> WorkspaceFrontmost::follow(Platform::WorkspaceApplicationNotifications& notices)
{
    auto frontmost = std::make_shared<WorkspaceFrontmost>();
    std::weak_ptr<WorkspaceFrontmost> weak = frontmost;
    frontmost->m_activations = notices.observe(Platform::WorkspaceApplicationNotification::didActivateApplication,
                                               [weak](const std::optional<Platform::RunningApplication>& application) {
        if (auto alive = weak.lock()) {
            alive->activated(application);
        }
    });
    frontmost->m_terminations = notices.observe(Platform::WorkspaceApplicationNotification::didTerminateApplication,
                                                [weak](const std::optional<Platform::RunningApplication>& application) {
        if (auto alive = weak.lock()) {
            alive->terminated(application);
        }
    });
    return frontmost;
}

std::optional<FrontmostApplication> WorkspaceFrontmost::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

ElementAccess::Frontmost WorkspaceFrontmost::reader()
{
    std::weak_ptr<WorkspaceFrontmost> weak = weak_from_this();
    return [weak]() -> std::optional<FrontmostApplication> {
        auto alive = weak.lock();
        return alive ? alive->current() : std::nullopt;
    };
}

void WorkspaceFrontmost::activated(const std::optional<Platform::RunningApplication>& application)
{
    std::lock_guard lock(m_mutex);
    if (!application || application->processIdentifier <= 0) {
        // An active window no process owns: nothing is frontmost.
        m_current.reset();
        return;
    }
    FrontmostApplication front;
    front.pid = application->processIdentifier;
    if (application->applicationId) {
        const std::string id = application->applicationId->toStdString();
        front.bundleId = id;
        // The desktop gives no localized name here; the application id names it.
        front.name = id;
    }
    m_current = std::move(front);
}

void WorkspaceFrontmost::terminated(const std::optional<Platform::RunningApplication>& application)
{
    std::lock_guard lock(m_mutex);
    if (application && m_current && m_current->pid == application->processIdentifier) {
        m_current.reset();
    }
}

} // namespace oracle_core
