// Other applications coming to the front and quitting, and the machine waking from sleep, as one
// ordered stream of events handed to a single consumer on the main thread.
#pragma once

#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Platform/Workspace/workspace_applications.h"
#include "Platform/Workspace/workspace_notifications.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace AccessibilityKit {

struct AXApplicationActivated
{
    qint32 pid = 0;
    std::optional<QString> bundleId; // the application id; absent when it cannot be told
    bool operator==(const AXApplicationActivated&) const = default;
};

struct AXApplicationTerminated
{
    qint32 pid = 0;
    bool operator==(const AXApplicationTerminated&) const = default;
};

struct AXSystemDidWake
{
    bool operator==(const AXSystemDidWake&) const = default;
};

using AXApplicationLifecycleEvent = std::variant<AXApplicationActivated, AXApplicationTerminated, AXSystemDidWake>;

struct AXFrontmostApplication
{
    qint32 pid = 0;
    std::optional<QString> bundleId;
    bool operator==(const AXFrontmostApplication&) const = default;
};

// Used on the main thread.
class AXApplicationLifecycleSource
{
public:
    using Handler = std::function<QCoro::Task<void>(AXApplicationLifecycleEvent)>;

    virtual ~AXApplicationLifecycleSource() = default;
    // Delivers every later event to `handler`, one at a time: the next only once the handler has
    // finished with the one before.
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
};

// Over the desktop's application notices and its sleep and wake notices. Main thread only.
class AXWorkspaceLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    // Observes nothing until start().
    AXWorkspaceLifecycleSource(std::shared_ptr<Platform::WorkspaceApplicationNotifications> applications,
                               std::shared_ptr<Platform::WorkspaceNotifications> workspace);
    ~AXWorkspaceLifecycleSource() override;

    // Replaces any earlier start: its stream and its registrations end first.
    void start(Handler handler) override;
    // Events still waiting are not handed on. Harmless when not started.
    void stop() override;

private:
    void applicationDidActivate(const std::optional<Platform::RunningApplication>& application);
    void applicationDidTerminate(const std::optional<Platform::RunningApplication>& application);
    void systemDidWake();
    void yield(AXApplicationLifecycleEvent event);

    const std::shared_ptr<Platform::WorkspaceApplicationNotifications> m_applications;
    const std::shared_ptr<Platform::WorkspaceNotifications> m_workspace;
    std::optional<fdn::StreamContinuation<AXApplicationLifecycleEvent>> m_continuation;
    std::optional<fdn::TaskHandle<void>> m_consumer;
    std::vector<fdn::Subscription> m_registrations;
};

} // namespace AccessibilityKit
