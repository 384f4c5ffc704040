#include "HomeFlow/home_greeting.h"
#include "HomeFlow/home_search_query.h"
#include "HomeFlow/home_stats_calculator.h"
#include "HomeFlow/tests/home_test_support.h"

#include "Foundation/json.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HomeFlow;
using namespace HomeFlow::tests;

TEST(HomeGreeting, PeriodFollowsTheHourInTheZone)
{
    const QTimeZone zone("Europe/Berlin");
    const struct
    {
        int h, m, s;
        HomeGreetingPeriod period;
    } cases[] = {{11, 59, 59, HomeGreetingPeriod::morning},   {12, 0, 0, HomeGreetingPeriod::afternoon},
                 {16, 59, 59, HomeGreetingPeriod::afternoon}, {17, 0, 0, HomeGreetingPeriod::evening},
                 {0, 0, 0, HomeGreetingPeriod::morning},      {23, 59, 59, HomeGreetingPeriod::evening}};
    for (const auto& c : cases) {
        const QDateTime local(QDate(2025, 6, 1), QTime(c.h, c.m, c.s), zone);
        EXPECT_EQ(HomeGreeting::period(local, zone), c.period) << c.h << ":" << c.m;
    }
    const QDateTime instant = utc(2025, 6, 1, 10);
    EXPECT_EQ(HomeGreeting::period(instant, QTimeZone("UTC")), HomeGreetingPeriod::morning);
    EXPECT_EQ(HomeGreeting::period(instant, QTimeZone("Asia/Tokyo")), HomeGreetingPeriod::evening);
}

TEST(HomeGreeting, FirstNameIsTheFirstWord)
{
    EXPECT_FALSE(HomeGreeting::firstName(std::nullopt));
    EXPECT_FALSE(HomeGreeting::firstName(QString()));
    EXPECT_FALSE(HomeGreeting::firstName(QStringLiteral("  \n\t \u2029")));
    EXPECT_EQ(HomeGreeting::firstName(QStringLiteral("   ada  Lovelace")), QStringLiteral("ada"));
    EXPECT_EQ(HomeGreeting::firstName(QString::fromUtf8("Jean\u00a0Luc")), QStringLiteral("Jean"));
    EXPECT_EQ(HomeGreeting::firstName(QStringLiteral("O'Brien, Pat")), QStringLiteral("O'Brien,"));
}

TEST(HomeHistoryFilter, RawValuesJsonAndSessionTypes)
{
    EXPECT_EQ(
        allHomeHistoryFilters(),
        (QList<HomeHistoryFilter>{HomeHistoryFilter::all, HomeHistoryFilter::dictation, HomeHistoryFilter::listening}));
    EXPECT_FALSE(homeHistoryFilterFromRawValue("Dictation"));
    EXPECT_THROW(decodeHomeHistoryFilter(QJsonValue("Dictation")), fdn::DecodingError);
    EXPECT_THROW(decodeHomeHistoryFilter(QJsonValue(1)), fdn::DecodingError);
    for (const auto filter : allHomeHistoryFilters())
        EXPECT_EQ(decodeHomeHistoryFilter(toJson(filter)), filter);
    EXPECT_FALSE(sessionType(HomeHistoryFilter::all));
    EXPECT_EQ(sessionType(HomeHistoryFilter::dictation), QStringLiteral("stt"));
    EXPECT_EQ(sessionType(HomeHistoryFilter::listening), QStringLiteral("tts"));
    EXPECT_EQ(homeGreetingPeriodFromRawValue("evening"), HomeGreetingPeriod::evening);
    EXPECT_FALSE(homeGreetingPeriodFromRawValue("Evening"));
}

TEST(HomeSearchQuery, NormalizeTrimsWhiteSpaceOnly)
{
    EXPECT_EQ(HomeSearchQuery::normalize(u" \t word \n"), QStringLiteral("word"));
    EXPECT_EQ(HomeSearchQuery::normalize(u"\u3000 \u2028"), QString());
    EXPECT_EQ(HomeSearchQuery::normalize(u" Two  Words "), QStringLiteral("Two  Words"));
}

TEST(HomeSearchQuery, LikePatternEscapesOnlyItsSpecialCharacters)
{
    const struct
    {
        QString text;
        QString pattern;
    } cases[] = {
        {QString(), QStringLiteral("%%")},
        {QStringLiteral("50%_off\\"), QStringLiteral("%50\\%\\_off\\\\%")},
        {QString::fromUtf8("e\u0301t\u00e9"), QString::fromUtf8("%e\u0301t\u00e9%")},
        {QString::fromUtf8("\u200f\u05e9\u05dc\u05d5\u05dd"), QString::fromUtf8("%\u200f\u05e9\u05dc\u05d5\u05dd%")},
        {QString(QChar(u'\0')) + QStringLiteral("a"), QStringLiteral("%") + QChar(u'\0') + QStringLiteral("a%")},
        // A mark on an escaped character still leaves the character literal.
        {QString::fromUtf8("%\u0301"), QString::fromUtf8("%\\%\u0301%")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeSearchQuery::likePattern(c.text), c.pattern) << c.text.toStdString();
}

TEST(HomeSearchQuery, StackedMarksStayWholeGraphemes)
{
    // 128 graphemes of a letter with twenty combining marks, mixed with the special characters.
    QString text;
    for (int i = 0; i < 128; ++i) {
        text.append(i % 3 == 0 ? u'_' : u'a');
        for (int m = 0; m < 20; ++m)
            text.append(QChar(0x0300 + (m % 0x30)));
    }
    const QString pattern = HomeSearchQuery::likePattern(text);
    QString unescaped = pattern.mid(1, pattern.size() - 2);
    unescaped.remove(u'\\');
    EXPECT_EQ(unescaped, text);
    EXPECT_EQ(pattern.count(u'\\'), 43);
}

TEST(HomeStatsCalculator, WordCount)
{
    EXPECT_EQ(HomeStatsCalculator::wordCount(u""), 0);
    EXPECT_EQ(HomeStatsCalculator::wordCount(u"   two    words   "), 2);
    EXPECT_EQ(HomeStatsCalculator::wordCount(u"a\nb\tc"), 3);
    EXPECT_EQ(HomeStatsCalculator::wordCount(u"a\u00a0b\u3000c\u0085d"), 4);
}

TEST(HomeStatsCalculator, CalculateTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::int64_t dictated, listened, timed;
        double timedSeconds, listenedSeconds, speedSeconds;
        HomeStats expected;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, HomeStats::zero()},
        {"400 untimed", 400, 0, 0, 0, 0, 0, HomeStats(400, 0, 7, 10.0 - 400.0 / 130.0)},
        {"130 timed over a minute", 130, 0, 130, 60, 0, 0, HomeStats(130, 0, 2, 2.25)},
        {"20 untimed", 20, 0, 0, 0, 0, 0, HomeStats(20, 0, 0, 0.5 - 20.0 / 130.0)},
        {"listening at twice the rate", 0, 50, 0, 0, 600, 1200, HomeStats(0, 50, 7, (400.0 / 238.0 - 1.0) * 10.0)},
        {"listening at rate one", 0, 50, 0, 0, 600, 600, HomeStats(0, 50, 0, 0.0)},
        {"rate ten counts as four", 0, 0, 0, 0, 60, 600, HomeStats(0, 0, 2, 800.0 / 238.0 - 1.0)},
        {"timed above dictated", 40, 0, 100, 0, 0, 0, HomeStats(40, 0, 1, 1.0)},
        {"negative counts", -5, -7, -1, -3, 0, 0, HomeStats::zero()},
        {"slow speaking saves nothing", 40, 0, 40, 600, 0, 0, HomeStats(40, 0, 0, 0.0)},
        {"not a number", 40, 0, 40, nan, nan, nan, HomeStats(40, 0, 1, 1.0)},
    };
    for (const auto& c : cases) {
        const HomeStats stats = HomeStatsCalculator::calculate(c.dictated, c.listened, c.timed, c.timedSeconds,
                                                               c.listenedSeconds, c.speedSeconds);
        EXPECT_EQ(stats.dictatedWords, c.expected.dictatedWords) << c.name;
        EXPECT_EQ(stats.listenedWords, c.expected.listenedWords) << c.name;
        EXPECT_EQ(stats.minutesSaved, c.expected.minutesSaved) << c.name;
        EXPECT_NEAR(stats.preciseMinutesSaved, c.expected.preciseMinutesSaved, 1e-12) << c.name;
    }
    EXPECT_EQ(HomeStatsCalculator::calculate(0, 0, 0, 0, 0, 0), HomeStats::zero());
    const HomeStats small = HomeStatsCalculator::calculate(20, 0, 0, 0, 0, 0);
    EXPECT_TRUE(small.isUnderAMinute());
    EXPECT_FALSE(small.hasMinutesSaved());
    EXPECT_TRUE(small.hasActivity());
    EXPECT_EQ(HomeStats(1, 2, 3).preciseMinutesSaved, 3.0);
}

TEST(HomeStatsCalculator, FromSessions)
{
    HomeDictationSessionFields timed;
    timed.id = uuidOf(1);
    timed.startedAt = utc(2024, 1, 1);
    timed.wordCount = 130;
    timed.duration = 60;
    HomeDictationSessionFields untimed = timed;
    untimed.id = uuidOf(2);
    untimed.wordCount = 400;
    untimed.duration = 0;
    HomeDictationSessionFields negative = timed;
    negative.id = uuidOf(3);
    negative.wordCount = -10;
    const auto stats = HomeStatsCalculator::calculateFromSessions(
        {HomeDictationSession(timed), HomeDictationSession(untimed), HomeDictationSession(negative)},
        {listening(4, utc(2024, 1, 1), "three words here"), listening(5, utc(2024, 1, 1), " one ")});
    EXPECT_EQ(stats.dictatedWords, 530);
    EXPECT_EQ(stats.listenedWords, 4);
    // The negative count adds no words but its minute of speaking still counts.
    EXPECT_NEAR(stats.preciseMinutesSaved, 530.0 / 40.0 - (400.0 / 130.0 + 2.0), 1e-12);
    EXPECT_EQ(stats.minutesSaved, 8);
}
