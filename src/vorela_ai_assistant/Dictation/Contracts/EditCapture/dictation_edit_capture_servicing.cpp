#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"

namespace vorela {

EditCaptureRouteSnapshot settleRouteForArming(DictationEditCaptureServicing& service, SessionID sessionId)
{
    std::optional<EditCaptureRouteSnapshot> snapshot = service.takeRouteSnapshot(sessionId);
    if (!snapshot)
        snapshot = service.currentRoute();
    const std::optional<EditCaptureRoute> active = service.activeRoute();
    if (active && *active != snapshot->route) {
        if (*active == EditCaptureRoute::v2)
            service.v2Service().supersedeUnresolvedArms();
        else
            service.legacyService().disarmAllSilently();
    }
    if (active != snapshot->route)
        service.setActiveRoute(snapshot->route);
    return *snapshot;
}

} // namespace vorela
