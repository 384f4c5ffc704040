#include "ShortcutsKit/frontmost_application_cache.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

class FrontmostApplicationCacheTest : public fdn::testing::FakeClockTest
{
protected:
    FrontmostApplicationCache cache{clock};
    std::optional<QString> frontmost = QStringLiteral("org.example.First");
    int asked = 0;

    void SetUp() override
    {
        cache.setProvider([this] {
            ++asked;
            return frontmost;
        });
    }
};

TEST_F(FrontmostApplicationCacheTest, AnAnswerServesForUnderASecondAndIsThenAskedAgain)
{
    EXPECT_EQ(cache.bundleIdentifier(), QStringLiteral("org.example.First"));
    frontmost = QStringLiteral("org.example.Second");
    clock.advance(999ms);
    EXPECT_EQ(cache.bundleIdentifier(), QStringLiteral("org.example.First"));
    clock.advance(1ms);
    EXPECT_EQ(cache.bundleIdentifier(), QStringLiteral("org.example.Second"));
    EXPECT_EQ(asked, 2);
}

TEST_F(FrontmostApplicationCacheTest, NoApplicationIsCachedLikeAnyOtherAnswerAndAResetForgetsIt)
{
    frontmost.reset();
    EXPECT_EQ(cache.bundleIdentifier(), std::nullopt);
    frontmost = QStringLiteral("org.example.First");
    EXPECT_EQ(cache.bundleIdentifier(), std::nullopt);
    cache.reset();
    EXPECT_EQ(cache.bundleIdentifier(), QStringLiteral("org.example.First"));
    EXPECT_EQ(asked, 2);
}

TEST_F(FrontmostApplicationCacheTest, WithoutAProviderThereIsNone)
{
    FrontmostApplicationCache unprovided{clock};
    EXPECT_EQ(unprovided.bundleIdentifier(), std::nullopt);
}

} // namespace
} // namespace ShortcutsKit
