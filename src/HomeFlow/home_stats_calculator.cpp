#include "HomeFlow/home_stats_calculator.h"

#include "HomeFlow/home_session_records.h"

#include <algorithm>
#include <cmath>

namespace HomeFlow {

namespace {

// Typing time against speaking time, in minutes; never negative.
double dictationMinutes(double dictated, double timed, double timedSeconds)
{
    const double minutes = dictated / HomeStatsCalculator::typingWordsPerMinute
        - ((dictated - timed) / HomeStatsCalculator::speakingWordsPerMinute + timedSeconds / 60.0);
    return std::isnan(minutes) || minutes < 0 ? 0.0 : minutes;
}

std::int64_t roundedMinutes(double minutes)
{
    return static_cast<std::int64_t>(std::round(minutes));
}

} // namespace

qint64 HomeStatsCalculator::wordCount(QStringView text)
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

HomeStats HomeStatsCalculator::calculate(std::int64_t dictatedWords, std::int64_t listenedWords,
                                         std::int64_t timedWords, double timedSeconds, double listenedSeconds,
                                         double listenedSpeedSeconds)
{
    const std::int64_t d = std::max<std::int64_t>(dictatedWords, 0);
    const std::int64_t t = std::clamp<std::int64_t>(timedWords, 0, d);
    const double s = timedSeconds >= 0 ? timedSeconds : 0.0;
    const double m = dictationMinutes(static_cast<double>(d), static_cast<double>(t), s);

    double l = 0.0;
    if (listenedSeconds > 0 && listenedSpeedSeconds > 0) {
        const double rate = std::min(maxPlaybackRate, listenedSpeedSeconds / listenedSeconds);
        l = ((rate * listeningWordsPerMinute) / readingWordsPerMinute - 1.0) * (listenedSeconds / 60.0);
        if (std::isnan(l) || l < 0)
            l = 0.0;
    }
    const double p = l + m;
    return HomeStats(d, std::max<std::int64_t>(listenedWords, 0), roundedMinutes(p), p);
}

HomeStats HomeStatsCalculator::calculateFromSessions(const QList<HomeDictationSession>& dictation,
                                                     const QList<HomeTTSSession>& listening)
{
    std::int64_t d = 0;
    std::int64_t t = 0;
    double s = 0.0;
    for (const auto& session : dictation) {
        const std::int64_t words = std::max<std::int64_t>(session.wordCount(), 0);
        d += words;
        if (session.duration() && *session.duration() > 0) {
            t += words;
            s += *session.duration();
        }
    }
    std::int64_t listened = 0;
    for (const auto& session : listening)
        listened += wordCount(session.text());
    const double p = dictationMinutes(static_cast<double>(d), static_cast<double>(std::clamp<std::int64_t>(t, 0, d)),
                                      s);
    return HomeStats(d, listened, roundedMinutes(p), p);
}

} // namespace HomeFlow
