#include "OnlineServices/CrashReporting/crashlytics_client.h"

namespace Platform {

void LocalCrashlyticsClient::setCrashlyticsCollectionEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_collectionEnabled = enabled;
}

bool LocalCrashlyticsClient::isCrashlyticsCollectionEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_collectionEnabled;
}

void LocalCrashlyticsClient::checkForUnsentReports(std::function<void(bool hasUnsentReports)> completion)
{
    if (completion)
        completion(false);
}

} // namespace Platform
