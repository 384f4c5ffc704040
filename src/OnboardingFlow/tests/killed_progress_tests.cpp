// A process killed while it stores checkpoints leaves the last reported checkpoint or the one
// being stored, whole and readable: never a broken or a missing value.
#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/paths.h"
#include "Foundation/testing/until_killed.h"
#include "Foundation/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace OnboardingFlow {
namespace {

int checkpointNumber(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix) ? text.mid(prefix.size()).toInt() : -1;
}

TEST(KilledProgressStore, AKillAtAnyMomentLeavesAWholeCheckpoint)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(20, 300);
    int reportedAtAll = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = root.path() + QStringLiteral("/run-%1").arg(attempt);
        const fdn::testing::KilledRun storing = fdn::testing::killAfter(
            QStringLiteral(VORELA_PROGRESS_UNTIL_KILLED), {folder}, std::chrono::milliseconds(pause(random)));
        ASSERT_TRUE(storing.failure.isEmpty())
            << storing.failure.toStdString() << ", attempt " << attempt << ", seed " << seed;
        int reported = -1;
        for (const QString& line : storing.lines)
            reported = std::max(reported, checkpointNumber(line, QStringLiteral("checkpoint-")));

        // The next launch reads the files as the kill left them.
        const fdn::paths::ScopedRootOverride useRoot(folder);
        fdn::UserDefaults::resetForTesting();
        UserDefaultsOnboardingProgressPersistence persistence(
            *fdn::UserDefaults::suite(QStringLiteral("onboarding-progress")));
        EXPECT_EQ(persistence.loadLockedFlowGraph(), QByteArray(4096, 'g')) << "attempt " << attempt;
        const auto personalization = persistence.loadPersonalization();
        const auto session = persistence.loadSessionState();
        if (reported < 0) {
            // Killed before the first report: the first checkpoint at most, and never half of it.
            if (personalization) {
                EXPECT_EQ(personalization->lastCheckpointNodeID, QStringLiteral("node-0"));
            }
            continue;
        }
        ++reportedAtAll;
        ASSERT_TRUE(personalization) << "attempt " << attempt << ", seed " << seed;
        ASSERT_TRUE(session) << "attempt " << attempt << ", seed " << seed;
        const int stored = checkpointNumber(personalization->lastCheckpointNodeID.value_or(QString()),
                                            QStringLiteral("node-"));
        // The reported checkpoint, or the next one whose answers were stored before the kill.
        EXPECT_GE(stored, reported) << "attempt " << attempt << ", seed " << seed;
        EXPECT_LE(stored, reported + 1) << "attempt " << attempt << ", seed " << seed;
        // The finished nodes reach the answers' checkpoint or stop one short of it.
        const int finished = int(session->completedNodeIDs.size()) - 1;
        EXPECT_TRUE(finished == stored || finished == stored - 1)
            << finished << " finished, checkpoint " << stored << ", attempt " << attempt << ", seed " << seed;
        EXPECT_TRUE(session->isCompleted(QStringLiteral("node-%1").arg(finished)));
    }
    fdn::UserDefaults::resetForTesting();
    EXPECT_GT(reportedAtAll, 0) << "seed " << seed;
}

} // namespace
} // namespace OnboardingFlow
