#include "Authentication/Session/account_analytics_event.h"

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"
#include "Settings/current_user_observing_service.h"

namespace vorela {

QString analyticsEventName(AccountAnalyticsEvent event)
{
    return analyticsEventName(fdn::rawValue(event));
}

void logOutFromStatusBar(AnalyticsService& analytics, CurrentUserObservingService& account)
{
    analytics.logRawEvent(analyticsEventName(AccountAnalyticsEvent::logoutCompleted), {});
    account.signOut();
}

} // namespace vorela
