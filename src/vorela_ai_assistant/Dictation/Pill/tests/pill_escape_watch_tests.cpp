// The Escape watch: installed once, the key cancels the dictation while the owner lives, removed
// once.

#include "Dictation/Pill/pill_escape_watch.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(PillEscapeWatch, TheKeyCancelsWhileInstalledAndTheOwnerLives)
{
    const fdn::Logger logger(QStringLiteral("DictationPillService"));
    auto dictation = std::make_shared<testing::FakePillDictation>();
    std::function<void()> escape;
    int live = 0;
    int made = 0;
    PillEscapeWatch watch(
        [&](std::function<void()> onEscape) -> std::unique_ptr<PillEscapeMonitor> {
            ++made;
            return std::make_unique<testing::FakeEscapeMonitor>(std::move(onEscape), escape, live);
        },
        dictation, logger);
    auto owner = std::make_shared<int>(0);

    watch.install(owner);
    watch.install(owner);
    EXPECT_EQ(made, 1) << "installed once";
    EXPECT_TRUE(watch.isInstalled());
    escape();
    EXPECT_EQ(dictation->cancels, 1);

    owner.reset();
    escape();
    EXPECT_EQ(dictation->cancels, 1) << "nothing once the owner is gone";

    watch.remove();
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(watch.isInstalled());
    watch.remove();
}

TEST(PillEscapeWatch, WithoutAFactoryNothingIsInstalled)
{
    const fdn::Logger logger(QStringLiteral("DictationPillService"));
    PillEscapeWatch watch({}, std::make_shared<testing::FakePillDictation>(), logger);
    watch.install(std::make_shared<int>(0));
    EXPECT_FALSE(watch.isInstalled());
}

} // namespace
} // namespace vorela
