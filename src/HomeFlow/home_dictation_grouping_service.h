#pragma once
// Turns the loaded sessions into the flat history list: newest first, a day header before the
// first item of every local day.

#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_session_records.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <utility>

namespace HomeFlow {

class HomeDictationGroupingService
{
public:
    // Uses the system's time zone and locale at the moment of the call; today is judged against
    // that moment (or `now` when given).
    QList<HomeListItem> groupByDay(const QList<HomeDictationSession>& dictation,
                                   const QList<HomeTTSSession>& listening) const;
    QList<HomeListItem> groupByDay(const QList<HomeDictationSession>& dictation, const QList<HomeTTSSession>& listening,
                                   const QDateTime& now) const;

    // Newest first; at an equal start the greater id first (listening before dictation).
    static QList<std::pair<QDateTime, HomeListItem>> sortedEntries(const QList<HomeDictationSession>& dictation,
                                                                   const QList<HomeTTSSession>& listening);

    // "year-month-day" of `time` in `zone`, without leading zeros.
    static QString dayKey(const QDateTime& time, const QTimeZone& zone);
    struct DayLabel
    {
        QString label;
        bool isRelativeDay = false;
        bool operator==(const DayLabel&) const = default;
    };
    static DayLabel dayLabel(const QDateTime& time, const QTimeZone& zone, const QDateTime& now);

    // Hour (with a day-period marker where the locale has one) and minute, of the system locale.
    static QString timeFormat();
    // Abbreviated month, day and year, of the system locale.
    static QString dateFormat();
};

} // namespace HomeFlow
