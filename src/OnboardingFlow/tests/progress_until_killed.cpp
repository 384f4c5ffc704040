// Stores onboarding checkpoints one after another until killed: `onboarding_progress_until_killed
// <folder>`. Prints "ready" once its defaults are open, then "checkpoint-<n>" after the answers
// and the finished nodes of checkpoint n are both stored.

#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/paths.h"
#include "Foundation/testing/until_killed.h"
#include "Foundation/user_defaults.h"

namespace {

using namespace OnboardingFlow;

QCoro::Task<void> storeUntilKilled(QString folder)
{
    fdn::paths::setRootOverride(folder);
    const auto defaults = fdn::UserDefaults::suite(QStringLiteral("onboarding-progress"));
    UserDefaultsOnboardingProgressPersistence persistence(*defaults);
    persistence.saveLockedFlowGraph(QByteArray(4096, 'g'));
    fdn::testing::printLine(QStringLiteral("ready"));
    UserPersonalizationModel personalization;
    personalization.selectedUseCases = {QStringLiteral("dictate")};
    FlowSessionState session;
    for (int n = 0;; ++n) {
        const QString node = QStringLiteral("node-%1").arg(n);
        personalization.lastCheckpointNodeID = node;
        session.markCompleted(node);
        persistence.savePersonalization(personalization);
        persistence.saveSessionState(session);
        fdn::testing::printLine(QStringLiteral("checkpoint-%1").arg(n));
    }
    co_return;
}

} // namespace

int main(int argc, char** argv)
{
    return fdn::testing::runUntilKilledIn(argc, argv, storeUntilKilled);
}
