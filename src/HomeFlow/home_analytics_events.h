#pragma once
// The Home page's analytics vocabulary: the events, the small enumerations their properties
// carry, and the word-count and minutes-saved buckets. The snake-case raw value names an event
// inside the module; only its title-case name is ever sent.

#include <QHashFunctions>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace HomeFlow {

enum class HomeAnalyticEvent {
    home_feature_shown,
    home_feature_clicked,
    home_hero_shown,
    home_history_search_performed,
    home_history_filter_changed,
    activity_item_clicked,
    dictation_session_more_action,
    activity_item_deleted,
    activity_bulk_delete_completed,
    activity_selection_mode_entered,
    activity_history_paused_banner_shown,
    activity_history_paused_banner_clicked,
    home_library_card_shown,
    home_library_card_clicked,
    home_library_card_dismissed,
};
const std::array<HomeAnalyticEvent, 15>& allHomeAnalyticEvents();
QString rawValue(HomeAnalyticEvent event);
std::optional<HomeAnalyticEvent> homeAnalyticEventFromRawValue(const QString& raw);
// The title-case name sent to the analytics service.
QString eventName(HomeAnalyticEvent event);

enum class HomeFeatureCardId { dictate_anywhere, listen_anywhere };
inline size_t qHash(HomeFeatureCardId card, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(card), seed);
}
enum class HomeSelectionEntryPoint { row_checkbox, shift_click, select_all_shortcut };
enum class HomeActivityItemType { dictation, listening };
enum class HomeActivityItemClickMode { play, pause, copy, report_issue };
enum class DictationSessionMoreActionName {
    retry_transcript,
    play,
    download_audio,
    download_log,
    download_report,
    delete_transcript,
    settings,
};
enum class HomeItemDeleteEntryPoint { row_menu, row_button };
enum class HomeBulkDeleteHistoryType { dictation, listening, mixed, none };
enum class HomeHistoryPausedScope { dictation, listening, both };
enum class HomeHistoryPausedDestination { dictation_settings, listening_settings };

QString rawValue(HomeFeatureCardId value);
QString rawValue(HomeSelectionEntryPoint value);
QString rawValue(HomeActivityItemType value);
QString rawValue(HomeActivityItemClickMode value);
QString rawValue(DictationSessionMoreActionName value);
QString rawValue(HomeItemDeleteEntryPoint value);
QString rawValue(HomeBulkDeleteHistoryType value);
QString rawValue(HomeHistoryPausedScope value);
QString rawValue(HomeHistoryPausedDestination value);

std::optional<HomeFeatureCardId> homeFeatureCardIdFromRawValue(const QString& raw);
std::optional<HomeSelectionEntryPoint> homeSelectionEntryPointFromRawValue(const QString& raw);
std::optional<HomeActivityItemClickMode> homeActivityItemClickModeFromRawValue(const QString& raw);

enum class HomeWordCountBucket { zero, under100, under1000, under10000, under100000, atLeast100000 };
enum class HomeMinutesSavedBucket { zero, under10, under60, under300, under1000, atLeast1000 };
const std::array<HomeWordCountBucket, 6>& allHomeWordCountBuckets();
const std::array<HomeMinutesSavedBucket, 6>& allHomeMinutesSavedBuckets();
HomeWordCountBucket homeWordCountBucket(std::int64_t count);
HomeMinutesSavedBucket homeMinutesSavedBucket(std::int64_t minutes);
QString rawValue(HomeWordCountBucket bucket);
QString rawValue(HomeMinutesSavedBucket bucket);

} // namespace HomeFlow
