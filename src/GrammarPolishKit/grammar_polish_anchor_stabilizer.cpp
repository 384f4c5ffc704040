#include "grammar_polish_anchor_stabilizer.h"

#include <climits>
#include <cmath>

namespace GrammarPolishKit {

SelectionAnchorStabilizer::Step SelectionAnchorStabilizer::next(const State& state, SelectionReadOutcome outcome,
                                                                const std::optional<GrammarPolishAnchor>& anchor,
                                                                bool hasSelection, int limit)
{
    if (!hasSelection)
        return {State{}, std::nullopt};
    if (outcome == SelectionReadOutcome::good)
        return {State{anchor, 0}, anchor};
    const int count = state.consecutiveBad == INT_MAX ? INT_MAX : state.consecutiveBad + 1;
    if (count < limit && state.lastGood)
        return {State{state.lastGood, count}, state.lastGood};
    return {State{std::nullopt, count}, std::nullopt};
}

namespace GrammarPolishSnooze {

const QDateTime& notPausedDate()
{
    static const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return epoch;
}

QDateTime pausedUntil(const QDateTime& from, double seconds)
{
    // A duration that is no number adds nothing; huge ones stop at the range of milliseconds.
    if (std::isnan(seconds))
        return from;
    const double milliseconds = std::clamp(seconds * 1000.0, -9.2e18, 9.2e18);
    return from.addMSecs(qint64(std::llround(milliseconds)));
}

bool isActive(const QDateTime& until, const QDateTime& now)
{
    return until > now;
}

std::optional<QDateTime> activePauseEnd(const QDateTime& until, const QDateTime& now)
{
    if (until > now)
        return until;
    return std::nullopt;
}

bool hasExpired(bool isPaused, const QDateTime& until, const QDateTime& now)
{
    return isPaused && !(until > now);
}

bool isFourHourPause(double seconds)
{
    return seconds > (oneHour + fourHours) / 2;
}

} // namespace GrammarPolishSnooze

} // namespace GrammarPolishKit
