#include "Analytics/awaiting_combine_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

TEST(AwaitingCombineErrorTest, Descriptions)
{
    EXPECT_EQ(AwaitingCombineError::timeout().description(),
              QStringLiteral("Timeout error on async awaiting of combine function"));
    EXPECT_EQ(AwaitingCombineError::noValue().description(),
              QStringLiteral("Publisher completed without emitting any values"));

    const auto original = std::make_exception_ptr(std::runtime_error("voice list unavailable"));
    const AwaitingCombineError other = AwaitingCombineError::other(original);
    EXPECT_EQ(other.kind(), AwaitingCombineError::Kind::other);
    EXPECT_EQ(other.description(), QStringLiteral("voice list unavailable")) << "the original's own text, unchanged";
    EXPECT_EQ(other.originalError(), original);
    EXPECT_FALSE(AwaitingCombineError::timeout().originalError());
}

TEST(AwaitingCombineErrorTest, ThrownAndCaughtLikeAnyError)
{
    try {
        throw AwaitingCombineError::noValue();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Publisher completed without emitting any values");
        return;
    }
    FAIL() << "not caught as an error";
}

} // namespace
} // namespace vorela
