#include "OnboardingFlow/onboarding_analytics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace OnboardingFlow {
namespace {

TEST(OnboardingPathBox, ReadersOnOtherThreadsSeeWholeValues)
{
    OnboardingPathBox box;
    EXPECT_EQ(box.path(), std::nullopt);
    std::atomic<bool> torn = false;
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const auto path = box.path();
            if (path && *path != QStringLiteral("dictation") && *path != QStringLiteral("read_out_loud"))
                torn = true;
        }
    });
    for (int i = 0; i < 20000; ++i)
        box.setPath(i % 2 ? QStringLiteral("dictation") : QStringLiteral("read_out_loud"));
    reader.join();
    EXPECT_FALSE(torn);
}

} // namespace
} // namespace OnboardingFlow
