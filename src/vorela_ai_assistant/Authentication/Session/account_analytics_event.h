#pragma once
// The product-analytics events about the account, and the status-bar log-out that sends one.

#include "Foundation/raw_value.h"

#include <QString>

#include <array>
#include <string_view>

namespace vorela {

class AnalyticsService;
class CurrentUserObservingService;

enum class AccountAnalyticsEvent {
    loginAttempted,
    loginSucceeded,
    loginFailed,
    loginCancelled,
    passwordResetRequested,
    logoutCompleted,
    accountDeletionRequested,
};

constexpr std::array<std::string_view, 7> fdnRawValues(const AccountAnalyticsEvent*)
{
    return {"login_attempted",           "login_succeeded",          "login_failed",
            "login_cancelled",           "password_reset_requested", "logout_completed",
            "account_deletion_requested"};
}

// The name the analytics service receives: logout_completed is sent as "Logout Completed".
QString analyticsEventName(AccountAnalyticsEvent event);

// The status-bar menu's log-out: the "logout_completed" event (no properties), then sign-out.
void logOutFromStatusBar(AnalyticsService& analytics, CurrentUserObservingService& account);

} // namespace vorela
