#include "Platform/NetworkPath/network_path.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace NetworkPath
