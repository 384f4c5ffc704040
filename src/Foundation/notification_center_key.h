// The service container's notification centre: the composition root's recipes hand it to whoever
// posts or observes, and a test that makes an object itself gives it a centre of its own.
#pragma once

#include "Foundation/container.h"
#include "Foundation/notification_center.h"

namespace fdn {

// The process's centre, shared by every container while some posters still reach it directly:
// a container with a centre of its own would not hear them.
inline const Key<NotificationCenter> notificationCenterKey{
    QStringLiteral("notificationCenter"), Lifetime::shared, ThreadRule::any, [](ServiceContainer&) {
        return std::shared_ptr<NotificationCenter>(std::shared_ptr<void>(), &NotificationCenter::defaultCenter());
    }};

} // namespace fdn
