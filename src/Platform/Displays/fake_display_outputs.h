#pragma once
// Outputs the test sets, with the server's change notice or (as when a notice was missed) without.

#include "Platform/Displays/display_outputs.h"

namespace Platform {

class FakeDisplayOutputs final : public DisplayOutputs
{
public:
    std::vector<DisplayOutput> outputs() const override { return m_outputs; }
    fdn::Subscription observeChanges(std::function<void()> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }

    void setOutputs(std::vector<DisplayOutput> outputs)
    {
        m_outputs = std::move(outputs);
        m_changes.send(0);
    }
    void setOutputsUnannounced(std::vector<DisplayOutput> outputs) { m_outputs = std::move(outputs); }

private:
    std::vector<DisplayOutput> m_outputs;
    fdn::Subject<int> m_changes;
};

} // namespace Platform
