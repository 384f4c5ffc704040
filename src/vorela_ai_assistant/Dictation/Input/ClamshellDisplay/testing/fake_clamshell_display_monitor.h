#pragma once
// A clamshell monitor double: the test sets the state; a change reaches every subscriber, a
// state equal to the current one reaches nobody. Main thread.

#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"

namespace vorela {

class FakeClamshellDisplayMonitor final : public ClamshellDisplayStateMonitoring
{
public:
    explicit FakeClamshellDisplayMonitor(ClamshellDisplayTopology initial = {}) : m_topology(initial) {}

    ClamshellDisplayTopology topology() const override { return m_topology; }
    fdn::AsyncStream<ClamshellDisplayTopology> topologyUpdates() override { return m_updates.subscribe(m_topology); }

    void setTopology(ClamshellDisplayTopology topology)
    {
        if (topology == m_topology)
            return;
        m_topology = topology;
        m_updates.send(topology);
    }

private:
    ClamshellDisplayTopology m_topology;
    fdn::Broadcaster<ClamshellDisplayTopology> m_updates;
};

} // namespace vorela
