#include "Platform/Keyboard/foreign_grab_tracker.h"

#include <algorithm>

namespace Platform::Keyboard {

std::optional<ForeignGrab> ForeignGrabTracker::grabRequested(Client client, std::int64_t pid)
{
    if (pid == m_ownPid)
        return std::nullopt;
    const auto known = std::find_if(m_candidates.begin(), m_candidates.end(),
                                    [&](const auto& candidate) { return candidate.first == client; });
    if (known == m_candidates.end())
        m_candidates.emplace_back(client, pid);
    else if (known->second == 0)
        known->second = pid;
    return update();
}

std::optional<ForeignGrab> ForeignGrabTracker::ungrabRequested(Client client)
{
    std::erase_if(m_candidates, [&](const auto& candidate) { return candidate.first == client; });
    return update();
}

std::optional<ForeignGrab> ForeignGrabTracker::clientGone(Client client)
{
    return ungrabRequested(client);
}

std::optional<ForeignGrab> ForeignGrabTracker::keyboardFree()
{
    m_candidates.clear();
    return update();
}

std::optional<ForeignGrab> ForeignGrabTracker::update()
{
    const ForeignGrab state = m_candidates.empty() ? ForeignGrab{} : ForeignGrab{true, m_candidates.front().second};
    if (state == m_state)
        return std::nullopt;
    m_state = state;
    return state;
}

} // namespace Platform::Keyboard
