// The service container's notification centre: the composition root's recipes hand it to whoever
// posts or observes, and a test that makes an object itself gives it a centre of its own.
#pragma once

#include "Foundation/container.h"
#include "Foundation/notification_center.h"

namespace fdn {

// A centre of the container's own: the one of `main`'s container is the process's.
inline const Key<NotificationCenter> notificationCenterKey{
    QStringLiteral("notificationCenter"), Lifetime::shared, ThreadRule::any,
    [](ServiceContainer&) { return std::make_shared<NotificationCenter>(); }};

} // namespace fdn
