#include "AppUI/Controls/banner_card.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AppUI;
using namespace std::chrono_literals;

namespace {

TEST(BannerLinkedBodyTest, EscapesTheBodyAndLinksOnlyTheFirstPhrase)
{
    struct Case
    {
        const char* body;
        const char* phrase;
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        {"Open settings now", "settings", "open", R"(Open <a href="banner-link://open">settings</a> now)"},
        {"settings and settings", "settings", "s", R"(<a href="banner-link://s">settings</a> and settings)"},
        {"No phrase here", "Settings", "s", "No phrase here"},
        {"Empty phrase", "", "s", "Empty phrase"},
        // Markup of the caller stays text, inside and outside the link.
        {R"(<img src="x"> & <b>go</b>)", "<b>go</b>", "x",
         R"(&lt;img src=&quot;x&quot;&gt; &amp; <a href="banner-link://x">&lt;b&gt;go&lt;/b&gt;</a>)"},
        // An id cannot leave the attribute or change the scheme.
        {"click", "click", R"(a" onclick="x)", R"(<a href="banner-link://a%22%20onclick%3D%22x">click</a>)"},
        {"one\ntwo", "two", "t", R"(one<br><a href="banner-link://t">two</a>)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bannerLinkedBody(QString::fromUtf8(c.body), QString::fromUtf8(c.phrase), QString::fromUtf8(c.id)),
                  QString::fromUtf8(c.expected))
            << c.body;
}

TEST(ProgressArcTest, EndAngleFromTheTopClockwise)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        {0, -90}, {0.25, 0}, {1, 270}, {1.5, 270}, {-0.5, -90}, {NAN, -90}, {inf, 270}, {-inf, -90},
    };
    for (const auto& [progress, angle] : cases)
        EXPECT_DOUBLE_EQ(progressArcEndAngle(progress), angle) << progress;
}

class BannerCountdownTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    // Steps of 0.1 s until the countdown fires; -1 past `limit`.
    int stepsUntilDismiss(int limit = 1000)
    {
        for (int step = 1; step <= limit; ++step) {
            clock.advance(100ms);
            fdn::testing::runUntilIdle(clock);
            if (dismissed > 0)
                return step;
        }
        return -1;
    }

    // The timer's sleep starts on the next run of the loop.
    void show(BannerCountdown& countdown)
    {
        countdown.setShown(true);
        fdn::testing::runUntilIdle(clock);
    }

    std::unique_ptr<BannerCountdown> make(double seconds)
    {
        auto countdown = std::make_unique<BannerCountdown>(clock);
        countdown->setAutoDismissAfter(seconds);
        QObject::connect(countdown.get(), &BannerCountdown::autoDismiss, [this] { ++dismissed; });
        return countdown;
    }

    int dismissed = 0;
};

TEST_F(BannerCountdownTest, RunningSumTakesTheseManySteps)
{
    const std::pair<double, int> cases[] = {{1, 11}, {2, 20}, {3, 31}, {5, 50}, {10, 100}};
    for (const auto& [seconds, steps] : cases) {
        dismissed = 0;
        auto countdown = make(seconds);
        show(*countdown);
        EXPECT_EQ(stepsUntilDismiss(), steps) << seconds;
        EXPECT_EQ(countdown->progress(), 1.0);
        // Stays on screen: counts no further.
        clock.advance(5s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(dismissed, 1);
    }
}

TEST_F(BannerCountdownTest, HoverPausesWithoutResetting)
{
    auto countdown = make(2);
    show(*countdown);
    for (int step = 0; step < 5; ++step) {
        clock.advance(100ms);
        fdn::testing::runUntilIdle(clock);
    }
    EXPECT_NEAR(countdown->progress(), 0.25, 1e-9);
    countdown->setHovering(true);
    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_NEAR(countdown->progress(), 0.25, 1e-9);
    countdown->setHovering(false);
    EXPECT_EQ(stepsUntilDismiss(), 15);
}

TEST_F(BannerCountdownTest, NoCountdownWithoutAPositiveFiniteLength)
{
    for (double seconds : {0.0, -1.0, double(NAN), std::numeric_limits<double>::infinity()}) {
        auto countdown = make(seconds);
        show(*countdown);
        EXPECT_FALSE(countdown->isRunning()) << seconds;
        clock.advance(60s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(countdown->progress(), 0) << seconds;
    }
    EXPECT_EQ(dismissed, 0);
}

TEST_F(BannerCountdownTest, OffScreenStopsAndShownAgainContinues)
{
    auto countdown = make(1);
    show(*countdown);
    for (int step = 0; step < 4; ++step) {
        clock.advance(100ms);
        fdn::testing::runUntilIdle(clock);
    }
    countdown->setShown(false);
    clock.advance(10s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dismissed, 0);
    EXPECT_NEAR(countdown->progress(), 0.4, 1e-9);
    show(*countdown);
    EXPECT_EQ(stepsUntilDismiss(), 7);

    // Shown again after finishing: dismisses again at once.
    countdown->setShown(false);
    show(*countdown);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(BannerCountdownTest, DestroyedMidCountdownNeverCalls)
{
    auto countdown = make(1);
    show(*countdown);
    clock.advance(300ms);
    fdn::testing::runUntilIdle(clock);
    countdown.reset();
    clock.advance(5s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dismissed, 0);
}

} // namespace
