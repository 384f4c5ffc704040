#pragma once
// The desktop's pointer for the process: one reader thread and X connection, whoever follows it
// (the pill's hover and drags, the grammar polish's clicks, scrolls and hover).

#include "Platform/Pointer/pointer_monitor.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

// The X11 monitor; without a display or XInput 2.2 a fake that never moves.
std::shared_ptr<Platform::Pointer::PointerMonitor> makeSessionPointerMonitor();

inline const fdn::Key<Platform::Pointer::PointerMonitor> pointerMonitorKey{
    QStringLiteral("pointerMonitor"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return makeSessionPointerMonitor(); }};

} // namespace vorela
