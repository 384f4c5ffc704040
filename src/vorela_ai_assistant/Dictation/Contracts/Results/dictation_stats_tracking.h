#pragma once
// The signed-in user's dictation totals: words and seconds over every stored statistics row and
// over the current week. One row per dictation the result processor records. Main thread; no
// operation fails towards its caller.

#include <QCoro/QCoroTask>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace vorela {

class DictationStatsTracking
{
public:
    virtual ~DictationStatsTracking() = default;

    // Rebuilds the four totals from the stored rows.
    virtual QCoro::Task<void> loadStats() = 0;
    // Stores one row and brings the totals up to date.
    virtual QCoro::Task<void> recordSession(std::optional<QUuid> sessionId, std::int64_t wordCount,
                                            double durationSeconds) = 0;

    virtual std::int64_t totalWords() const = 0;
    virtual double totalDurationSeconds() const = 0;
    virtual std::int64_t wordsThisWeek() const = 0;
    virtual double weeklyDurationSeconds() const = 0;
};

} // namespace vorela
