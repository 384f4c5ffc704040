// Who else holds the keyboard, from the grab requests the record context sees. Another
// client's keyboard grab request starts an episode at once, in order with the keys recorded
// around it, so that no key typed into a fresh grab slips out. The grab's status is not seen
// (recording replies costs key events), so a failed attempt counts too, until its client
// ungrabs or goes away, or until something proves the keyboard free (one of our passive grabs
// firing). So every client that asked stays a possible holder until then: a window manager's
// failed attempt and its ungrab must not end a password prompt's grab. The reported holder is
// the earliest possible one. Grabs of this process never count.
#pragma once

#include "Platform/Keyboard/keyboard_layer.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Keyboard {

class ForeignGrabTracker
{
public:
    using Client = std::uint32_t;

    explicit ForeignGrabTracker(std::int64_t ownPid) : m_ownPid(ownPid) {}

    // Each returns the new state when it changed.
    std::optional<ForeignGrab> grabRequested(Client client, std::int64_t pid);
    std::optional<ForeignGrab> ungrabRequested(Client client);
    std::optional<ForeignGrab> clientGone(Client client);
    std::optional<ForeignGrab> keyboardFree();

    ForeignGrab state() const { return m_state; }
    std::int64_t ownPid() const { return m_ownPid; }

private:
    std::optional<ForeignGrab> update();

    std::int64_t m_ownPid;
    ForeignGrab m_state;
    std::vector<std::pair<Client, std::int64_t>> m_candidates;
};

} // namespace Platform::Keyboard
