#pragma once
// The process's clamshell monitor over the lid (UPower, logind's lid switch), the video outputs
// (XRandR) and the desktop's sleep, wake and screen notices. Main thread.

#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"

#include "Platform/Displays/display_outputs.h"
#include "Platform/Power/lid_power.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Platform {
class WorkspaceNotifications;
}

namespace vorela {

// Online displays are the connected outputs, active ones those a CRTC drives. The lid counts
// only where UPower answers; whether closing it sleeps only where there is a lid.
ClamshellDisplayTopology clamshellDisplayTopology(const Platform::LidPowerState& lid,
                                                  const std::vector<Platform::DisplayOutput>& outputs);

class ClamshellDisplayStateMonitor final : public ClamshellDisplayStateMonitoring
{
public:
    // Reads the state at once; later changes of any source are read again on the main thread.
    ClamshellDisplayStateMonitor(std::shared_ptr<Platform::LidPower> lid,
                                 std::shared_ptr<Platform::DisplayOutputs> displays,
                                 std::shared_ptr<Platform::WorkspaceNotifications> workspace);
    // Ends every stream.
    ~ClamshellDisplayStateMonitor() override;
    ClamshellDisplayStateMonitor(const ClamshellDisplayStateMonitor&) = delete;
    ClamshellDisplayStateMonitor& operator=(const ClamshellDisplayStateMonitor&) = delete;

    ClamshellDisplayTopology topology() const override { return m_topology; }
    fdn::AsyncStream<ClamshellDisplayTopology> topologyUpdates() override;

    // Reads the sources; a state that differs from the stored one is stored and sent to every
    // subscriber.
    void refresh();
    // Streams not yet ended by their subscribers.
    std::size_t subscriberCount() const { return m_updates.subscriberCount(); }

private:
    void scheduleRefresh();

    std::shared_ptr<Platform::LidPower> m_lid;
    std::shared_ptr<Platform::DisplayOutputs> m_displays;
    std::shared_ptr<Platform::WorkspaceNotifications> m_workspace;
    ClamshellDisplayTopology m_topology;
    fdn::Broadcaster<ClamshellDisplayTopology> m_updates;
    // Refreshes asked for while one is queued join it.
    bool m_refreshQueued = false;
    std::unique_ptr<QObject> m_context;
    std::vector<fdn::Subscription> m_observers;
};

// The process's one over this machine's lid, outputs and desktop notices, made on first use and
// kept for the process (its bus and X connections must not go after the application object).
std::shared_ptr<ClamshellDisplayStateMonitor> sharedClamshellDisplayMonitor();

} // namespace vorela
