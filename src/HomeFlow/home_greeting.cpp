#include "HomeFlow/home_greeting.h"

#include "Foundation/json.h"

namespace HomeFlow {

QString rawValue(HomeGreetingPeriod period)
{
    switch (period) {
    case HomeGreetingPeriod::morning:
        return QStringLiteral("morning");
    case HomeGreetingPeriod::afternoon:
        return QStringLiteral("afternoon");
    case HomeGreetingPeriod::evening:
        return QStringLiteral("evening");
    }
    return QStringLiteral("morning");
}

const QList<HomeGreetingPeriod>& allHomeGreetingPeriods()
{
    static const QList<HomeGreetingPeriod> all{HomeGreetingPeriod::morning, HomeGreetingPeriod::afternoon,
                                               HomeGreetingPeriod::evening};
    return all;
}

std::optional<HomeGreetingPeriod> homeGreetingPeriodFromRawValue(const QString& raw)
{
    for (const auto period : allHomeGreetingPeriods()) {
        if (raw == rawValue(period))
            return period;
    }
    return std::nullopt;
}

size_t qHash(HomeGreetingPeriod period, size_t seed) noexcept
{
    return qHash(rawValue(period), seed);
}

HomeGreetingPeriod HomeGreeting::period(const QDateTime& time, const QTimeZone& zone)
{
    const int hour = time.toTimeZone(zone).time().hour();
    if (hour < 12)
        return HomeGreetingPeriod::morning;
    if (hour < 17)
        return HomeGreetingPeriod::afternoon;
    return HomeGreetingPeriod::evening;
}

HomeGreetingPeriod HomeGreeting::period(const QDateTime& time)
{
    return period(time, QTimeZone::systemTimeZone());
}

std::optional<QString> HomeGreeting::firstName(const std::optional<QString>& displayName)
{
    if (!displayName)
        return std::nullopt;
    const QString& name = *displayName;
    qsizetype begin = 0;
    while (begin < name.size() && name[begin].isSpace())
        ++begin;
    if (begin == name.size())
        return std::nullopt;
    qsizetype end = begin;
    while (end < name.size() && !name[end].isSpace())
        ++end;
    return name.mid(begin, end - begin);
}

QString rawValue(HomeHistoryFilter filter)
{
    switch (filter) {
    case HomeHistoryFilter::all:
        return QStringLiteral("all");
    case HomeHistoryFilter::dictation:
        return QStringLiteral("dictation");
    case HomeHistoryFilter::listening:
        return QStringLiteral("listening");
    }
    return QStringLiteral("all");
}

const QList<HomeHistoryFilter>& allHomeHistoryFilters()
{
    static const QList<HomeHistoryFilter> all{HomeHistoryFilter::all, HomeHistoryFilter::dictation,
                                              HomeHistoryFilter::listening};
    return all;
}

std::optional<HomeHistoryFilter> homeHistoryFilterFromRawValue(const QString& raw)
{
    for (const auto filter : allHomeHistoryFilters()) {
        if (raw == rawValue(filter))
            return filter;
    }
    return std::nullopt;
}

size_t qHash(HomeHistoryFilter filter, size_t seed) noexcept
{
    return qHash(rawValue(filter), seed);
}

std::optional<QString> sessionType(HomeHistoryFilter filter)
{
    switch (filter) {
    case HomeHistoryFilter::all:
        return std::nullopt;
    case HomeHistoryFilter::dictation:
        return QStringLiteral("stt");
    case HomeHistoryFilter::listening:
        return QStringLiteral("tts");
    }
    return std::nullopt;
}

QJsonValue toJson(HomeHistoryFilter filter)
{
    return rawValue(filter);
}

HomeHistoryFilter decodeHomeHistoryFilter(const QJsonValue& value)
{
    if (!value.isString())
        fdn::json_detail::throwTypeMismatch("String", value);
    const auto filter = homeHistoryFilterFromRawValue(value.toString());
    if (!filter)
        throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted,
                                 QStringLiteral("Cannot initialize HomeHistoryFilter from invalid String value ")
                                     + value.toString());
    return *filter;
}

} // namespace HomeFlow
