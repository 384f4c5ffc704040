#include "ShortcutsKit/tap_thread_host.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/process_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

// Waits on real threads are bounded; none is expected to come near its limit.
constexpr auto limit = 5s;

class RecordingPort final : public TapPort
{
public:
    void setEnabled(bool enabled) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(enabled);
    }
    bool isEnabled() const override
    {
        std::lock_guard lock(m_mutex);
        return !m_calls.empty() && m_calls.back();
    }
    std::vector<bool> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<bool> m_calls;
};

class RecordingSource final : public TapEventSource
{
public:
    void attach(const std::shared_ptr<TapRunLoop>&) override { ++attached; }
    void detach() override { ++detached; }
    std::atomic<int> attached{0};
    std::atomic<int> detached{0};
};

TEST(TapThreadHost, TornDownBeforeItsThreadRunsNeverEnablesTheTap)
{
    TapThreadHost host("ShortcutsKit.FlagsChangedTap");
    auto port = std::make_shared<RecordingPort>();
    auto source = std::make_shared<RecordingSource>();
    {
        std::lock_guard lock(host.lock());
        host.tearDown();
    }
    std::atomic<int> exits{0};
    host.start(port, source, [&] { ++exits; });
    ASSERT_TRUE(host.waitForExit(limit));
    EXPECT_TRUE(host.waitUntilAttached(0ms)) << "settled without attaching";
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(source->attached, 0);
    EXPECT_TRUE(port->calls().empty());
    EXPECT_TRUE(host.waitForExit(0ms)) << "the end stays signalled for later waiters";
}

TEST(TapThreadHost, RunsEventsInOrderOnItsNamedThreadUntilTornDown)
{
    TapThreadHost host("ShortcutsKit.FlagsChangedTap");
    std::mutex mutex;
    std::vector<int> seen;
    std::vector<std::string> threads;
    auto tap = std::make_shared<ForwardedEventTap>();
    const auto handle = [&](int key) {
        return [&, key] {
            std::lock_guard lock(mutex);
            seen.push_back(key);
            threads.push_back(Platform::Keyboard::currentTapThreadName());
        };
    };
    std::atomic<int> exits{0};
    std::thread::id exitThread;
    host.start(tap, tap, [&] {
        exitThread = std::this_thread::get_id();
        ++exits;
    });
    for (int key = 1; key <= 100; ++key)
        tap->deliver(handle(key));
    // Delivery begins once the thread has enabled and attached the tap.
    ASSERT_TRUE(host.waitUntilAttached(limit));
    EXPECT_TRUE(tap->isEnabled());
    for (int key = 101; key <= 200; ++key)
        tap->deliver(handle(key));
    ASSERT_TRUE(tap->waitUntilDelivered(limit));
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), 200);
        for (const std::string& name : threads)
            EXPECT_EQ(name, "ShortcutsKit.FlagsChangedTap");
    }

    const auto before = std::chrono::steady_clock::now();
    host.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms) << "the thread ends well before the limit";
    EXPECT_TRUE(host.waitForExit(0ms));
    EXPECT_EQ(exits, 1);
    EXPECT_NE(exitThread, std::this_thread::get_id()) << "the exit action runs on the host's thread";
    EXPECT_FALSE(tap->isEnabled());
    // Detached: later events go nowhere.
    const std::size_t count = seen.size();
    tap->setEnabled(true);
    tap->deliver(handle(999));
    EXPECT_TRUE(tap->waitUntilDelivered(limit));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), count);
}

TEST(TapThreadHost, TearDownOfARunningHostDisablesDetachesAndStops)
{
    TapThreadHost host("ShortcutsKit.MainEventTap");
    auto port = std::make_shared<RecordingPort>();
    auto source = std::make_shared<RecordingSource>();
    std::binary_semaphore exited{0};
    host.start(port, source, [&] { exited.release(); });
    ASSERT_TRUE(host.waitUntilAttached(limit));
    EXPECT_EQ(source->attached, 1);
    {
        std::lock_guard lock(host.lock());
        host.tearDown();
    }
    ASSERT_TRUE(exited.try_acquire_for(limit));
    EXPECT_EQ(port->calls(), (std::vector<bool>{true, false}));
    EXPECT_EQ(source->detached, 1);
    EXPECT_TRUE(host.tornDown());
}

TEST(TapThreadHost, NeverStartedHostTearsDownWithoutWaiting)
{
    TapThreadHost host("ShortcutsKit.MainEventTap");
    host.stop(std::chrono::hours(1));
    EXPECT_TRUE(host.tornDown());
    EXPECT_FALSE(host.started());
    EXPECT_FALSE(host.waitForExit(0ms));
}

// Out of processes (the test's own process in a pids group with nothing to spare): the start
// says so instead of ending the program, and the host is left as a torn-down one.
TEST(TapThreadHost, AThreadThatCannotStartFailsTheStartWithAWarning)
{
    const auto logLines = fdn::testing::processLogLines();
    TapThreadHost host("ShortcutsKit.FlagsChangedTap");
    auto port = std::make_shared<RecordingPort>();
    auto source = std::make_shared<RecordingSource>();
    std::atomic<int> exits{0};
    bool started = true;
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        started = host.start(port, source, [&] { ++exits; });
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(host.started());
    EXPECT_TRUE(host.tornDown());
    EXPECT_EQ(source->attached, 0);
    EXPECT_FALSE(port->isEnabled());
    EXPECT_FALSE(host.waitForExit(0ms)) << "no thread ran, so none ended";
    EXPECT_EQ(exits, 0);
    host.stop(std::chrono::hours(1));
    const QStringList warnings = logLines->linesFrom(fdn::LogLevel::warning);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Thread \"ShortcutsKit.FlagsChangedTap\" could not start")).size() == 1)
        << warnings.join(u'\n').toStdString();
}

} // namespace
} // namespace ShortcutsKit
