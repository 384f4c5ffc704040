#pragma once

#include <QList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace HomeFlow {

class HomeDictationSession;
class HomeTTSSession;

// All-time statistics of the Home page.
struct HomeStats
{
    std::int64_t dictatedWords = 0;
    std::int64_t listenedWords = 0;
    std::int64_t minutesSaved = 0;
    double preciseMinutesSaved = 0.0;

    HomeStats() = default;
    // Without a precise value, the rounded minutes.
    HomeStats(std::int64_t dictated, std::int64_t listened, std::int64_t minutes,
              std::optional<double> preciseMinutes = std::nullopt)
        : dictatedWords(dictated)
        , listenedWords(listened)
        , minutesSaved(minutes)
        , preciseMinutesSaved(preciseMinutes ? *preciseMinutes : static_cast<double>(minutes))
    {
    }

    static HomeStats zero() { return {}; }

    bool hasActivity() const { return dictatedWords > 0 || listenedWords > 0; }
    bool hasMinutesSaved() const { return minutesSaved > 0; }
    bool isUnderAMinute() const { return minutesSaved == 0 && preciseMinutesSaved > 0; }

    bool operator==(const HomeStats&) const = default;
};

struct HomeStatsCalculator
{
    static constexpr double typingWordsPerMinute = 40.0;
    static constexpr double speakingWordsPerMinute = 130.0;
    static constexpr double readingWordsPerMinute = 238.0;
    static constexpr double listeningWordsPerMinute = 200.0;
    static constexpr double maxPlaybackRate = 4.0;

    // The number of non-empty pieces of `text` split at every white-space character.
    static qint64 wordCount(QStringView text);

    // From totals over every stored session; negative and non-numeric inputs are clamped.
    static HomeStats calculate(std::int64_t dictatedWords, std::int64_t listenedWords, std::int64_t timedWords,
                               double timedSeconds, double listenedSeconds, double listenedSpeedSeconds);
    // The same figures from records; listening records carry no time, so they save nothing.
    static HomeStats calculateFromSessions(const QList<HomeDictationSession>& dictation,
                                           const QList<HomeTTSSession>& listening);
};

} // namespace HomeFlow
