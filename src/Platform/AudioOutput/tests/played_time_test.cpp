#include "Platform/AudioOutput/played_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Platform {
namespace {

struct Reading
{
    const char* what;
    std::uint64_t last;
    std::uint64_t reported;
    std::uint64_t kept;
};

TEST(PlayedTimeTest, OnlyAPlausibleLaterReadingMovesTheTime)
{
    const std::uint64_t wrapped = std::uint64_t(-4096); // -4.1 ms, as the sound server sent it
    const Reading readings[] = {
        {"the first reading", 0, 1'000, 1'000},
        {"a later one", 1'000, 25'000, 25'000},
        {"the same one again", 25'000, 25'000, 25'000},
        {"an interpolation that steps back", 25'000, 24'900, 25'000},
        {"a wrapped negative before anything was heard", 0, wrapped, 0},
        {"a wrapped negative later on", 25'000, wrapped, 25'000},
        {"the largest time a signed clock holds", 0, std::uint64_t(INT64_MAX), std::uint64_t(INT64_MAX)},
    };
    for (const Reading& reading : readings)
        EXPECT_EQ(laterPlayedTime(reading.last, reading.reported), reading.kept) << reading.what;
}

TEST(PlayedTimeTest, AWrappedReadingDoesNotHoldTheTimeThatFollows)
{
    std::uint64_t time = 0;
    for (const std::uint64_t reported : {std::uint64_t(-12288), std::uint64_t(10'000), std::uint64_t(40'000)})
        time = laterPlayedTime(time, reported);
    EXPECT_EQ(time, 40'000u);
}

} // namespace
} // namespace Platform
