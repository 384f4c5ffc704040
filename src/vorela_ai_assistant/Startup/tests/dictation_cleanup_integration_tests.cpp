// The clean-up plug-in runs the daily audio clean-up from its delayed start until termination.
#include "Startup/dictation_cleanup_integration.h"

#include "Database/Cleanup/dictation_audio_cleanup_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct DictationCleanupIntegrationTest : ::testing::Test
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride rootOverride{root.path()};
    // The loop sleeps on this clock, so a day never passes here.
    fdn::FakeClock clock{QDateTime::currentDateTimeUtc()};
    std::shared_ptr<DictationAudioCleanupService> service = std::make_shared<DictationAudioCleanupService>(clock);
    DictationCleanupIntegration integration{service};
};

TEST_F(DictationCleanupIntegrationTest, TheLoopRunsFromTheDelayedStartUntilTermination)
{
    fdn::testing::runTask(integration.onDelayedInit());
    ASSERT_TRUE(service->scheduledTask().has_value());
    const fdn::TaskHandle<void> loop = *service->scheduledTask();
    // The first pass starts at once and then the loop waits for the next day.
    fdn::testing::detail::pumpUntil([this] { return clock.sleeperCount() > 0; }, {});
    EXPECT_FALSE(loop.isFinished());

    integration.willTerminate();
    EXPECT_FALSE(service->scheduledTask().has_value());
    fdn::testing::detail::pumpUntil([&] { return loop.isFinished(); }, {});
    EXPECT_TRUE(loop.isFinished());
}

TEST_F(DictationCleanupIntegrationTest, TerminationBeforeTheDelayedStartFindsNoLoop)
{
    integration.willTerminate();
    EXPECT_FALSE(service->scheduledTask().has_value());
}

} // namespace
} // namespace vorela
