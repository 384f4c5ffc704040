#include "Composition/pointer_registrations.h"

#include "Platform/Pointer/fake_pointer_monitor.h"
#include "Platform/Pointer/x11_pointer_monitor.h"

namespace vorela {

std::shared_ptr<Platform::Pointer::PointerMonitor> makeSessionPointerMonitor()
{
    if (std::shared_ptr<Platform::Pointer::PointerMonitor> x11 = Platform::Pointer::X11PointerMonitor::open())
        return x11;
    return std::make_shared<Platform::Pointer::FakePointerMonitor>();
}

} // namespace vorela
