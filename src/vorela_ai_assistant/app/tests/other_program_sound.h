// Another program playing while the executable runs, and its volume as the sound server shows it:
// what a dictation lowers and must give back, also when it is killed.
#pragma once

#include "Platform/AudioDucking/tests/ducking_test_support.h"

#include "Foundation/testing/desktop.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorela::e2e {

class OtherProgramSound
{
public:
    // Whether its stream plays; its volume then is the one to give back.
    bool started()
    {
        if (!fdn::testing::eventually([&] { return volume().has_value(); }))
            return false;
        m_before = *volume();
        return true;
    }

    std::optional<std::vector<std::uint32_t>> volume()
    {
        const std::optional<Platform::testing::Seen> seen = m_server.streamOf(m_player.pid());
        return seen ? std::optional(seen->volume) : std::nullopt;
    }
    const std::vector<std::uint32_t>& volumeBefore() const { return m_before; }

    bool becomesLowered(std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        return fdn::testing::eventually([&] { return volume() && *volume() != m_before; }, within);
    }
    bool becomesAsBefore(std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        return fdn::testing::eventually([&] { return volume() == m_before; }, within);
    }

private:
    Platform::testing::Server m_server;
    Platform::testing::Player m_player{Platform::testing::uniqueApplication()};
    std::vector<std::uint32_t> m_before;
};

} // namespace vorela::e2e
