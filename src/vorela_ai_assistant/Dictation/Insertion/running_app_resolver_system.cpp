// The system wiring alone, so that tests linking the resolver need none of it.
#include "Dictation/Insertion/running_app_resolver.h"

namespace vorela {

std::shared_ptr<RunningAppResolver> makeSystemRunningAppResolver(AccessibilityKit::AXImmediateElementAccess& access)
{
    return std::make_shared<RunningAppResolver>(Platform::systemRunningApplicationsReader(),
                                                RunningAppResolver::accessibilityNameThrough(access));
}

} // namespace vorela
