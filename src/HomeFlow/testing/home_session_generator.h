#pragma once
// A seeded, realistic history: 80% dictation sessions of about 300 characters, 20% listening
// sessions of about 3.7 KB, thirty applications, some non-ASCII text, spread over past days
// newest first. The same seed gives the same history.

#include "HomeFlow/home_session_records.h"

#include <QDateTime>
#include <QList>

#include <cstdint>

namespace HomeFlow::testing {

struct GeneratedHistory
{
    QList<HomeDictationSession> dictation;
    QList<HomeTTSSession> listening;
};

struct HomeSessionGeneratorOptions
{
    std::uint64_t seed = 47;
    qsizetype count = 100000;
    // The newest session starts shortly before this.
    QDateTime newest = QDateTime(QDate(2026, 12, 20), QTime(18, 0), Qt::UTC);
    // Average sessions per day.
    int sessionsPerDay = 60;
};

GeneratedHistory generateHomeHistory(const HomeSessionGeneratorOptions& options = {});

} // namespace HomeFlow::testing
