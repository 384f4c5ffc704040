// The desktop notices the pill follows: which come at once, which after their delay, and that
// stopping ends them all.

#include "Dictation/Pill/pill_desktop_notices.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class PillDesktopNoticesTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<testing::FakePillDesktop> desktop = std::make_shared<testing::FakePillDesktop>();
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::map<std::string, int> heard;
    PillDesktopNotices notices{desktop,
                               clock,
                               {[this] { ++heard["screens"]; }, [this] { ++heard["workArea"]; },
                                [this] { ++heard["space"]; }, [this] { ++heard["stacking"]; },
                                [this] { ++heard["pointer"]; }}};

    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
};

struct NoticeCase
{
    int kind;
    const char* hook;
    fdn::Duration delay;
};

TEST_F(PillDesktopNoticesTest, EachNoticeReachesItsHookAfterItsDelay)
{
    notices.start(owner);
    EXPECT_EQ(desktop->observerCount(), 5u);
    const std::vector<NoticeCase> cases = {{0, "screens", 0ms},
                                           {1, "workArea", PillDesktopNotices::workAreaDelay},
                                           {2, "space", PillDesktopNotices::activeSpaceDelay},
                                           {3, "stacking", 0ms},
                                           {4, "pointer", 0ms}};
    for (const auto& c : cases) {
        desktop->notify(c.kind);
        if (c.delay > 0ms) {
            advance(c.delay - 1ms);
            EXPECT_EQ(heard[c.hook], 0) << c.hook << " before its delay";
            advance(1ms);
        } else {
            fdn::testing::runUntilIdle(clock);
        }
        EXPECT_EQ(heard[c.hook], 1) << c.hook;
    }
    notices.stop();
}

TEST_F(PillDesktopNoticesTest, ARepeatedDelayedNoticeWaitsAnewAndStoppingEndsEverything)
{
    notices.start(owner);
    desktop->notify(1);
    advance(200ms);
    desktop->notify(1);
    advance(200ms);
    EXPECT_EQ(heard["workArea"], 0);
    advance(100ms);
    EXPECT_EQ(heard["workArea"], 1);

    desktop->notify(2);
    notices.stop();
    EXPECT_EQ(desktop->observerCount(), 0u);
    advance(1s);
    EXPECT_EQ(heard["space"], 0) << "a pending notice goes with the stop";
}

TEST_F(PillDesktopNoticesTest, NoHookRunsOnceTheOwnerIsGone)
{
    notices.start(owner);
    desktop->notify(1);
    owner.reset();
    desktop->notify(0);
    advance(1s);
    EXPECT_TRUE(heard.empty());
    notices.stop();
}

} // namespace
} // namespace vorela
