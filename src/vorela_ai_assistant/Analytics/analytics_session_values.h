#pragma once

// The small values product analytics and install attribution share: the program's app-level
// event kinds and status-bar actions, how an event kind becomes an event name, the install-wide
// vendor id, and the website a listening session's text came from.

#include "Foundation/raw_value.h"
#include "Foundation/user_defaults.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace vorela {

enum class AppAnalyticsEvent {
    appOpened,
    appBackgrounded,
    appTerminated,
    appFocused,
    appUnfocused,
    experimentAssigned,
    statusBarAction,
    dictationPillMoved,
    activation
};
constexpr std::array<std::string_view, 9> fdnRawValues(const AppAnalyticsEvent*)
{
    return {"app_opened",          "app_backgrounded",  "app_terminated",       "app_focused", "app_unfocused",
            "experiment_assigned", "status_bar_action", "dictation_pill_moved", "activation"};
}

// The value of the "action" property of Status Bar Action.
enum class StatusBarAnalyticsAction {
    openApp,
    screenshotToListen,
    playSelectedText,
    pause,
    resume,
    helpCenter,
    reportProblem,
    keyboardShortcuts,
    pasteLastTranscript,
    selectMicrophone,
    quit
};
constexpr std::array<std::string_view, 11> fdnRawValues(const StatusBarAnalyticsAction*)
{
    return {"open_vorela",
            "screenshot_to_listen",
            "play_selected_text",
            "pause",
            "resume",
            "help_center",
            "report_problem",
            "keyboard_shortcuts",
            "paste_last_transcript",
            "select_microphone",
            "quit"};
}

// "app_opened" -> "App Opened": each "_" becomes a space, each word gets an upper-case first
// letter and lower-case rest.
QString analyticsEventName(const QString& snakeCase);
QString analyticsEventName(AppAnalyticsEvent event);

// The install-wide vendor id, kept in the standard user defaults.
struct VendorIdentity
{
    static const QString defaultsKey; // "com.vorela.analytics.vendorId"

    QString id;
    bool wasCreatedThisLaunch = false;

    // The stored id (any text, an empty one too), or a new one stored now.
    static VendorIdentity loadOrCreate(fdn::UserDefaults& defaults);

    friend bool operator==(const VendorIdentity&, const VendorIdentity&) = default;
};

struct WebsiteAttribution
{
    QString hostname;
    std::optional<QString> ownerUserId;

    friend bool operator==(const WebsiteAttribution&, const WebsiteAttribution&) = default;
};

} // namespace vorela
