#pragma once

// The process's one list of what was set aside or reset of the user's stored data, made on first
// resolve (which `main` does before the root composes the rest) over the container's centre.

#include "Settings/stored_data_notices.h"

#include "Foundation/container.h"
#include "Foundation/notification_center_key.h"

#include <memory>

namespace vorela {

// Held by every store that reports, so a report from a store that goes late still lands.
inline const fdn::Key<StoredDataNotices> storedDataNoticesKey{QStringLiteral("storedDataNotices"),
                                                              fdn::Lifetime::shared, fdn::ThreadRule::any,
                                                              [](fdn::ServiceContainer& services) {
    return std::make_shared<StoredDataNotices>(services.resolve(fdn::notificationCenterKey));
                                                              }};

} // namespace vorela
