#pragma once
// The listening page's vocabulary: the engine and screenshot choices, one voice as the picker
// lists it, the seven listening shortcuts and the analytics names. Values only; main thread.

#include "AppUI/shortcut_conflict.h"

#include "Foundation/raw_value.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace TextToSpeechFlow {

// Stored in the user's engine setting by its raw value.
enum class TTSEngine { vorelaCloud = 0, localML = 1 };
inline constexpr std::array allTTSEngines{TTSEngine::vorelaCloud, TTSEngine::localML};
constexpr std::array<std::string_view, 2> fdnRawValues(const TTSEngine*)
{
    return {"vorelaCloud", "localML"};
}
int engineRawValue(TTSEngine engine);
// Only 0 and 1 name an engine.
std::optional<TTSEngine> engineFromRawValue(int raw);
// "vorela_cloud" or "local_ml".
QString analyticsValue(TTSEngine engine);

enum class ScreenshotMethod { systemShortcut, screenRecording };
constexpr std::array<std::string_view, 2> fdnRawValues(const ScreenshotMethod*)
{
    return {"systemShortcut", "screenRecording"};
}

struct VoiceOption
{
    QString id;
    QString name;
    std::optional<QUrl> previewURL;
    QString languageCode;
    QString languageDisplayName;
    QString localeIdentifier;
    QString localeDisplayName;
    std::optional<QUrl> avatarURL;
    bool isPremium = false;
    bool hasVerifiedBadge = false;
    bool isSystemVoice = false;
    bool supportsLocalVorela = false;

    // The first non-empty of the locale name, the language name, the locale id, else the code.
    QString detailText() const;
    bool isAvailableLocally() const { return supportsLocalVorela || isSystemVoice; }

    friend bool operator==(const VoiceOption&, const VoiceOption&) = default;
};
std::size_t qHash(const VoiceOption& voice, std::size_t seed = 0);

enum class TextToSpeechField { play, pause, screenshot, decreaseSpeed, increaseSpeed, backward, forward };
inline constexpr std::array allTextToSpeechFields{
    TextToSpeechField::play,          TextToSpeechField::pause,         TextToSpeechField::screenshot,
    TextToSpeechField::decreaseSpeed, TextToSpeechField::increaseSpeed, TextToSpeechField::backward,
    TextToSpeechField::forward,
};
// Log lines name a field by its case name.
constexpr std::array<std::string_view, 7> fdnRawValues(const TextToSpeechField*)
{
    return {"play", "pause", "screenshot", "decreaseSpeed", "increaseSpeed", "backward", "forward"};
}

using TextToSpeechConflict = AppUI::ShortcutConflict<TextToSpeechField>;
using TextToSpeechAdvisory = AppUI::ShortcutAdvisory<TextToSpeechField>;

enum class TextToSpeechAnalyticsEvent {
    listening_started,
    listening_finished,
    text_listened,
    voice_picker_opened,
    voice_selected,
    speed_picker_opened,
    speed_selected,
    listening_settings_changed,
    listening_statistics_opened,
    play_button_clicked,
    subtitles_mode_changed,
    subtitles_closed,
    listening_history_cleared,
    library_opened,
};
constexpr std::array<std::string_view, 14> fdnRawValues(const TextToSpeechAnalyticsEvent*)
{
    return {"listening_started",
            "listening_finished",
            "text_listened",
            "voice_picker_opened",
            "voice_selected",
            "speed_picker_opened",
            "speed_selected",
            "listening_settings_changed",
            "listening_statistics_opened",
            "play_button_clicked",
            "subtitles_mode_changed",
            "subtitles_closed",
            "listening_history_cleared",
            "library_opened"};
}
// The name the analytics service receives: blanks for underscores, every word capitalised.
QString analyticsName(TextToSpeechAnalyticsEvent event);

enum class ListeningSettingName {
    showMiniplayer,
    showSubtitles,
    hideMiniplayer,
    hideAfter,
    textToSpeechEngine,
    showLatencyTooltip,
    showSpeedChangeTooltip,
    enqueueSelectedText,
    screenshotMethod,
    saveListeningHistory,
};
constexpr std::array<std::string_view, 10> fdnRawValues(const ListeningSettingName*)
{
    return {"show_miniplayer",       "show_subtitles",        "hide_miniplayer",           "hide_after",
            "text_to_speech_engine", "show_latency_tooltip",  "show_speed_change_tooltip", "enqueue_selected_text",
            "screenshot_method",     "save_listening_history"};
}

using AnalyticsProperties = QHash<QString, QString>;

} // namespace TextToSpeechFlow
