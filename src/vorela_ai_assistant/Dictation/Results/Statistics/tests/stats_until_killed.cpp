// Records dictation statistics rows through the real tracker until killed:
// `vorela_dictation_stats_until_killed <folder>`. The signed-in user "typist" keeps the
// application's SQLite file in <folder>/typist. Prints "ready" once the totals have loaded, then
// "<session id> <words>" for each row as soon as its recording has returned.

#include "Dictation/Results/Statistics/dictation_stats_tracker.h"

#include "Dictation/Results/Statistics/tests/stats_kill_support.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/testing/until_killed.h"

namespace {

using namespace vorela;
using namespace std::chrono_literals;

QCoro::Task<void> recordUntilKilled(QString folder)
{
    auto users = stats_kill_testing::typistSignedIn();
    auto accessor = stats_kill_testing::accessorOver(folder, users);
    DictationStatsTracker tracker(accessor, users);
    QCoro::Task<void> load = tracker.loadStats();
    co_await std::move(load);
    fdn::testing::printLine(QStringLiteral("ready"));
    // Mostly back to back, so kills land inside inserts; now and then a pause, so some land
    // between them.
    for (std::int64_t n = 0;; ++n) {
        const QUuid sessionId = QUuid::createUuid();
        const std::int64_t words = 1 + n % 7;
        QCoro::Task<void> record = tracker.recordSession(sessionId, words, 0.5 * double(words));
        co_await std::move(record);
        fdn::testing::printLine(sessionId.toString(QUuid::WithoutBraces) + QLatin1Char(' ') + QString::number(words));
        if (n % 16 == 15) {
            QCoro::Task<void> pause = fdn::defaultClock().sleep(20ms);
            co_await std::move(pause);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return fdn::testing::runUntilKilledIn(argc, argv, recordUntilKilled);
}
