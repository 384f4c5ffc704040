// The capture-state cache over a producer the test holds: answers from the cache, one refresh
// per device in flight, one producer call at a time, invalidation, a cache that goes away while
// it refreshes, and a producer that never answers.
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "Foundation/serial_queue.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using State = AudioInputDeviceCaptureState;

// Each read waits until the test opens the gate (or it is open), then answers the device's state.
class HeldProducer
{
public:
    AudioInputCaptureStateCache::Producer producer()
    {
        return [this](std::uint32_t device) {
            const int running = ++m_running;
            m_mostAtOnce = std::max(m_mostAtOnce.load(), running);
            std::unique_lock lock(m_mutex);
            ++m_calls;
            m_changed.wait(lock, [this] { return m_open || m_released > 0; });
            if (!m_open)
                --m_released;
            --m_running;
            return State{device % 2 == 0, float(device) / 10};
        };
    }

    // Lets one waiting or coming read answer.
    void releaseOne()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_released = 0;
    int m_calls = 0;
    std::atomic<int> m_running{0};
    std::atomic<int> m_mostAtOnce{0};
};

QCoro::Task<void> finished(fdn::TaskHandle<void> task)
{
    co_await task.finished();
}

void await(const fdn::TaskHandle<void>& task)
{
    fdn::testing::runTask(finished(task));
}

class AudioInputCaptureStateCacheTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Lets every held read end before the queue joins its thread, and no refresh outlive
        // the test.
        held.open();
        if (cache) {
            for (const auto& [device, running] : std::map(cache->inFlight()))
                await(running.task);
        }
    }

    HeldProducer held;
    // The reads' bound runs on the system clock: runs on this one only drain posted work.
    fdn::FakeClock clock;
    fdn::SerialQueue queue{QStringLiteral("test.captureStateProducer")};
    std::shared_ptr<AudioInputCaptureStateCache> cache = AudioInputCaptureStateCache::create(held.producer(),
                                                                                             queue.executor());
};

TEST_F(AudioInputCaptureStateCacheTest, ReadsAnswerFromTheCacheAndShareTheRunningRefresh)
{
    EXPECT_EQ(cache->snapshot(4), std::nullopt);
    EXPECT_EQ(cache->snapshot(4), std::nullopt);
    EXPECT_FALSE(cache->hasSnapshot(4));
    const fdn::TaskHandle<void> first = cache->refresh(4);
    const fdn::TaskHandle<void> second = cache->refresh(4);
    ASSERT_EQ(cache->inFlight().size(), 1U);
    held.open();
    await(second);
    EXPECT_TRUE(first.isFinished()) << "both calls were given the same refresh";
    EXPECT_EQ(held.calls(), 1);
    EXPECT_TRUE(cache->inFlight().empty());

    EXPECT_EQ(cache->snapshot(4), (State{true, 0.4F}));
    ASSERT_EQ(cache->inFlight().size(), 1U) << "every read keeps the cache warm";
    await(cache->inFlight().at(4).task);
    EXPECT_EQ(held.calls(), 2);
}

TEST_F(AudioInputCaptureStateCacheTest, AStateWithNothingKnownIsStoredLikeAnyOther)
{
    auto empty = AudioInputCaptureStateCache::create([](std::uint32_t) { return State{}; }, queue.executor());
    await(empty->refresh(9));
    EXPECT_TRUE(empty->hasSnapshot(9));
    EXPECT_EQ(empty->snapshot(9), State{});
    await(empty->inFlight().at(9).task);
}

TEST_F(AudioInputCaptureStateCacheTest, TwoDevicesNeverReadAtTheSameTime)
{
    const fdn::TaskHandle<void> a = cache->refresh(1);
    const fdn::TaskHandle<void> b = cache->refresh(2);
    fdn::testing::runUntilIdle(clock);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(held.calls(), 1) << "the second read waits for the first";
    held.open();
    await(a);
    await(b);
    EXPECT_EQ(held.mostAtOnce(), 1);
    EXPECT_EQ(cache->snapshots().size(), 2U);
}

TEST_F(AudioInputCaptureStateCacheTest, InvalidationDropsTheRunningRefreshAndStartsAnew)
{
    const fdn::TaskHandle<void> old = cache->refresh(4);
    cache->invalidate(false);
    EXPECT_TRUE(cache->inFlight().empty());
    const fdn::TaskHandle<void> fresh = cache->refresh(4);
    EXPECT_EQ(cache->inFlight().at(4).generation, 1);
    held.releaseOne();
    await(old);
    EXPECT_FALSE(cache->hasSnapshot(4)) << "the read of the old generation is dropped";
    EXPECT_EQ(cache->inFlight().size(), 1U) << "and leaves the new refresh in place";
    held.releaseOne();
    await(fresh);
    EXPECT_EQ(cache->snapshot(4), (State{true, 0.4F}));
    await(cache->inFlight().at(4).task);

    cache->invalidate(true);
    EXPECT_TRUE(cache->snapshots().empty());
    EXPECT_EQ(cache->generation(), 2);
}

// Every device the cache announces, as it comes.
struct Announced
{
    explicit Announced(AudioInputCaptureStateCache& cache)
    {
        task = fdn::spawn(fdn::mainExecutor(),
                          [this, stream = cache.changes()](std::stop_token token) mutable -> QCoro::Task<void> {
                              while (const std::optional<std::uint32_t> device = co_await stream.next(token))
                                  devices.push_back(*device);
                          });
    }
    ~Announced() { task.cancel(); }
    Announced(const Announced&) = delete;
    Announced& operator=(const Announced&) = delete;

    std::vector<std::uint32_t> devices;
    fdn::TaskHandle<void> task;
};

TEST_F(AudioInputCaptureStateCacheTest, AGainChangeIsReadAgainAndOnlyAStateThatDiffersIsAnnounced)
{
    std::atomic<bool> muted{false};
    const auto gains = AudioInputCaptureStateCache::create(
        [&](std::uint32_t) {
        return State{muted.load(), 0.5F};
        },
        queue.executor());
    Announced announced(*gains);
    await(gains->refresh(4));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(announced.devices, std::vector<std::uint32_t>{4}) << "the first state";
    await(gains->refresh(4));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(announced.devices, std::vector<std::uint32_t>{4}) << "the same state again";

    muted = true;
    gains->noteGainChanged(4);
    ASSERT_EQ(gains->inFlight().count(4), 1U);
    await(gains->inFlight().at(4).task);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(gains->snapshots().at(4), (State{true, 0.5F}));
    EXPECT_EQ(announced.devices, (std::vector<std::uint32_t>{4, 4}));
}

TEST_F(AudioInputCaptureStateCacheTest, AGainChangeDuringARefreshStartsAnotherRead)
{
    const fdn::TaskHandle<void> before = cache->refresh(4);
    cache->noteGainChanged(4);
    ASSERT_EQ(cache->inFlight().count(4), 1U);
    EXPECT_EQ(cache->inFlight().at(4).generation, 1) << "the read that may predate the change is dropped";
    const fdn::TaskHandle<void> after = cache->inFlight().at(4).task;
    held.open();
    await(before);
    await(after);
    EXPECT_EQ(held.calls(), 2);
    EXPECT_EQ(cache->snapshot(4), (State{true, 0.4F}));
}

TEST_F(AudioInputCaptureStateCacheTest, ACacheThatGoesAwayLetsItsRefreshEndUnstored)
{
    const fdn::TaskHandle<void> task = cache->refresh(3);
    const std::weak_ptr<AudioInputCaptureStateCache> weak = cache;
    cache.reset();
    EXPECT_TRUE(weak.expired());
    held.open();
    await(task);
    EXPECT_EQ(fdn::AnyTask(task).failure(), nullptr);
    EXPECT_EQ(held.calls(), 1);
}

TEST_F(AudioInputCaptureStateCacheTest, AReadThatNeverAnswersEndsAfterItsBoundWithNothingKnown)
{
    QElapsedTimer elapsed;
    elapsed.start();
    await(cache->refresh(6));
    EXPECT_GE(elapsed.elapsed(), 900) << "not before the bound";
    EXPECT_EQ(cache->snapshot(6), State{}) << "the unanswered read is stored as nothing known";
    EXPECT_EQ(held.calls(), 1);
}

// The process's producer queue holds no thread between reads: it ends 10 s after the last, and
// the next refresh is read on a new one.
TEST(AudioInputCaptureStateCacheSharedQueue, ItsThreadEndsWhenIdleAndTheNextRefreshStillReads)
{
    using fdn::testing::threadsNamed;
    const QString producerThread = QStringLiteral("com.vorela.dict");
    std::atomic<float> volume{0.25F};
    const auto shared = AudioInputCaptureStateCache::create([&volume](std::uint32_t) {
        return State{false, volume.load()};
    });
    await(shared->refresh(3));
    EXPECT_EQ(shared->snapshots().at(3), (State{false, 0.25F}));
    EXPECT_EQ(threadsNamed(producerThread), 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return threadsNamed(producerThread) == 0; }, 15s));

    volume = 0.5F;
    shared->invalidate(true);
    await(shared->refresh(3));
    EXPECT_EQ(shared->snapshots().at(3), (State{false, 0.5F}));
}

} // namespace
} // namespace vorela
