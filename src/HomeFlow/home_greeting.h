#pragma once
// The greeting of the Home hero and the filter of the history list.

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace HomeFlow {

enum class HomeGreetingPeriod { morning, afternoon, evening };

QString rawValue(HomeGreetingPeriod period);
std::optional<HomeGreetingPeriod> homeGreetingPeriodFromRawValue(const QString& raw);
const QList<HomeGreetingPeriod>& allHomeGreetingPeriods();
size_t qHash(HomeGreetingPeriod period, size_t seed = 0) noexcept;

struct HomeGreeting
{
    // The part of the day of `time`'s hour in `zone`.
    static HomeGreetingPeriod period(const QDateTime& time, const QTimeZone& zone);
    // In the system's current time zone.
    static HomeGreetingPeriod period(const QDateTime& time);
    // The first run of non-white-space characters, as written; absent for a blank name.
    static std::optional<QString> firstName(const std::optional<QString>& displayName);
};

enum class HomeHistoryFilter { all, dictation, listening };

QString rawValue(HomeHistoryFilter filter);
std::optional<HomeHistoryFilter> homeHistoryFilterFromRawValue(const QString& raw);
const QList<HomeHistoryFilter>& allHomeHistoryFilters();
size_t qHash(HomeHistoryFilter filter, size_t seed = 0) noexcept;
// The session type the timeline query compares against: "stt", "tts", absent for `all`.
std::optional<QString> sessionType(HomeHistoryFilter filter);
QJsonValue toJson(HomeHistoryFilter filter);
// Exactly the three raw values; anything else throws fdn::DecodingError.
HomeHistoryFilter decodeHomeHistoryFilter(const QJsonValue& value);

} // namespace HomeFlow
