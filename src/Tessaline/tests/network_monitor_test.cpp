#include "Tessaline/tessaline_network_monitor.h"

#include <gtest/gtest.h>

#include <deque>

namespace Tessaline {
namespace {

class ScriptedPath : public NetworkPath::PathMonitor
{
public:
    explicit ScriptedPath(std::shared_ptr<Handler> handler) : m_handler(std::move(handler)) {}
    void start(Handler handler) override { *m_handler = std::move(handler); }

private:
    std::shared_ptr<Handler> m_handler;
};

TEST(NetworkMonitorTest, FollowsThePathAndIgnoresUpdatesAfterItIsGone)
{
    auto update = std::make_shared<NetworkPath::PathMonitor::Handler>();
    auto monitor = std::make_unique<NetworkMonitor>(std::make_unique<ScriptedPath>(update));
    EXPECT_FALSE(monitor->isNetworkAvailable());
    (*update)(true);
    EXPECT_TRUE(monitor->isNetworkAvailable());
    (*update)(false);
    EXPECT_FALSE(monitor->isNetworkAvailable());
    monitor.reset();
    (*update)(true); // dropped, no crash
}

struct Observer
{
    int calls = 0;
};

TEST(MulticastDelegateTest, CallsLiveMembersOnlyThroughTheQueue)
{
    std::deque<std::function<void()>> queue;
    MulticastDelegate<Observer> delegates([&](std::function<void()> task) { queue.push_back(std::move(task)); });
    auto kept = std::make_shared<Observer>();
    auto gone = std::make_shared<Observer>();
    auto removed = std::make_shared<Observer>();
    const auto never = std::make_shared<Observer>();
    delegates.add(kept);
    delegates.add(kept);
    delegates.add(gone);
    delegates.add(removed);
    delegates.remove(removed);
    delegates.remove(removed);
    delegates.remove(never);
    gone.reset();

    int calls = 0;
    delegates.invoke([&calls](Observer& o) {
        ++o.calls;
        ++calls;
    });
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(queue.size(), 1u);
    // The posted task keeps its observer alive until it has run.
    std::weak_ptr<Observer> watch = kept;
    kept.reset();
    {
        auto task = std::move(queue.front());
        queue.pop_front();
        EXPECT_FALSE(watch.expired());
        task();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(removed->calls, 0);

    queue.clear();
    MulticastDelegate<Observer> empty([&](std::function<void()> task) { queue.push_back(std::move(task)); });
    empty.invoke([](Observer& o) { ++o.calls; });
    EXPECT_TRUE(queue.empty());
}

} // namespace
} // namespace Tessaline
