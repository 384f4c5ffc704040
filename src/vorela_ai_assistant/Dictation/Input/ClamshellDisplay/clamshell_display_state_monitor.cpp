#include "Dictation/Input/ClamshellDisplay/clamshell_display_state_monitor.h"

#include "Platform/Workspace/workspace_notifications.h"

#include "Foundation/actor.h"

#include <QMetaObject>

#include <algorithm>

namespace vorela {

using Platform::WorkspaceNotification;

ClamshellDisplayTopology clamshellDisplayTopology(const Platform::LidPowerState& lid,
                                                  const std::vector<Platform::DisplayOutput>& outputs)
{
    ClamshellDisplayTopology topology;
    topology.hasBuiltInDisplayOnline = std::any_of(
        outputs.begin(), outputs.end(), [](const auto& output) { return output.isConnected && output.isBuiltIn(); });
    topology.hasExternalDisplayActive = std::any_of(
        outputs.begin(), outputs.end(), [](const auto& output) { return output.isActive && !output.isBuiltIn(); });
    if (lid.powerServiceAvailable)
        topology.hasClamshellHardware = lid.lidIsPresent;
    if (topology.hasClamshellHardware == true) {
        topology.isLidClosed = lid.lidIsClosed;
        topology.clamshellCausesSleep = lid.lidCausesSleep;
    }
    return topology;
}

ClamshellDisplayStateMonitor::ClamshellDisplayStateMonitor(std::shared_ptr<Platform::LidPower> lid,
                                                           std::shared_ptr<Platform::DisplayOutputs> displays,
                                                           std::shared_ptr<Platform::WorkspaceNotifications> workspace)
    : m_lid(std::move(lid))
    , m_displays(std::move(displays))
    , m_workspace(std::move(workspace))
    , m_context(std::make_unique<QObject>())
{
    if (m_lid)
        m_observers.push_back(m_lid->observeChanges([this] { scheduleRefresh(); }));
    if (m_displays)
        m_observers.push_back(m_displays->observeChanges([this] { scheduleRefresh(); }));
    if (m_workspace) {
        for (const WorkspaceNotification notice :
             {WorkspaceNotification::screensDidSleep, WorkspaceNotification::screensDidWake,
              WorkspaceNotification::didWake})
            m_observers.push_back(m_workspace->observe(notice, [this] { scheduleRefresh(); }));
    }
    // Nobody can have subscribed yet: stored, not sent.
    m_topology = clamshellDisplayTopology(m_lid ? m_lid->state() : Platform::LidPowerState{},
                                          m_displays ? m_displays->outputs() : std::vector<Platform::DisplayOutput>{});
}

ClamshellDisplayStateMonitor::~ClamshellDisplayStateMonitor()
{
    m_observers.clear();
    // Queued refreshes go with their context.
    m_context.reset();
    m_updates.finish();
}

fdn::AsyncStream<ClamshellDisplayTopology> ClamshellDisplayStateMonitor::topologyUpdates()
{
    return m_updates.subscribe(m_topology);
}

void ClamshellDisplayStateMonitor::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
        m_refreshQueued = false;
        refresh();
        },
        Qt::QueuedConnection);
}

void ClamshellDisplayStateMonitor::refresh()
{
    const ClamshellDisplayTopology topology = clamshellDisplayTopology(
        m_lid ? m_lid->state() : Platform::LidPowerState{},
        m_displays ? m_displays->outputs() : std::vector<Platform::DisplayOutput>{});
    if (topology == m_topology)
        return;
    m_topology = topology;
    m_updates.send(topology);
}

std::shared_ptr<ClamshellDisplayStateMonitor> sharedClamshellDisplayMonitor()
{
    fdn::MainActor::assertIsolated();
    static const auto* const monitor = new std::shared_ptr<ClamshellDisplayStateMonitor>(
        std::make_shared<ClamshellDisplayStateMonitor>(
            Platform::systemLidPower(),
            std::shared_ptr<Platform::DisplayOutputs>(Platform::makeSessionDisplayOutputs()),
            Platform::systemWorkspaceNotifications()));
    return *monitor;
}

} // namespace vorela
