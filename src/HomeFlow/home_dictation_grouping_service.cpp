#include "HomeFlow/home_dictation_grouping_service.h"

#include "HomeFlow/home_flow_strings.h"
#include "HomeFlow/home_session_records_p.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace HomeFlow {

namespace {

// The local settings every derived text depends on; a change starts a new generation, so each
// record works its texts out again once.
struct LocalSettings
{
    QByteArray zoneId;
    QString localeName;
    QString timeFormat;
    QString dateFormat;
    std::uint64_t generation = 0;
};

QString shortDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The long form without its weekday, with the abbreviated month.
    for (const auto* weekday : {"dddd", "ddd"}) {
        const qsizetype at = format.indexOf(QLatin1String(weekday));
        if (at < 0)
            continue;
        qsizetype end = at + static_cast<qsizetype>(qstrlen(weekday));
        while (end < format.size() && !format[end].isLetter() && format[end] != u'\'')
            ++end;
        format.remove(at, end - at);
        break;
    }
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    if (!format.contains(QLatin1String("MMM")))
        return QStringLiteral("MMM d, yyyy");
    return format.trimmed();
}

std::mutex settingsMutex;
LocalSettings currentSettings;

// Reads the system's zone and locale once per call of the grouping.
LocalSettings refreshedSettings()
{
    const QLocale locale = QLocale::system();
    QByteArray zone = QTimeZone::systemTimeZoneId();
    QString name = locale.name() + u'|' + locale.timeFormat(QLocale::ShortFormat);
    std::lock_guard lock(settingsMutex);
    if (currentSettings.generation == 0 || currentSettings.zoneId != zone || currentSettings.localeName != name) {
        currentSettings.zoneId = std::move(zone);
        currentSettings.localeName = std::move(name);
        currentSettings.timeFormat = locale.timeFormat(QLocale::ShortFormat);
        currentSettings.dateFormat = shortDateFormat(locale);
        ++currentSettings.generation;
    }
    return currentSettings;
}

QString dayKeyText(const QDate& date)
{
    if (!date.isValid())
        return QStringLiteral("0-0-0");
    return QString::number(date.year()) + u'-' + QString::number(date.month()) + u'-' + QString::number(date.day());
}

// Local offsets and time texts of one grouping call. Offsets are looked up per UTC day: when
// both ends of a day share an offset, so does every instant inside it (zones change at most
// once a day).
class LocalClock
{
public:
    LocalClock(const LocalSettings& settings, QLocale locale) : settings_(settings), locale_(std::move(locale)) {}

    HomeLocalTimeTexts texts(qint64 utcMSecs)
    {
        const qint64 local = utcMSecs + qint64(offsetAt(utcMSecs)) * 1000;
        const qint64 day = floorDiv(local, kDayMSecs);
        const int msOfDay = int(local - day * kDayMSecs);
        const QDate date = QDate::fromJulianDay(kJulianDayOf1970 + day);
        HomeLocalTimeTexts t;
        t.generation = settings_.generation;
        t.dayKey = dayKeyText(date);
        t.timeText = timeText(msOfDay / 1000);
        t.localDayNumber = date.toJulianDay();
        return t;
    }

private:
    static constexpr qint64 kDayMSecs = 86400000;
    static constexpr qint64 kBucketMSecs = 86400000;
    static constexpr qint64 kJulianDayOf1970 = 2440588;

    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
    static int exactOffset(qint64 utcMSecs)
    {
        return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC).toLocalTime().offsetFromUtc();
    }

    int offsetAt(qint64 utcMSecs)
    {
        const qint64 bucket = floorDiv(utcMSecs, kBucketMSecs);
        if (const auto it = offsets_.constFind(bucket); it != offsets_.constEnd())
            return *it;
        const int first = exactOffset(bucket * kBucketMSecs);
        const int last = exactOffset(bucket * kBucketMSecs + kBucketMSecs - 1);
        if (first != last)
            return exactOffset(utcMSecs);
        offsets_.insert(bucket, first);
        return first;
    }

    QString timeText(int secondOfDay)
    {
        if (const auto it = times_.constFind(secondOfDay); it != times_.constEnd())
            return *it;
        const QString text = locale_.toString(QTime::fromMSecsSinceStartOfDay(secondOfDay * 1000),
                                              settings_.timeFormat);
        times_.insert(secondOfDay, text);
        return text;
    }

    const LocalSettings& settings_;
    QLocale locale_;
    QHash<qint64, int> offsets_;
    QHash<int, QString> times_;
};

// Hands `use` the record's start as local texts of this generation, worked out at most once;
// read in place, so a text is copied only where it is kept.
template<typename Use>
void withLocalTexts(HomeDerivedTexts& derived, qint64 startedAtMSecs, const LocalSettings& settings, LocalClock& clock,
                    const Use& use)
{
    std::lock_guard lock(derived.localMutex);
    if (derived.local.generation != settings.generation)
        derived.local = clock.texts(startedAtMSecs);
    use(std::as_const(derived.local));
}

struct SortEntry
{
    qint64 msecs;
    const QString* id;
    qsizetype index; // dictation: index; listening: -1 - index
};

std::vector<SortEntry> sortedIndex(const QList<HomeDictationSession>& dictation, const QList<HomeTTSSession>& listening)
{
    std::vector<SortEntry> entries;
    entries.reserve(static_cast<std::size_t>(dictation.size() + listening.size()));
    for (qsizetype i = 0; i < dictation.size(); ++i) {
        const auto& d = dictation[i].data();
        entries.push_back({d.startedAtMSecs, &d.idText, i});
    }
    for (qsizetype i = 0; i < listening.size(); ++i) {
        const auto& d = listening[i].data();
        entries.push_back({d.startedAtMSecs, &d.idText, -1 - i});
    }
    std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
        if (a.msecs != b.msecs)
            return a.msecs > b.msecs;
        return QString::compare(*a.id, *b.id, Qt::CaseSensitive) > 0;
    });
    return entries;
}

} // namespace

QString HomeDictationGroupingService::timeFormat()
{
    return refreshedSettings().timeFormat;
}

QString HomeDictationGroupingService::dateFormat()
{
    return refreshedSettings().dateFormat;
}

QString HomeDictationGroupingService::dayKey(const QDateTime& time, const QTimeZone& zone)
{
    return dayKeyText(time.toTimeZone(zone).date());
}

HomeDictationGroupingService::DayLabel HomeDictationGroupingService::dayLabel(const QDateTime& time,
                                                                              const QTimeZone& zone,
                                                                              const QDateTime& now)
{
    const QDate date = time.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (date == today)
        return {homeString(QStringLiteral("home.day.today")), true};
    if (date == today.addDays(-1))
        return {homeString(QStringLiteral("home.day.yesterday")), true};
    return {QLocale::system().toString(date, dateFormat()), false};
}

QList<std::pair<QDateTime, HomeListItem>> HomeDictationGroupingService::sortedEntries(
    const QList<HomeDictationSession>& dictation, const QList<HomeTTSSession>& listening)
{
    const LocalSettings settings = refreshedSettings();
    LocalClock clock(settings, QLocale::system());
    QList<std::pair<QDateTime, HomeListItem>> result;
    const auto entries = sortedIndex(dictation, listening);
    result.reserve(static_cast<qsizetype>(entries.size()));
    for (const SortEntry& e : entries) {
        if (e.index >= 0) {
            const auto& session = dictation[e.index];
            withLocalTexts(session.data().derived, session.data().startedAtMSecs, settings, clock,
                           [&](const HomeLocalTimeTexts& texts) {
                result.append({session.startedAt(), HomeListItem::session(session, texts.timeText, session.idText())});
            });
        } else {
            const auto& session = listening[-1 - e.index];
            withLocalTexts(session.data().derived, session.data().startedAtMSecs, settings, clock,
                           [&](const HomeLocalTimeTexts& texts) {
                result.append(
                    {session.startedAt(), HomeListItem::ttsSession(session, texts.timeText, session.idText())});
            });
        }
    }
    return result;
}

QList<HomeListItem> HomeDictationGroupingService::groupByDay(const QList<HomeDictationSession>& dictation,
                                                             const QList<HomeTTSSession>& listening) const
{
    return groupByDay(dictation, listening, QDateTime::currentDateTime());
}

QList<HomeListItem> HomeDictationGroupingService::groupByDay(const QList<HomeDictationSession>& dictation,
                                                             const QList<HomeTTSSession>& listening,
                                                             const QDateTime& now) const
{
    const LocalSettings settings = refreshedSettings();
    const QLocale locale = QLocale::system();
    LocalClock clock(settings, locale);
    const qint64 today = now.toLocalTime().date().toJulianDay();

    const auto entries = sortedIndex(dictation, listening);
    QList<HomeListItem> items;
    const auto count = static_cast<qsizetype>(entries.size());
    items.reserve(count + count / 20);

    const QString todayLabel = homeString(QStringLiteral("home.day.today"));
    const QString yesterdayLabel = homeString(QStringLiteral("home.day.yesterday"));
    // Within one generation a local day number and its day key name each other, and the number
    // is compared without reading the key's text.
    std::optional<qint64> previousDay;
    const auto addHeader = [&](const HomeLocalTimeTexts& texts) {
        if (texts.localDayNumber == previousDay)
            return;
        previousDay = texts.localDayNumber;
        if (texts.localDayNumber == today) {
            items.append(HomeListItem::header(texts.dayKey, todayLabel, true));
        } else if (texts.localDayNumber == today - 1) {
            items.append(HomeListItem::header(texts.dayKey, yesterdayLabel, true));
        } else {
            items.append(HomeListItem::header(
                texts.dayKey, locale.toString(QDate::fromJulianDay(texts.localDayNumber), settings.dateFormat), false));
        }
    };

    for (const SortEntry& e : entries) {
        if (e.index >= 0) {
            const auto& session = dictation[e.index];
            withLocalTexts(session.data().derived, session.data().startedAtMSecs, settings, clock,
                           [&](const HomeLocalTimeTexts& texts) {
                addHeader(texts);
                items.append(HomeListItem::session(session, texts.timeText, session.idText()));
            });
        } else {
            const auto& session = listening[-1 - e.index];
            withLocalTexts(session.data().derived, session.data().startedAtMSecs, settings, clock,
                           [&](const HomeLocalTimeTexts& texts) {
                addHeader(texts);
                items.append(HomeListItem::ttsSession(session, texts.timeText, session.idText()));
            });
        }
    }
    return items;
}

} // namespace HomeFlow
