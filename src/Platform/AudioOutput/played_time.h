#pragma once

#include <cstdint>
#include <limits>

namespace Platform {

// The sound server's clock for a stream, as we keep it. A reading can come back as a negative
// time of a few milliseconds wrapped around to a huge unsigned one (seen near a stream's start,
// before and after its first positive reading), and an interpolated reading can step back a
// little; neither moves the time we report, which only goes forward.
constexpr std::uint64_t laterPlayedTime(std::uint64_t last, std::uint64_t reported)
{
    constexpr auto largestTime = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return reported > largestTime || reported < last ? last : reported;
}

} // namespace Platform
