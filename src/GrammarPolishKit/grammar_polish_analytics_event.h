// The product-analytics vocabulary of grammar polish: the events with their exact names and
// properties, the small enumerations whose texts are property values, and the order in which
// write-back tries its two ways of writing per application family. Constant tables; any thread.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "Foundation/raw_value.h"
#include "GrammarPolishKit/grammar_polish_mode.h"

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace GrammarPolishKit {

enum class GrammarPolishAnalyticEvent {
    railShown,
    suggestionShown,
    cardOpened,
    modeSelected,
    translateLanguageChanged,
    requested,
    suggestionGenerated,
    suggestionFailed,
    suggestionCancelled,
    suggestionBlocked,
    accepted,
    copied,
    dismissed,
    disabled,
    reEnabled,
};

// The raw value of an event is its name.
constexpr std::array<std::string_view, 15> fdnRawValues(const GrammarPolishAnalyticEvent*)
{
    return {"Grammar Polish Rail Shown",
            "Grammar Polish Suggestion Shown",
            "Grammar Polish Card Opened",
            "Grammar Polish Mode Selected",
            "Grammar Polish Translate Language Changed",
            "Grammar Polish Requested",
            "Grammar Polish Suggestion Generated",
            "Grammar Polish Suggestion Failed",
            "Grammar Polish Suggestion Cancelled",
            "Grammar Polish Suggestion Blocked",
            "Grammar Polish Accepted",
            "Grammar Polish Copied",
            "Grammar Polish Dismissed",
            "Grammar Polish Disabled",
            "Grammar Polish Re-enabled"};
}

enum class GrammarPolishEntryPoint { chevron, hover, shortcut, statusBar };
constexpr std::array<std::string_view, 4> fdnRawValues(const GrammarPolishEntryPoint*)
{
    return {"chevron", "hover", "shortcut", "status_bar"};
}

enum class GrammarPolishTrigger { selection, ambientRail };
constexpr std::array<std::string_view, 2> fdnRawValues(const GrammarPolishTrigger*)
{
    return {"selection", "ambient_rail"};
}

enum class GrammarPolishCompletionStatus { success, noChange };
constexpr std::array<std::string_view, 2> fdnRawValues(const GrammarPolishCompletionStatus*)
{
    return {"success", "no_change"};
}

enum class GrammarPolishAttemptKind { live, cacheHit, prefetchJoin, blocked };
constexpr std::array<std::string_view, 4> fdnRawValues(const GrammarPolishAttemptKind*)
{
    return {"live", "cache_hit", "prefetch_join", "blocked"};
}

enum class GrammarPolishDisableType { pauseHour, pauseFourHours, turnOff };
constexpr std::array<std::string_view, 3> fdnRawValues(const GrammarPolishDisableType*)
{
    return {"pause_1h", "pause_4h", "turn_off"};
}

enum class GrammarPolishDisableSource { cardPowerMenu, settings };
constexpr std::array<std::string_view, 2> fdnRawValues(const GrammarPolishDisableSource*)
{
    return {"card_power_menu", "settings"};
}

enum class GrammarPolishReEnableMethod { undoToast, pauseExpired, settingsToggle, settingsResume };
constexpr std::array<std::string_view, 4> fdnRawValues(const GrammarPolishReEnableMethod*)
{
    return {"undo_toast", "pause_expired", "settings_toggle", "settings_resume"};
}

enum class GrammarPolishBlockReason { inlineObject, contentVerificationUnavailable, selectionTooLong };
constexpr std::array<std::string_view, 3> fdnRawValues(const GrammarPolishBlockReason*)
{
    return {"inline_object", "content_verification_unavailable", "selection_too_long"};
}

enum class GrammarPolishDismissReason {
    xButton,
    escKey,
    outsideClick,
    targetChanged,
    targetAppDeactivated,
    focusedElementDestroyed,
    windowChanged,
    fieldValueChanged,
    scrolled,
    screenLayoutChanged,
    remoteDisabled,
    hoverDisabled,
};
constexpr std::array<std::string_view, 12> fdnRawValues(const GrammarPolishDismissReason*)
{
    return {"x_button",
            "esc_key",
            "outside_click",
            "target_changed",
            "target_app_deactivated",
            "focused_element_destroyed",
            "window_changed",
            "field_value_changed",
            "scrolled",
            "screen_layout_changed",
            "remote_disabled",
            "hover_disabled"};
}

// Why a running rewrite request was given up.
class GrammarPolishCancelReason
{
public:
    enum class Kind { dismissed, modeSwitch, accepted, customInstruction, teardown, unknown };

    static GrammarPolishCancelReason dismissed(GrammarPolishDismissReason reason);
    // Any kind but dismissed, which needs its reason.
    explicit GrammarPolishCancelReason(Kind kind);

    Kind kind() const { return m_kind; }
    std::optional<GrammarPolishDismissReason> dismissReason() const { return m_dismissReason; }
    // The carried dismissal reason's text for dismissed ("x_button"), else "mode_switch",
    // "accepted", "custom_instruction", "teardown" or "unknown".
    QString analyticsValue() const;

    friend bool operator==(const GrammarPolishCancelReason&, const GrammarPolishCancelReason&) = default;

private:
    Kind m_kind;
    std::optional<GrammarPolishDismissReason> m_dismissReason;
};

// The order write-back tries its two ways of writing an accepted suggestion.
enum class GrammarPolishApplyStrategy {
    axSetFirst, // the value through the accessibility interface, paste as the fallback
    pasteFirst,
};

namespace GrammarPolishApplyStrategies {
GrammarPolishApplyStrategy strategy(AccessibilityKit::AXAppFamily family);
// The family from the application family registry.
GrammarPolishApplyStrategy strategy(const std::optional<QString>& bundleId);
} // namespace GrammarPolishApplyStrategies

// One event: its name and its properties, every value a text.
struct GrammarPolishAnalyticsEvent
{
    QString name;
    QHash<QString, QString> properties;

    friend bool operator==(const GrammarPolishAnalyticsEvent&, const GrammarPolishAnalyticsEvent&) = default;

    using Mode = GrammarPolishMode;
    using Language = GrammarPolishTranslationLanguage;

    // Common arguments: the polish session's id, the host application's platform text and the
    // selection's length class, all supplied by the controller.
    static GrammarPolishAnalyticsEvent railShown(const QString& hostAppPlatform, const QString& lengthBucket,
                                                 const QString& sampleRate);
    static GrammarPolishAnalyticsEvent suggestionShown(const QString& sessionId, const QString& hostAppPlatform,
                                                       Mode defaultMode, const QString& lengthBucket,
                                                       bool isFirstPolish, GrammarPolishTrigger trigger,
                                                       bool railShownSampled);
    static GrammarPolishAnalyticsEvent cardOpened(const QString& sessionId, const QString& hostAppPlatform,
                                                  GrammarPolishEntryPoint entryPoint, GrammarPolishTrigger trigger,
                                                  bool railShownSampled);
    static GrammarPolishAnalyticsEvent modeSelected(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                                    std::optional<Mode> previousMode);
    static GrammarPolishAnalyticsEvent translateLanguageChanged(const QString& sessionId,
                                                                const QString& hostAppPlatform, Language language,
                                                                std::optional<Language> previousLanguage);
    static GrammarPolishAnalyticsEvent requested(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                                 std::optional<Language> targetLanguage, const QString& lengthBucket,
                                                 GrammarPolishAttemptKind attemptKind);
    static GrammarPolishAnalyticsEvent suggestionGenerated(const QString& sessionId, const QString& hostAppPlatform,
                                                           Mode mode, std::optional<Language> targetLanguage,
                                                           const QString& lengthBucket,
                                                           GrammarPolishCompletionStatus completionStatus,
                                                           bool isCached, qint64 waitMs,
                                                           std::optional<qint64> durationMs);
    // The failure's texts are GrammarPolishTransformError's category and code.
    static GrammarPolishAnalyticsEvent suggestionFailed(const QString& sessionId, const QString& hostAppPlatform,
                                                        Mode mode, const QString& errorCategory,
                                                        const QString& errorCode, qint64 durationMs);
    static GrammarPolishAnalyticsEvent suggestionCancelled(const QString& sessionId, const QString& hostAppPlatform,
                                                           Mode mode, const GrammarPolishCancelReason& cancelReason,
                                                           qint64 durationMs, bool hadResponse, bool isCached);
    static GrammarPolishAnalyticsEvent suggestionBlocked(const QString& sessionId, const QString& hostAppPlatform,
                                                         Mode mode, GrammarPolishBlockReason blockReason,
                                                         qint64 inlineObjectCount, const QString& lengthBucket);
    static GrammarPolishAnalyticsEvent accepted(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                                const QString& insertionPath, bool isSuccess, bool isFallback);
    static GrammarPolishAnalyticsEvent copied(const QString& sessionId, const QString& hostAppPlatform, Mode mode);
    static GrammarPolishAnalyticsEvent dismissed(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                                 GrammarPolishDismissReason dismissReason);
    static GrammarPolishAnalyticsEvent disabled(GrammarPolishDisableType disableType, GrammarPolishDisableSource source,
                                                const std::optional<QString>& sessionId,
                                                const std::optional<QString>& hostAppPlatform);
    static GrammarPolishAnalyticsEvent reEnabled(GrammarPolishReEnableMethod method,
                                                 std::optional<GrammarPolishDisableType> previousDisableType,
                                                 const std::optional<QString>& hostAppPlatform);
};

// The analytics sink of grammar polish; the application forwards to its product analytics.
class GrammarPolishAnalyticsTracking
{
public:
    virtual ~GrammarPolishAnalyticsTracking() = default;
    virtual void track(const GrammarPolishAnalyticsEvent& event) = 0;
    // Sent as "true" or "false".
    virtual void setUserProperty(const QString& name, bool value) = 0;
};

} // namespace GrammarPolishKit
