#include "Foundation/numbers.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TruncatedInt64, TakesTheWholePartOfWhatAnInt64HoldsAndNothingElse)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double number;
        std::optional<qint64> whole;
    } cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {-0x1p63, std::numeric_limits<qint64>::min()},
        {0x1p63 - 1024.0, std::numeric_limits<qint64>::max() - 1023},
        {0x1p63, std::nullopt},
        {-0x1p63 - 2048.0, std::nullopt},
        {1e300, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {nan, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fdn::truncatedInt64(c.number), c.whole) << c.number;
}
