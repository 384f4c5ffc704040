#include "AppUI/full_window_overlay.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

using namespace std::chrono_literals;

struct SurfaceLog
{
    int made = 0;
    std::vector<QString> events;
};

class FakeSurface final : public OverlaySurface
{
public:
    FakeSurface(SurfaceLog& log, int number) : m_log(log), m_number(number) {}
    void fadeTo(qreal opacity, int durationMs) override
    {
        m_log.events.push_back(QStringLiteral("%1 fade %2 %3").arg(m_number).arg(opacity).arg(durationMs));
    }
    void takeFocus() override { m_log.events.push_back(QStringLiteral("%1 focus").arg(m_number)); }
    void remove() override
    {
        if (!m_removed)
            m_log.events.push_back(QStringLiteral("%1 remove").arg(m_number));
        m_removed = true;
    }

private:
    SurfaceLog& m_log;
    int m_number;
    bool m_removed = false;
};

class FullWindowOverlayStateTest : public fdn::testing::FakeClockTest
{
protected:
    // Cancelled timers end on the next pass, while this test's clock still exists.
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    OverlaySurfaceFactory host()
    {
        return [this] { return std::make_unique<FakeSurface>(log, ++log.made); };
    }
    void advance(std::chrono::milliseconds d)
    {
        // Timers start their sleep from the executor's queue.
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    std::vector<QString> events(std::initializer_list<const char*> list)
    {
        std::vector<QString> out;
        for (const char* e : list)
            out.push_back(QString::fromLatin1(e));
        return out;
    }

    SurfaceLog log;
};

TEST_F(FullWindowOverlayStateTest, APresentationWaitsForItsWindowThenFadesInAndTakesFocus)
{
    FullWindowOverlayState state(clock);
    state.setPresented(true);
    EXPECT_EQ(log.made, 0);
    state.setHost(host());
    EXPECT_EQ(log.events, events({"1 fade 1 250"}));
    advance(249ms);
    EXPECT_EQ(log.events.size(), 1u);
    advance(1ms);
    EXPECT_EQ(log.events, events({"1 fade 1 250", "1 focus"}));
}

TEST_F(FullWindowOverlayStateTest, DismissingDuringTheFadeInFadesOutAndNeverFocuses)
{
    FullWindowOverlayState state(clock);
    state.setHost(host());
    state.setPresented(true);
    advance(100ms);
    state.setPresented(false);
    advance(500ms);
    EXPECT_EQ(log.events, events({"1 fade 1 250", "1 fade 0 200", "1 remove"}));
    EXPECT_EQ(state.leavingCount(), 0u);
}

TEST_F(FullWindowOverlayStateTest, ABackgroundClickWritesTheBindingAndFadesOut)
{
    FullWindowOverlayState state(clock);
    std::vector<bool> written;
    state.setPresentedChanged([&written](bool v) { written.push_back(v); });
    state.setHost(host());
    state.setPresented(true);
    advance(300ms);
    state.backgroundClicked(false);
    EXPECT_TRUE(state.isShown());
    state.backgroundClicked(true);
    EXPECT_EQ(written, std::vector<bool>{false});
    EXPECT_FALSE(state.isPresented());
    advance(200ms);
    EXPECT_EQ(log.events.back(), QStringLiteral("1 remove"));
}

TEST_F(FullWindowOverlayStateTest, DisappearingRemovesAtOnceAndResetsTheBinding)
{
    FullWindowOverlayState state(clock);
    std::vector<bool> written;
    state.setPresentedChanged([&written](bool v) { written.push_back(v); });
    state.setHost(host());
    state.setPresented(true);
    state.disappear();
    EXPECT_EQ(log.events, events({"1 fade 1 250", "1 remove"}));
    EXPECT_EQ(written, std::vector<bool>{false});
    advance(1s);
    EXPECT_EQ(log.events.size(), 2u); // the pending focus never fires
}

TEST_F(FullWindowOverlayStateTest, PresentingTwiceMakesOneSurface)
{
    FullWindowOverlayState state(clock);
    state.setHost(host());
    state.setPresented(true);
    state.setPresented(true);
    state.setHost(host());
    EXPECT_EQ(log.made, 1);
}

TEST_F(FullWindowOverlayStateTest, DestroyingTheStateEndsItsTimersAndSurfaces)
{
    {
        FullWindowOverlayState state(clock);
        state.setHost(host());
        state.setPresented(true);
        advance(300ms);
        state.setPresented(false); // fading out
        state.setPresented(true); // a second one fading in
    }
    const auto count = log.events.size();
    advance(1s);
    EXPECT_EQ(log.events.size(), count);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), QStringLiteral("1 remove")), 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), QStringLiteral("2 remove")), 1);
}

} // namespace
} // namespace AppUI
