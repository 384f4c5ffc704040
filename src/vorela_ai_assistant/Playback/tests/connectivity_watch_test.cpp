// The network watch's transitions over a fake monitor on a fake clock: the first status, a loss
// that lasts, a loss that does not, and a return.
#include "Playback/connectivity_watch_p.h"

#include "Playback/tests/audio_service_fixture.h"

namespace vorela::playback::testing {
namespace {

using namespace std::chrono_literals;

class ConnectivityWatchTest : public fdn::testing::FakeClockTest
{
protected:
    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    ConnectivityWatch::Transitions transitions()
    {
        return {[this](bool connected) { heard.append(connected ? "status up" : "status down"); },
                [this] { return fallbackOn; }, [this] { heard.append("offline"); }, [this] { heard.append("online"); }};
    }
    void follow()
    {
        watch.follow(monitor, 10s, owner, transitions());
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<FakeNetworkMonitor> monitor = std::make_shared<FakeNetworkMonitor>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    bool fallbackOn = false;
    QStringList heard;
    ConnectivityWatch watch{clock};
};

TEST_F(ConnectivityWatchTest, ALossCountsOnlyWhenItLastsAndAReturnWithinItEndsOnlyAFallBack)
{
    struct Case
    {
        const char* name;
        fdn::Duration away;
        bool fallbackOn;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a lasting loss, then the return", 11s, false, {"status up", "offline", "online"}},
        {"a short loss", 3s, false, {"status up"}},
        {"a short loss during a fall-back", 3s, true, {"status up", "online"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        fallbackOn = c.fallbackOn;
        ConnectivityWatch fresh{clock};
        fresh.follow(monitor, 10s, owner, transitions());
        fdn::testing::runUntilIdle(clock);
        monitor->send(false);
        advance(c.away);
        monitor->send(true);
        advance(20s);
        EXPECT_EQ(heard, c.expected);
    }
}

TEST_F(ConnectivityWatchTest, AReturnWithNoLossPendingIsAlwaysTold)
{
    follow();
    monitor->send(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(heard, (QStringList{"status up", "online"}));
}

TEST_F(ConnectivityWatchTest, NothingIsToldOnceTheOwnerIsGone)
{
    follow();
    monitor->send(false);
    fdn::testing::runUntilIdle(clock);
    owner.reset();
    advance(11s);
    monitor->send(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(heard, QStringList{"status up"});
}

} // namespace
} // namespace vorela::playback::testing
