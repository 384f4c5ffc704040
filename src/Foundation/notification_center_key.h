// The service container's notification centre: the composition root's recipes hand it to whoever
// posts or observes, and a test that makes an object itself gives it a centre of its own.
#pragma once

#include "Foundation/container.h"
#include "Foundation/notification_center.h"

namespace fdn {

// A centre of the container's own. `main` puts the process's in its container instead, where the
// posters not yet handed a centre still post.
inline const Key<NotificationCenter> notificationCenterKey{
    QStringLiteral("notificationCenter"), Lifetime::shared, ThreadRule::any,
    [](ServiceContainer&) { return std::make_shared<NotificationCenter>(); }};

} // namespace fdn
