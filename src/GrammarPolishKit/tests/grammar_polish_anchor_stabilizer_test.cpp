// The card's anchor over unreliable geometry reads, and the dates of a pause.
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using Outcome = SelectionReadOutcome;

TEST(GrammarPolishAnchorStabilizerTest, KeepsTheLastGoodAnchorUpToTheLimit)
{
    const GrammarPolishAnchor a = GrammarPolishAnchor::selection({10, 20, 100, 18});
    const GrammarPolishAnchor b = GrammarPolishAnchor::field({0, 0, 400, 300});
    struct Read
    {
        Outcome outcome;
        std::optional<GrammarPolishAnchor> anchor;
        bool hasSelection;
        std::optional<GrammarPolishAnchor> used;
        int bad;
    };
    // One sequence with a limit of 3, each read fed the state of the one before.
    const Read reads[] = {
        {Outcome::good, a, true, a, 0},
        {Outcome::punt, std::nullopt, true, a, 1},
        {Outcome::missing, std::nullopt, true, a, 2},
        {Outcome::punt, std::nullopt, true, std::nullopt, 3},
        {Outcome::missing, b, true, std::nullopt, 4},
        {Outcome::good, b, true, b, 0},
        {Outcome::missing, std::nullopt, true, b, 1},
        {Outcome::good, std::nullopt, true, std::nullopt, 0},
        {Outcome::punt, std::nullopt, true, std::nullopt, 1},
        {Outcome::good, a, true, a, 0},
        {Outcome::good, b, false, std::nullopt, 0},
        {Outcome::punt, std::nullopt, true, std::nullopt, 1},
    };
    SelectionAnchorStabilizer::State state;
    int step = 0;
    for (const Read& read : reads) {
        const auto next = SelectionAnchorStabilizer::next(state, read.outcome, read.anchor, read.hasSelection, 3);
        EXPECT_EQ(next.anchor, read.used) << "read " << step;
        EXPECT_EQ(next.state.consecutiveBad, read.bad) << "read " << step;
        EXPECT_EQ(next.state.lastGood, read.used) << "read " << step;
        state = next.state;
        ++step;
    }
}

TEST(GrammarPolishAnchorStabilizerTest, LimitOneDropsAtOnceAndTheCountSaturates)
{
    const GrammarPolishAnchor a = GrammarPolishAnchor::selection({10, 20, 100, 18});
    const auto dropped = SelectionAnchorStabilizer::next({a, 0}, Outcome::punt, std::nullopt, true, 1);
    EXPECT_EQ(dropped.anchor, std::nullopt);
    const auto saturated = SelectionAnchorStabilizer::next({a, std::numeric_limits<int>::max()}, Outcome::missing, a,
                                                           true, 3);
    EXPECT_EQ(saturated.state.consecutiveBad, std::numeric_limits<int>::max());
    EXPECT_EQ(saturated.anchor, std::nullopt);
}

TEST(GrammarPolishSnoozeTest, PauseDates)
{
    using namespace GrammarPolishSnooze;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(notPausedDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(pausedUntil(now, oneHour), now.addSecs(3600));
    EXPECT_EQ(pausedUntil(now, 1.5), now.addMSecs(1500));
    EXPECT_EQ(pausedUntil(now, std::numeric_limits<double>::quiet_NaN()), now);

    struct Case
    {
        QDateTime until;
        bool paused;
        bool active;
        bool expired;
    };
    const Case cases[] = {
        {now.addSecs(1), true, true, false},    {now, true, false, true},
        {now.addSecs(-1), true, false, true},   {now.addSecs(-1), false, false, false},
        {notPausedDate(), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isActive(c.until, now), c.active) << c.until.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(activePauseEnd(c.until, now), c.active ? std::optional(c.until) : std::nullopt);
        EXPECT_EQ(hasExpired(c.paused, c.until, now), c.expired) << c.until.toString(Qt::ISODate).toStdString();
    }

    const std::pair<double, bool> durations[] = {{3600, false}, {9000, false}, {9001, true}, {14400, true}};
    for (const auto& [seconds, fourHour] : durations)
        EXPECT_EQ(isFourHourPause(seconds), fourHour) << seconds;
}

} // namespace
