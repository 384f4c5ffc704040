#include "HomeFlow/home_analytics_events.h"

#include <span>

namespace HomeFlow {

namespace {

template<typename E, std::size_t N>
std::optional<E> fromRaw(const QString& raw, const std::array<const char*, N>& names)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return E(i);
    }
    return std::nullopt;
}

constexpr std::array<const char*, 15> eventRaw = {
    "home_feature_shown",
    "home_feature_clicked",
    "home_hero_shown",
    "home_history_search_performed",
    "home_history_filter_changed",
    "activity_item_clicked",
    "dictation_session_more_action",
    "activity_item_deleted",
    "activity_bulk_delete_completed",
    "activity_selection_mode_entered",
    "activity_history_paused_banner_shown",
    "activity_history_paused_banner_clicked",
    "home_library_card_shown",
    "home_library_card_clicked",
    "home_library_card_dismissed",
};
constexpr std::array<const char*, 15> eventTitle = {
    "Home Feature Shown",
    "Home Feature Clicked",
    "Home Hero Shown",
    "Home History Search Performed",
    "Home History Filter Changed",
    "Activity Item Clicked",
    "Dictation Session More Action",
    "Activity Item Deleted",
    "Activity Bulk Delete Completed",
    "Activity Selection Mode Entered",
    "Activity History Paused Banner Shown",
    "Activity History Paused Banner Clicked",
    "Home Library Card Shown",
    "Home Library Card Clicked",
    "Home Library Card Dismissed",
};
constexpr std::array<const char*, 2> cardRaw = {"dictate_anywhere", "listen_anywhere"};
constexpr std::array<const char*, 3> entryRaw = {"row_checkbox", "shift_click", "select_all_shortcut"};
constexpr std::array<const char*, 2> itemTypeRaw = {"dictation", "listening"};
constexpr std::array<const char*, 4> clickModeRaw = {"play", "pause", "copy", "report_issue"};
constexpr std::array<const char*, 7> moreActionRaw = {
    "retry_transcript", "play", "download_audio", "download_log", "download_report", "delete_transcript", "settings",
};
constexpr std::array<const char*, 2> deleteEntryRaw = {"row_menu", "row_button"};
constexpr std::array<const char*, 4> bulkTypeRaw = {"dictation", "listening", "mixed", "none"};
constexpr std::array<const char*, 3> pausedScopeRaw = {"dictation", "listening", "both"};
constexpr std::array<const char*, 2> destinationRaw = {"dictation_settings", "listening_settings"};
constexpr std::array<const char*, 6> wordBucketRaw = {"0", "1-99", "100-999", "1000-9999", "10000-99999", "100000+"};
constexpr std::array<const char*, 6> minuteBucketRaw = {"0", "1-9", "10-59", "60-299", "300-999", "1000+"};

// One function for every table, not one per size: GCC 12 folds identical instantiations into one
// and then warns that the folded body reads a smaller table as the largest one.
QString at(std::span<const char* const> names, int index)
{
    Q_ASSERT(index >= 0 && std::size_t(index) < names.size());
    return QString::fromLatin1(names[std::size_t(index)]);
}

} // namespace

const std::array<HomeAnalyticEvent, 15>& allHomeAnalyticEvents()
{
    static const std::array<HomeAnalyticEvent, 15> all = [] {
        std::array<HomeAnalyticEvent, 15> events{};
        for (std::size_t i = 0; i < events.size(); ++i)
            events[i] = HomeAnalyticEvent(i);
        return events;
    }();
    return all;
}

QString rawValue(HomeAnalyticEvent event)
{
    return at(eventRaw, int(event));
}

std::optional<HomeAnalyticEvent> homeAnalyticEventFromRawValue(const QString& raw)
{
    return fromRaw<HomeAnalyticEvent>(raw, eventRaw);
}

QString eventName(HomeAnalyticEvent event)
{
    return at(eventTitle, int(event));
}

QString rawValue(HomeFeatureCardId value)
{
    return at(cardRaw, int(value));
}
QString rawValue(HomeSelectionEntryPoint value)
{
    return at(entryRaw, int(value));
}
QString rawValue(HomeActivityItemType value)
{
    return at(itemTypeRaw, int(value));
}
QString rawValue(HomeActivityItemClickMode value)
{
    return at(clickModeRaw, int(value));
}
QString rawValue(DictationSessionMoreActionName value)
{
    return at(moreActionRaw, int(value));
}
QString rawValue(HomeItemDeleteEntryPoint value)
{
    return at(deleteEntryRaw, int(value));
}
QString rawValue(HomeBulkDeleteHistoryType value)
{
    return at(bulkTypeRaw, int(value));
}
QString rawValue(HomeHistoryPausedScope value)
{
    return at(pausedScopeRaw, int(value));
}
QString rawValue(HomeHistoryPausedDestination value)
{
    return at(destinationRaw, int(value));
}

std::optional<HomeFeatureCardId> homeFeatureCardIdFromRawValue(const QString& raw)
{
    return fromRaw<HomeFeatureCardId>(raw, cardRaw);
}
std::optional<HomeSelectionEntryPoint> homeSelectionEntryPointFromRawValue(const QString& raw)
{
    return fromRaw<HomeSelectionEntryPoint>(raw, entryRaw);
}
std::optional<HomeActivityItemClickMode> homeActivityItemClickModeFromRawValue(const QString& raw)
{
    return fromRaw<HomeActivityItemClickMode>(raw, clickModeRaw);
}

const std::array<HomeWordCountBucket, 6>& allHomeWordCountBuckets()
{
    static const std::array<HomeWordCountBucket, 6> all = {
        HomeWordCountBucket::zero,       HomeWordCountBucket::under100,    HomeWordCountBucket::under1000,
        HomeWordCountBucket::under10000, HomeWordCountBucket::under100000, HomeWordCountBucket::atLeast100000,
    };
    return all;
}

const std::array<HomeMinutesSavedBucket, 6>& allHomeMinutesSavedBuckets()
{
    static const std::array<HomeMinutesSavedBucket, 6> all = {
        HomeMinutesSavedBucket::zero,     HomeMinutesSavedBucket::under10,   HomeMinutesSavedBucket::under60,
        HomeMinutesSavedBucket::under300, HomeMinutesSavedBucket::under1000, HomeMinutesSavedBucket::atLeast1000,
    };
    return all;
}

HomeWordCountBucket homeWordCountBucket(std::int64_t n)
{
    if (n <= 0)
        return HomeWordCountBucket::zero;
    if (n < 100)
        return HomeWordCountBucket::under100;
    if (n < 1000)
        return HomeWordCountBucket::under1000;
    if (n < 10000)
        return HomeWordCountBucket::under10000;
    if (n < 100000)
        return HomeWordCountBucket::under100000;
    return HomeWordCountBucket::atLeast100000;
}

HomeMinutesSavedBucket homeMinutesSavedBucket(std::int64_t m)
{
    if (m <= 0)
        return HomeMinutesSavedBucket::zero;
    if (m < 10)
        return HomeMinutesSavedBucket::under10;
    if (m < 60)
        return HomeMinutesSavedBucket::under60;
    if (m < 300)
        return HomeMinutesSavedBucket::under300;
    if (m < 1000)
        return HomeMinutesSavedBucket::under1000;
    return HomeMinutesSavedBucket::atLeast1000;
}

QString rawValue(HomeWordCountBucket bucket)
{
    return at(wordBucketRaw, int(bucket));
}

QString rawValue(HomeMinutesSavedBucket bucket)
{
    return at(minuteBucketRaw, int(bucket));
}

} // namespace HomeFlow
