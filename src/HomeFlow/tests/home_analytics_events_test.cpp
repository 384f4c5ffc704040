// The analytics vocabulary: names, raw values and buckets.

#include "HomeFlow/home_analytics_events.h"

#include <gtest/gtest.h>

namespace HomeFlow {
namespace {

TEST(HomeAnalyticsEvents, RawValuesRoundTripAndNamesAreTitleCase)
{
    for (HomeAnalyticEvent event : allHomeAnalyticEvents()) {
        EXPECT_EQ(homeAnalyticEventFromRawValue(rawValue(event)), event);
        const QString name = eventName(event);
        EXPECT_FALSE(name.contains(QLatin1Char('_'))) << name.toStdString();
        EXPECT_TRUE(name.at(0).isUpper());
    }
    EXPECT_EQ(eventName(HomeAnalyticEvent::home_hero_shown), QStringLiteral("Home Hero Shown"));
    EXPECT_EQ(eventName(HomeAnalyticEvent::activity_history_paused_banner_clicked),
              QStringLiteral("Activity History Paused Banner Clicked"));
    EXPECT_FALSE(homeAnalyticEventFromRawValue(QStringLiteral("Home Hero Shown")));
    EXPECT_EQ(homeSelectionEntryPointFromRawValue(QStringLiteral("shift_click")), HomeSelectionEntryPoint::shift_click);
    EXPECT_FALSE(homeFeatureCardIdFromRawValue(QStringLiteral("Dictate_anywhere")));
    EXPECT_EQ(rawValue(DictationSessionMoreActionName::settings), QStringLiteral("settings"));
    EXPECT_EQ(rawValue(HomeHistoryPausedDestination::listening_settings), QStringLiteral("listening_settings"));
}

TEST(HomeAnalyticsEvents, WordCountBuckets)
{
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {-5, "0"},
        {0, "0"},
        {1, "1-99"},
        {99, "1-99"},
        {100, "100-999"},
        {999, "100-999"},
        {1000, "1000-9999"},
        {9999, "1000-9999"},
        {10000, "10000-99999"},
        {99999, "10000-99999"},
        {100000, "100000+"},
    };
    for (const auto& [count, raw] : cases)
        EXPECT_EQ(rawValue(homeWordCountBucket(count)), QLatin1String(raw)) << count;
}

TEST(HomeAnalyticsEvents, MinutesSavedBuckets)
{
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {-1, "0"},      {0, "0"},        {9, "1-9"},       {10, "10-59"},    {59, "10-59"},
        {60, "60-299"}, {299, "60-299"}, {300, "300-999"}, {999, "300-999"}, {1000, "1000+"},
    };
    for (const auto& [minutes, raw] : cases)
        EXPECT_EQ(rawValue(homeMinutesSavedBucket(minutes)), QLatin1String(raw)) << minutes;
}

} // namespace
} // namespace HomeFlow
