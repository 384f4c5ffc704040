#include "AppUI/dock_reveal.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

const QRect screen(0, 0, 1920, 1080);
const QRect bottomDock(0, 1000, 1920, 80);

class DockRevealTest : public fdn::testing::FakeClockTest
{
protected:
    // The polling task ends on the next pass, while this test's clock still exists.
    void TearDown() override
    {
        owned.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void cycle()
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::milliseconds(DockReveal::pollIntervalMs));
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<Platform::FakeDockFrameReader> reader = std::make_shared<Platform::FakeDockFrameReader>();
    std::unique_ptr<DockReveal> owned = std::make_unique<DockReveal>(
        reader, nullptr, [] { return QList<QRect>{screen}; }, clock);
    DockReveal& reveal = *owned;
};

TEST_F(DockRevealTest, ClientsHoldTrackingAsASet)
{
    reader->setAnswer(bottomDock);
    reveal.acquire(DockRevealClient::dictationPill);
    reveal.acquire(DockRevealClient::dictationPill);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reveal.lastDockFrame(), QRectF(bottomDock));
    reveal.release(DockRevealClient::miniPlayer); // not held: nothing changes
    EXPECT_TRUE(reveal.isTracking());
    reveal.release(DockRevealClient::dictationPill);
    EXPECT_FALSE(reveal.isTracking());
    EXPECT_EQ(reveal.lastDockFrame(), std::nullopt);
    const int reads = reader->readCount();
    cycle();
    cycle();
    EXPECT_EQ(reader->readCount(), reads);
}

TEST_F(DockRevealTest, OneTaskServesBothClientsUntilTheLastRelease)
{
    reader->setAnswer(bottomDock);
    reveal.acquire(DockRevealClient::dictationPill);
    reveal.acquire(DockRevealClient::miniPlayer);
    cycle();
    EXPECT_EQ(reader->readCount(), 2); // one read per cycle, not per client
    reveal.release(DockRevealClient::dictationPill);
    EXPECT_TRUE(reveal.isTracking());
    reveal.release(DockRevealClient::miniPlayer);
    EXPECT_FALSE(reveal.isTracking());
}

TEST_F(DockRevealTest, TheThirdMissInARowForgetsTheFrame)
{
    const QRect moved(0, 990, 1920, 90);
    reader->script({bottomDock, std::nullopt, std::nullopt, std::nullopt, moved});
    reveal.acquire(DockRevealClient::miniPlayer);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(reveal.lastDockFrame(), QRectF(bottomDock));
    cycle();
    cycle();
    EXPECT_EQ(reveal.lastDockFrame(), QRectF(bottomDock));
    cycle();
    EXPECT_EQ(reveal.lastDockFrame(), std::nullopt);
    cycle();
    EXPECT_EQ(reveal.lastDockFrame(), QRectF(moved));
}

// Released while a read is under way: the read's answer is dropped.
class ReleasingReader final : public Platform::DockFrameReader
{
public:
    std::function<void()> during;
    std::optional<QRect> readDockFrame(const QList<QRect>&) override
    {
        if (during)
            during();
        return bottomDock;
    }
};

TEST_F(DockRevealTest, AReadThatEndsAfterTheLastReleaseStoresNothing)
{
    auto releasing = std::make_shared<ReleasingReader>();
    DockReveal own(
        releasing, nullptr, [] { return QList<QRect>{screen}; }, clock);
    releasing->during = [&own] { own.release(DockRevealClient::dictationPill); };
    own.acquire(DockRevealClient::dictationPill);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(own.lastDockFrame(), std::nullopt);
}

TEST_F(DockRevealTest, ReadsRunOnTheWorkerQueue)
{
    auto queue = std::make_shared<fdn::SerialQueue>(QStringLiteral("DockRevealTest"));
    DockReveal threaded(
        reader, queue, [] { return QList<QRect>{screen}; }, clock);
    reader->setAnswer(bottomDock);
    threaded.acquire(DockRevealClient::miniPlayer);
    EXPECT_TRUE(fdn::testing::eventually([&] { return threaded.lastDockFrame().has_value(); }, 5s, &clock));
    threaded.release(DockRevealClient::miniPlayer);
}

TEST_F(DockRevealTest, ADockOnAnotherScreenLeavesTheAvailableGeometry)
{
    reader->setAnswer(bottomDock);
    reveal.acquire(DockRevealClient::miniPlayer);
    fdn::testing::runUntilIdle(clock);
    const ScreenFrames other{QRectF(1920, 0, 1280, 1024), QRectF(1920, 30, 1280, 994)};
    EXPECT_EQ(reveal.dockRect(other.geometry), std::nullopt);
    EXPECT_EQ(reveal.dockFrame(other), other.availableGeometry);
    const ScreenFrames own{QRectF(screen), QRectF(0, 30, 1920, 1050)};
    EXPECT_EQ(reveal.dockFrame(own), QRectF(0, 30, 1920, 970));
}

TEST(DockFrameExcludingTest, OneEdgeMovesInUpToTheDock)
{
    const QRectF frame(0, 0, 1000, 800);
    const QRectF base(0, 20, 1000, 780);
    struct Case
    {
        const char* what;
        std::optional<QRectF> dock;
        QRectF expected;
    };
    for (const Case& c : {
             Case{"no dock", std::nullopt, base},
             Case{"off the screen", QRectF(1000, 700, 300, 100), base},
             Case{"bottom", QRectF(0, 740, 1000, 60), QRectF(0, 20, 1000, 720)},
             Case{"7.9 thick", QRectF(0, 792.1, 1000, 7.9), base},
             Case{"exactly 8 thick", QRectF(0, 792, 1000, 8), QRectF(0, 20, 1000, 772)},
             Case{"thicker than half the smaller side", QRectF(0, 390, 1000, 410), base},
             Case{"square counts as bottom", QRectF(450, 700, 100, 100), QRectF(0, 20, 1000, 680)},
             Case{"left", QRectF(0, 100, 60, 600), QRectF(60, 20, 940, 780)},
             Case{"right", QRectF(940, 100, 60, 600), QRectF(0, 20, 940, 780)},
             Case{"centred column counts as right", QRectF(470, 100, 60, 600), QRectF(0, 20, 470, 780)},
             Case{"base already clear of a bottom dock", QRectF(0, 790, 1000, 10), QRectF(0, 20, 1000, 770)},
         }) {
        EXPECT_EQ(DockReveal::frameExcludingDock(c.dock, base, frame), c.expected) << c.what;
    }
    // A base edge already inside the dock's inner edge comes back unchanged.
    const QRectF small(100, 100, 300, 300);
    EXPECT_EQ(DockReveal::frameExcludingDock(QRectF(0, 740, 1000, 60), small, frame), small);
}

} // namespace
} // namespace AppUI
