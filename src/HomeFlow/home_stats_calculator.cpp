#include "HomeFlow/home_stats_calculator.h"

namespace HomeFlow {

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

} // namespace HomeFlow
