#include "Platform/NetworkPath/network_path.h"

#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace NetworkPath {
namespace {

TEST(NetworkPathTest, SystemMonitorAnswersOnceAtStartWithTheInterfacesAnswer)
{
    std::mutex lock;
    std::condition_variable told;
    std::vector<bool> answers;
    auto monitor = makeSystemPathMonitor();
    monitor->start([&](bool satisfied) {
        std::lock_guard guard(lock);
        answers.push_back(satisfied);
        told.notify_all();
    });
    std::unique_lock wait(lock);
    ASSERT_TRUE(told.wait_for(wait, std::chrono::seconds(5), [&] { return !answers.empty(); }));
    // Without a network information backend here the interfaces decide.
    EXPECT_EQ(answers.front(), anyUsableInterface());
    wait.unlock();
    monitor.reset();
}

// Out of processes the monitor's own thread cannot start: the answer still comes, from the main
// thread.
TEST(NetworkPathTest, AMonitorWhoseThreadCannotStartStillAnswers)
{
    std::optional<bool> answer;
    std::unique_ptr<PathMonitor> monitor;
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        monitor = makeSystemPathMonitor();
        monitor->start([&](bool satisfied) { answer = satisfied; });
        EXPECT_TRUE(fdn::testing::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(5)))
            << "no answer while no thread can start";
    }
    EXPECT_EQ(answer, std::optional(anyUsableInterface()));
    monitor.reset();
}

} // namespace
} // namespace NetworkPath
