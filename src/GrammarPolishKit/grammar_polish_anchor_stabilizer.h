#pragma once
// Keeps the card at the last good anchor over a few unreliable reads of the selection's geometry,
// and the dates of pausing grammar polish. Pure: the stabilizer returns its new state.

#include "grammar_polish_geometry.h"

#include <QDateTime>

#include <optional>

namespace GrammarPolishKit {

enum class SelectionReadOutcome { good, punt, missing };

struct SelectionAnchorStabilizer
{
    struct State
    {
        std::optional<GrammarPolishAnchor> lastGood;
        int consecutiveBad = 0;
        bool operator==(const State&) const = default;
    };

    struct Step
    {
        State state;
        std::optional<GrammarPolishAnchor> anchor;
    };

    // A good read replaces the anchor (even with none); a bad one keeps the last good anchor
    // until `limit` bad reads in a row; without a tracked selection everything starts over.
    static Step next(const State& state, SelectionReadOutcome outcome, const std::optional<GrammarPolishAnchor>& anchor,
                     bool hasSelection, int limit);
};

namespace GrammarPolishSnooze {

inline constexpr double oneHour = 3600;
inline constexpr double fourHours = 14400;

// What a caller stores to mean that no pause is active: the epoch, in UTC.
const QDateTime& notPausedDate();

QDateTime pausedUntil(const QDateTime& from, double seconds);
bool isActive(const QDateTime& until, const QDateTime& now);
std::optional<QDateTime> activePauseEnd(const QDateTime& until, const QDateTime& now);
bool hasExpired(bool isPaused, const QDateTime& until, const QDateTime& now);
// Tells a stored pause of four hours from one of an hour: above halfway between them.
bool isFourHourPause(double seconds);

} // namespace GrammarPolishSnooze

} // namespace GrammarPolishKit
