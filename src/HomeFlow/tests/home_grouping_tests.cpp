#include "HomeFlow/home_dictation_grouping_service.h"
#include "HomeFlow/home_flow_strings.h"
#include "HomeFlow/tests/home_test_support.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace HomeFlow;
using namespace HomeFlow::tests;

namespace {

void setZone(const char* zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Before main: the locale Qt reads once, and a zone with daylight saving time.
const bool pinned = [] {
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    setZone("Europe/Berlin");
    return true;
}();

class HomeGrouping : public ::testing::Test
{
protected:
    void SetUp() override { setZone("Europe/Berlin"); }
    void TearDown() override { setZone("Europe/Berlin"); }

    static QDateTime berlin(int y, int m, int d, int h, int min, int s = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime).toUTC();
    }

    HomeDictationGroupingService grouping;
    const QDateTime now = berlin(2025, 3, 7, 15, 0);
};

QStringList shape(const QList<HomeListItem>& items)
{
    QStringList out;
    for (const auto& item : items) {
        if (const auto* h = item.asHeader())
            out.append(QStringLiteral("[%1|%2|%3]").arg(h->dayKey, h->label, h->isRelativeDay ? "rel" : "abs"));
        else
            out.append(item.id());
    }
    return out;
}

} // namespace

TEST_F(HomeGrouping, EmptyInputsGiveNoItems)
{
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(grouping.groupByDay({}, {}, now).isEmpty());
}

TEST_F(HomeGrouping, OneSessionTodayGetsTheTodayHeader)
{
    const auto s = dictation(1, berlin(2025, 3, 7, 9, 5));
    const auto items = grouping.groupByDay({s}, {}, now);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(*items[0].asHeader(),
              (HomeListItem::Header{"2025-3-7", homeString(QStringLiteral("home.day.today")), true}));
    EXPECT_EQ(items[1], HomeListItem::session(s, QStringLiteral("9:05 AM"), s.idText()));
    EXPECT_EQ(homeString(QStringLiteral("home.day.today")), QStringLiteral("Today"));
}

TEST_F(HomeGrouping, LocalMidnightSplitsDaysAndTiesPutListeningFirst)
{
    const auto late = dictation(1, berlin(2025, 1, 14, 23, 59));
    const auto early = dictation(2, berlin(2025, 1, 15, 0, 1));
    const auto fifth = dictation(3, berlin(2025, 1, 5, 8, 0));
    const auto sameTime = listening(4, berlin(2025, 1, 5, 8, 0));
    const auto sameTimeLowerId = dictation(0, berlin(2025, 1, 5, 8, 0));
    const auto items = grouping.groupByDay({late, early, fifth, sameTimeLowerId}, {sameTime}, now);
    EXPECT_EQ(
        shape(items),
        (QStringList{"[2025-1-15|Jan 15, 2025|abs]", early.idText(), "[2025-1-14|Jan 14, 2025|abs]", late.idText(),
                     "[2025-1-5|Jan 5, 2025|abs]", sameTime.idText(), fifth.idText(), sameTimeLowerId.idText()}));
    EXPECT_EQ(items[1].asSession()->formattedTime, QStringLiteral("12:01 AM"));
}

TEST_F(HomeGrouping, YesterdayStartsAtLocalMidnight)
{
    const auto atStart = dictation(1, berlin(2025, 3, 6, 0, 0));
    const auto before = dictation(2, berlin(2025, 3, 5, 23, 59, 59));
    const auto items = grouping.groupByDay({atStart, before}, {}, now);
    EXPECT_EQ(
        shape(items),
        (QStringList{"[2025-3-6|Yesterday|rel]", atStart.idText(), "[2025-3-5|Mar 5, 2025|abs]", before.idText()}));
    const auto label = HomeDictationGroupingService::dayLabel(before.startedAt(), QTimeZone("Europe/Berlin"), now);
    EXPECT_EQ(label, (HomeDictationGroupingService::DayLabel{"Mar 5, 2025", false}));
}

TEST_F(HomeGrouping, InputOrderDoesNotMatter)
{
    QList<HomeDictationSession> d;
    QList<HomeTTSSession> t;
    for (int i = 0; i < 40; ++i) {
        const QDateTime at = berlin(2025, 2, 1 + i % 9, 6 + i % 5, 0);
        if (i % 4 == 0)
            t.append(listening(i, at));
        else
            d.append(dictation(i, at));
    }
    const auto expected = grouping.groupByDay(d, t, now);
    std::reverse(d.begin(), d.end());
    std::rotate(t.begin(), t.begin() + 3, t.end());
    EXPECT_EQ(grouping.groupByDay(d, t, now), expected);
    EXPECT_EQ(expected.size(), 40 + 9);
}

TEST_F(HomeGrouping, DaylightSavingDaysKeepTheirSessionsTogether)
{
    // 31 March 2024 has 23 hours in Berlin, 27 October 2024 has 25 (02:30 happens twice).
    const auto beforeJump = dictation(1, berlin(2024, 3, 31, 1, 30));
    const auto afterJump = dictation(2, berlin(2024, 3, 31, 3, 30));
    const QDateTime firstHalfPast2 = utc(2024, 10, 27, 0, 30);
    const auto first = dictation(3, firstHalfPast2);
    const auto second = dictation(4, firstHalfPast2.addSecs(3600));
    const auto lateOnLongDay = dictation(5, berlin(2024, 10, 27, 23, 30));
    const auto items = grouping.groupByDay({beforeJump, afterJump, first, second, lateOnLongDay}, {}, now);
    EXPECT_EQ(shape(items),
              (QStringList{"[2024-10-27|Oct 27, 2024|abs]", lateOnLongDay.idText(), second.idText(), first.idText(),
                           "[2024-3-31|Mar 31, 2024|abs]", afterJump.idText(), beforeJump.idText()}));
    EXPECT_EQ(items[2].asSession()->formattedTime, QStringLiteral("2:30 AM"));
    EXPECT_EQ(items[3].asSession()->formattedTime, QStringLiteral("2:30 AM"));
    EXPECT_EQ(items[1].asSession()->formattedTime, QStringLiteral("11:30 PM"));
    EXPECT_EQ(items[5].asSession()->formattedTime, QStringLiteral("3:30 AM"));
    EXPECT_EQ(items[6].asSession()->formattedTime, QStringLiteral("1:30 AM"));
}

TEST_F(HomeGrouping, FarYearsAndFutureSessions)
{
    const auto far = dictation(1, QDateTime(QDate(12000, 6, 1), QTime(12, 0), Qt::UTC));
    const auto tomorrow = dictation(2, berlin(2025, 3, 8, 10, 0));
    const auto items = grouping.groupByDay({far, tomorrow}, {}, now);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].asHeader()->dayKey, "12000-6-1");
    EXPECT_FALSE(items[0].asHeader()->isRelativeDay);
    EXPECT_EQ(items[2].asHeader()->dayKey, "2025-3-8");
    EXPECT_FALSE(items[2].asHeader()->isRelativeDay);
    const auto rows = HomeRowDisplay::makeRows(items);
    EXPECT_EQ(rows.keys.size(), 4);
    EXPECT_LT(rows.keys[0].ordinal, 0);
    EXPECT_EQ(rows.keys[2].ordinal, 20250308);
}

TEST_F(HomeGrouping, FollowsATimeZoneChangeAtRunTime)
{
    const auto s = dictation(1, utc(2025, 3, 6, 23, 30));
    EXPECT_EQ(grouping.groupByDay({s}, {}, now)[0].asHeader()->dayKey, "2025-3-7");
    setZone("UTC");
    const auto items = grouping.groupByDay({s}, {}, now);
    EXPECT_EQ(items[0].asHeader()->dayKey, "2025-3-6");
    EXPECT_EQ(items[1].asSession()->formattedTime, QStringLiteral("11:30 PM"));
}

TEST_F(HomeGrouping, CachedSessionsAloneGroupTheSameWay)
{
    const QList<HomeDictationSession> cached{dictation(1, berlin(2025, 3, 7, 8, 0)),
                                             dictation(2, berlin(2025, 3, 1, 8, 0))};
    const auto items = grouping.groupByDay(cached, {}, now);
    EXPECT_EQ(
        shape(items),
        (QStringList{"[2025-3-7|Today|rel]", cached[0].idText(), "[2025-3-1|Mar 1, 2025|abs]", cached[1].idText()}));
    const auto sorted = HomeDictationGroupingService::sortedEntries(cached, {});
    ASSERT_EQ(sorted.size(), 2);
    EXPECT_EQ(sorted[0].first, cached[0].startedAt());
    EXPECT_EQ(HomeDictationGroupingService::dayKey(cached[1].startedAt(), QTimeZone("Europe/Berlin")), "2025-3-1");
}
